// "SM?KL": keys wrapped by the KMC under the agreed KEK land in registers with their attributes;
// refused records store nothing and still move the slot to LOADING.
#include <filesystem>
#include <functional>

#include "KeyLoadFixture.h"
#include "core/ComponentNames.h"
#include "kmc/KeyCommands.h"
#include "store/IniFile.h"

namespace zub6::test {
namespace {

// kDkg04Key has 40 hex characters and kDkg02Key has 16. With no DKG attribute the first is stored
// and reported as generation 04 and the second as 02. Wrapping the 16-character key with DKG=04 is
// refused with 77 (DkgLengthDoesNotFit).
constexpr char kDkg04Key[] = "0123456789ABCDEF0123456789ABCDEF01234567";
constexpr char kDkg02Key[] = "FEDCBA9876543210";

class KeyRecordTest : public KeyLoadTest {
public:
    // Every test in this class, and every RecordRefusal case, wraps its records with this session.
    // A record wrapped under any other session is expected to fail unwrapping with 77, as
    // UnderAnotherKek and NewRequestReplacesTheKek show.
    KeyRecordTest() { session = AgreeSession(); }  // vending mode: the registers are gone now
    kmcsim::Session session;
};

// The spec is the key followed by comma-separated NAME=value attributes. EXP and SGN are sent, but
// the reply leaves both out, while the register and the panel keep them.
TEST_F(KeyRecordTest, Dkg04KeyIsStoredWithEveryAttribute) {
    const std::string reply =
        SendKey(session, std::string(kDkg04Key) +
                             ",ACT=20150101T000000Z,BDT=20350101T000000Z,CLM=0947F1D4,CLU=7,EXP=20980101T000000Z,"
                             "IUT=20970101T000000Z,KEN=200,KRN=4,KTC=1,SBM=ABCD,SGC=0000123457,"
                             "SGN=CTS 123457 with KRN9 inside,ULM=5000");
    // The report is made while the slot is still PENDING, so the key reports itself usable.
    EXPECT_EQ(reply,
              "SM!KL00N01~PACT20150101T000000Z;BDT20350101T000000Z;CLM0947F1D4;CLU7;DKG04;"
              "IUT20970101T000000Z;KEN200;KRN4;KTC1;SBMABCD;SGC0000123457;ULM5000;VND1;~~");
    // SGC arrives as 0000123457 but is stored as 123457, and the reply pads it back to ten digits.
    // BDT is split into the year (2035) and the full ISO text. KTC=1 becomes KT=1 plus the type
    // name VDDK. STATE is ACTIVE even though the slot ends in LOADING.
    const std::vector<std::pair<const char*, const char*>> stored{{"VK", kDkg04Key},
                                                                  {"KT", "1"},
                                                                  {"SGC", "123457"},
                                                                  {"TYPE", "VDDK"},
                                                                  {"KRN", "4"},
                                                                  {"BASEDATE", "2035"},
                                                                  {"BASEDATEISO", "20350101T000000Z"},
                                                                  {"KEN", "200"},
                                                                  {"DKGA", "04"},
                                                                  {"IUT", "20970101T000000Z"},
                                                                  {"ACT", "20150101T000000Z"},
                                                                  {"EXP", "20980101T000000Z"},
                                                                  {"CLM", "0947F1D4"},
                                                                  {"CLU", "7"},
                                                                  {"SBM", "ABCD"},
                                                                  {"ULM", "5000"},
                                                                  {"STATE", "ACTIVE"}};
    // The key lands in register 1 because the fixture emptied the registers. Streaming the field
    // name makes a failing field identify itself.
    for (const auto& [key, value] : stored) EXPECT_EQ(Register(1, key), value) << key;
    // The pane lists the attributes sorted by name, one per line. It shows BDT both as a year and
    // as ISO, SGC without its leading zeros, and SGN, which the reply omitted.
    EXPECT_EQ(m.panel.PaneText(component::RichEdit1),
              "ACT: 20150101T000000Z\nBDT: 2035\nBDT ISO: 20350101T000000Z\nCLM: 0947F1D4\nCLU: 7\nDKG: 04\n"
              "EXP: 20980101T000000Z\nIUT: 20970101T000000Z\nKEN: 200\nKRN: 4\nKTC: 1\nSBM: ABCD\n"
              "SGC: 123457\nSGN: CTS 123457 with KRN9 inside\nULM: 5000");
    // A successful load moves the slot from PENDING to LOADING. A later report on this register
    // would therefore say VND0 until SM?KF finishes the load.
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "LOADING");
    EXPECT_EQ(m.panel.keyView.Cell(1, 1), kDkg04Key);
}

TEST_F(KeyRecordTest, KeysFillFreeRegistersOrReplaceTheirMatch) {
    // Only the reply prefix "SM!KL00N<register>~" is compared here. The first key fills register
    // 1.
    EXPECT_EQ(SendKey(session, std::string(kDkg02Key) + ",SGC=0000123456,KRN=1").substr(0, 11), "SM!KL00N01~");
    EXPECT_EQ(Register(1, "DKGA"), "02");
    EXPECT_EQ(Register(1, "VK"), kDkg02Key);
    // Same SGC but a different KRN matches nothing, so the key takes the next free register, 2.
    EXPECT_EQ(SendKey(session, std::string(kDkg04Key) + ",SGC=0000123456,KRN=2").substr(0, 11), "SM!KL00N02~");
    // Same supply group and revision: the first register is replaced, now reported unusable (LOADING).
    const std::string reply = SendKey(session, std::string(kDkg04Key) + ",SGC=0000123456,KRN=1");
    EXPECT_EQ(reply.substr(0, 11), "SM!KL00N01~");
    // VND0 because the slot has been LOADING since the first load.
    EXPECT_EQ(reply.substr(reply.size() - 7), "VND0;~~");
    EXPECT_EQ(Register(1, "VK"), kDkg04Key);
    EXPECT_EQ(Register(1, "DKGA"), "04");
    // SM?KF finishes the load. Afterwards the slot reads ACTIVE and both registers are listed.
    EXPECT_EQ(Run(FinishKeyLoadCommand, "SM?KFPMORV-TEST-KMC~"), "SM!KF00");
    const std::string query = Run(QueryKekSlotCommand, "SM?KQPMORV-TEST-KMC~");
    // rfind with position 0 only matches at the start, so this is a prefix check. The text after
    // "~H" is not compared; only its last seven characters are checked next.
    EXPECT_EQ(query.rfind("SM!KQ00PACTIVE~PMORV-TEST-KMC~P20180125T150000Z~H", 0), 0u) << query;
    EXPECT_EQ(query.substr(query.size() - 7), "~N1~N2~");
    const std::string report = Run(RegisterAttributesCommand, "SM?GAP1~");
    // With the slot ACTIVE and the register's STATE ACTIVE, the report says VND1 again.
    EXPECT_EQ(report.substr(report.size() - 6), "VND1;~");
}

TEST_F(KeyRecordTest, KeyTypeOutsideTheTableStoresNoTypeName) {
    // KTC=7 is still accepted and stored as KT. Only the type name, looked up from the table, is
    // left out.
    EXPECT_EQ(SendKey(session, std::string(kDkg04Key) + ",KTC=7").substr(0, 11), "SM!KL00N01~");
    EXPECT_EQ(Register(1, "KT"), "7");
    // "NULL" is what Register reads for a field that is not present, as the refusal test also
    // relies on.
    EXPECT_EQ(Register(1, "TYPE"), "NULL");
}

TEST_F(KeyRecordTest, LowerCaseHexFieldsAreAccepted) {
    std::string error;
    const auto key = kmcsim::ParseKeySpec(kDkg04Key, error);
    std::string record = kmcsim::WrapKeyRecord(session, *key, kmcsim::RandomNonce());
    // Fields are separated by "|". nonceAt is the first character of the field after the first
    // "|".
    const std::size_t nonceAt = record.find('|') + 1;
    // wrappedAt is the character after the last "|" found at or before size()-6.
    const std::size_t wrappedAt = record.rfind('|', record.size() - 6) + 1;
    // Five characters are lower-cased: two at each of those field starts and one seven from the
    // end. tolower leaves digits unchanged, so only the positions holding letters actually change.
    // The record must still unwrap and store the key.
    for (std::size_t i : {nonceAt, nonceAt + 1, wrappedAt, wrappedAt + 1, record.size() - 7})
        record[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(record[i])));
    EXPECT_EQ(SendKeyRecord(record).substr(0, 11), "SM!KL00N01~");
    EXPECT_EQ(Register(1, "VK"), kDkg04Key);
}

// A key that cannot be stored is never reported as loaded: an authentic attribute with a line break,
// and a register file that cannot be rewritten (a folder at its temporary name: no write succeeds there,
// even for root). One that cannot even be read (a folder in its place) fails the command before anything
// is stored (the dispatcher answers "GL!ER21").
TEST_F(KeyRecordTest, KeyThatCannotBeStoredIsNotReportedAsLoaded) {
    // Each case must answer GL!ER21 and leave registers 1 and 2 empty.
    const struct {
        const char* name;
        std::string spec;
        bool registersCannotBeRewritten;
    } cases[] = {
        {"line break in an attribute", std::string(kDkg04Key) + ",EXP=20990101T000000Z\n[VKREG02]", false},
        {"register file cannot be rewritten", kDkg04Key, true},
    };
    // The folder is created only for the second case, so the line-break case runs first while
    // rewriting still works. It is removed after the loop so the later steps can store again.
    const std::string block = m.dir.File(".ZUB6.INI.tmp");
    for (const auto& c : cases) {
        if (c.registersCannotBeRewritten) std::filesystem::create_directory(block);
        EXPECT_EQ(SendKey(session, c.spec), "GL!ER21") << c.name;
        EXPECT_EQ(Register(1, "VK"), "NULL") << c.name;
        // Register 2 is checked because "[VKREG02]" in the EXP value would start a second register
        // section if it were written as it stands.
        EXPECT_EQ(Register(2, "VK"), "NULL") << c.name;
        // This is the note the refusal carries, the same text Refusal::NotStored is given in
        // DispatcherTest.
        EXPECT_EQ(m.panel.logView.Cell(1, 3), "Load key failed - key not stored") << c.name;
        // A refused store still leaves the slot in LOADING, as it does for every refused record.
        EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "LOADING") << c.name;
    }
    std::filesystem::remove(block);
    // A register file that cannot be read fails the command before anything is stored; the dispatcher
    // answers it and notes why.
    {
        // The scope ends before the checks below, so the register file is readable again when
        // Register(1, "VK") runs.
        const UnreadableFile folder(m.ctx.paths.registers);
        EXPECT_EQ(SendKey(session, kDkg04Key), "GL!ER21");
    }
    EXPECT_EQ(Register(1, "VK"), "NULL");
    // The dispatcher's failure note has the form "Command <mnemonic> failed: " followed by the
    // ReadFailure's text, which names the file and the reason.
    EXPECT_EQ(m.panel.logView.Cell(1, 3),
              "Command SM?KL failed: " + m.ctx.paths.registers + ": cannot read it: Is a directory");
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "LOADING");
}

// This test uses KeyLoadTest rather than KeyRecordTest because the module type must be set before
// the session is agreed, and KeyRecordTest agrees its session in its constructor.
TEST_F(KeyLoadTest, MatchingRegisterIsReplacedWhenAllAreTaken) {
    m.panel.options.moduleType = ModuleType::Manufacturing;  // keeps the thirteen factory registers
    const kmcsim::Session session = AgreeSession();
    // All thirteen registers are taken and none matches SGC 999999 with KRN 1, so the reply is 28
    // (the NoFreeRegister digits in DispatcherTest).
    EXPECT_EQ(SendKey(session, std::string(kDkg04Key) + ",SGC=0000999999,KRN=1"), "SM!KL28");
    // SGC 201457 with KRN 5 matches factory register 5, which is replaced in place.
    EXPECT_EQ(SendKey(session, std::string(kDkg04Key) + ",SGC=0000201457,KRN=5").substr(0, 11), "SM!KL00N05~");
    EXPECT_EQ(Register(5, "VK"), kDkg04Key);
    // EXP was not in the spec, yet register 5 holds this value after the load.
    EXPECT_EQ(Register(5, "EXP"), "20990101T000000Z");
}

// A refusal case: its name, how to build the record from the fixture, and the exact reply
// expected.
struct RecordRefusal {
    const char* name;
    // Test names and failure messages show the case's name, not its bytes.
    friend void PrintTo(const RecordRefusal& c, std::ostream* os) { *os << c.name; }
    std::function<std::string(KeyRecordTest&)> record;  // the key record as the KMC sends it
    const char* reply;
};

// Inheriting KeyRecordTest gives each parameter an agreed session, with the slot already in the
// state the key loads need.
class RecordRefusalTest : public KeyRecordTest, public ::testing::WithParamInterface<RecordRefusal> {};

TEST_P(RecordRefusalTest, StoresNothingAndStillMovesToLoading) {
    // The register file is compared byte for byte before and after, so any partial write would
    // show.
    const std::string registersBefore = ReadFile(m.ctx.paths.registers);
    EXPECT_EQ(SendKeyRecord(GetParam().record(*this)), GetParam().reply);
    EXPECT_EQ(ReadFile(m.ctx.paths.registers), registersBefore);
    EXPECT_EQ(Config("KEKSLOT", "KEKSLOTSTATE"), "LOADING");
}

// The spec must parse, because the optional result is dereferenced without checking error. Each
// call wraps with a fresh nonce.
std::string Wrapped(KeyRecordTest& x, const std::string& spec) {
    std::string error;
    const auto key = kmcsim::ParseKeySpec(spec, error);
    return kmcsim::WrapKeyRecord(x.session, *key, kmcsim::RandomNonce());
}

// The record with field k replaced by what `change` makes of it.
std::string ChangeField(std::string record, int k, const std::function<void(std::string&)>& change) {
    // k counts from 0: start moves past k separators. In "a|b|c|d" with k=2, start is 4 and end is
    // 5, so the field is "c".
    std::size_t start = 0;
    for (int i = 0; i < k; ++i) start = record.find('|', start) + 1;
    // For the last field find returns npos. end - start then reaches past the end, and substr and
    // replace stop at the string's end.
    const std::size_t end = record.find('|', start);
    std::string field = record.substr(start, end - start);
    change(field);
    return record.replace(start, end - start, field);
}

// The comma operator sets the last character first and then returns a copy. '0' becomes '1' and
// anything else becomes '0', so the character always changes ("A3" becomes "A0"). Callers use only
// the change made through the reference.
std::string FlipLastDigit(std::string& s) { return s.back() = s.back() == '0' ? '1' : '0', s; }

// Most cases answer 77. An unsupported generation (DKG=03) and a record cut to its first 30
// characters answer 40. The last lambda names each test instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Replies, RecordRefusalTest,
    ::testing::Values(
        RecordRefusal{"UnsupportedDkg", [](auto& x) { return Wrapped(x, std::string(kDkg04Key) + ",DKG=03"); },
                      "SM!KL40"},
        RecordRefusal{"DkgLengthDoesNotFit", [](auto& x) { return Wrapped(x, std::string(kDkg02Key) + ",DKG=04"); },
                      "SM!KL77"},
        RecordRefusal{
            "TamperedAttributes",
            [](auto& x) { return ChangeField(Wrapped(x, kDkg04Key), 2, [](auto& a) { a[a.find("SGN") + 3] ^= 1; }); },
            "SM!KL77"},
        RecordRefusal{"WrongTag",
                      [](auto& x) { return ChangeField(Wrapped(x, kDkg04Key), 3, [](auto& w) { FlipLastDigit(w); }); },
                      "SM!KL77"},
        RecordRefusal{"MissingCheckValueField",
                      [](auto& x) {
                          // Everything from the last "|" on is dropped, so the record lacks its
                          // final field.
                          const std::string r = Wrapped(x, kDkg04Key);
                          return r.substr(0, r.rfind('|'));
                      },
                      "SM!KL77"},
        RecordRefusal{"ShortNonce",
                      [](auto& x) { return ChangeField(Wrapped(x, kDkg04Key), 1, [](auto& n) { n.resize(22); }); },
                      "SM!KL77"},
        RecordRefusal{"NonHexNonce",
                      [](auto& x) { return ChangeField(Wrapped(x, kDkg04Key), 1, [](auto& n) { n[5] = 'X'; }); },
                      "SM!KL77"},
        RecordRefusal{"TruncatedInTheKey",
                      [](auto& x) {
                          // The cut ends 40 characters before the last "|", inside the wrapped key
                          // field.
                          const std::string r = Wrapped(x, kDkg04Key);
                          return r.substr(0, r.rfind('|') - 40);
                      },
                      "SM!KL77"},
        RecordRefusal{"OnlyTheNonce", [](auto& x) { return Wrapped(x, kDkg04Key).substr(0, 30); }, "SM!KL40"},
        RecordRefusal{"UnderAnotherKek",
                      [](auto& x) {
                          // The copy differs from the agreed session only in the lowest bit of the
                          // KEK's first byte. The record is well formed but authentic under
                          // another KEK.
                          kmcsim::Session other = x.session;
                          other.kek[0] ^= 1;
                          std::string error;
                          return kmcsim::WrapKeyRecord(other, *kmcsim::ParseKeySpec(kDkg04Key, error),
                                                       kmcsim::RandomNonce());
                      },
                      "SM!KL77"},
        // Authentic, but an attribute is missing: its value would come from the wrong place.
        RecordRefusal{"MissingAttribute",
                      [](auto& x) {
                          // Erasing the attribute before wrapping keeps the record authentic, so
                          // the refusal comes from the missing attribute alone.
                          std::string error;
                          auto key = *kmcsim::ParseKeySpec(kDkg04Key, error);
                          key.attributes.erase(key.attributes.begin() + 2);  // CLM
                          return kmcsim::WrapKeyRecord(x.session, key, kmcsim::RandomNonce());
                      },
                      "SM!KL77"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(KeyLoadTest, NewRequestReplacesTheKek) {
    const kmcsim::Session first = AgreeSession();
    SendKmcRecord();  // same deterministic request: same KEK, keys still unwrap
    EXPECT_EQ(SendKey(first, kDkg04Key).substr(0, 11), "SM!KL00N01~");
    // After switching and agreeing again, keys wrapped under the first session no longer unwrap
    // (77), while the second session's keys load.
    SwitchToEphemeral();
    const kmcsim::Session second = AgreeSession();
    EXPECT_EQ(SendKey(first, kDkg02Key), "SM!KL77");
    EXPECT_EQ(SendKey(second, kDkg02Key).substr(0, 11), "SM!KL00N01~");
}

}  // namespace
}  // namespace zub6::test
