// Success replies of every token command, opened again by the test's own decoder under a decoder key
// derived in the test from the register as stored.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "TokenCommandFixture.h"
#include "TokenOracle.h"
#include "core/DateTime.h"
#include "sts/DecoderKeys.h"
#include "sts/TokenCodec.h"

namespace zub6::sts::test {
namespace {

// The 18-digit meter number sent in commands; kMeter is the same number without its leading 6, as
// the key derivation takes it.
constexpr const char* kMeter18 = "600727000000000009";
constexpr const char* kMeter = "00727000000000009";

// The two forms of one transferred token as a reply carries them: 17 hex digits and 20 decimal
// digits.
struct Reply {
    std::string hex, digits;
};

// "PREFIX" + H + "~P" + D + "~" -> the two forms; empty when the reply has another shape.
Reply TransferForms(const std::string& reply, const std::string& prefix) {
    // The expected length is prefix + 17 hex digits + "~P" + 20 digits + "~"; with the 8-character
    // "SM!VC00P" that is 48.
    if (reply.rfind(prefix, 0) != 0 || reply.size() != prefix.size() + 17 + 2 + 20 + 1) return {};
    return {reply.substr(prefix.size(), 17), reply.substr(prefix.size() + 19, 20)};
}

// The hex form is the same 66-bit number as the decimal form.
void ExpectFormsAgree(const Reply& r) {
    // Parses the decimal digits into 128 bits, then prints the part above bit 63 as one hex digit
    // and the low 64 bits as 16, giving a 17-digit hex form to compare.
    U128 v = 0;
    for (const char c : r.digits) v = v * 10 + static_cast<unsigned>(c - '0');
    char hex[18];
    std::snprintf(hex, sizeof hex, "%01x%016llx", static_cast<unsigned>(v >> 64),
                  static_cast<unsigned long long>(static_cast<std::uint64_t>(v)));
    EXPECT_EQ(r.hex, hex);
}

class TokenCommands : public TokenCommandFixture {
protected:
    // The decoder key of register n for the meter, tariff and algorithm, from its stored values.
    std::string DecoderKey(int n, const std::string& meter, const std::string& tariff, Algorithm alg,
                           std::optional<std::size_t> bytes = std::nullopt) {
        // Builds the control block text from register n's KT, SGC and KRN with the caller's
        // tariff, then derives with the register's VK and BASEDATE; the optional is dereferenced,
        // so the derivation must succeed.
        const std::string control = ControlBlockText(Reg(n, "KT"), Reg(n, "SGC"), tariff, Reg(n, "KRN"));
        return *DeriveDkga04(meter, control, Reg(n, "VK"), Reg(n, "BASEDATE"), alg, bytes);
    }
};

TEST_F(TokenCommands, CreditTokenUnderBothAlgorithms) {
    struct Case {
        const char* alg;
        bool misty;
        const char* subclass;
        const char* amount;
        unsigned rnd, amountCarried;
    };
    // Algorithm "07" is opened with STA under a 16-digit key and "11" with MISTY1 under 32. For
    // subclass 04 the amount 0ABCDE splits: nibble A lands in the rnd field and BCDE in the 16-bit
    // amount.
    const Case cases[] = {
        {"07", false, "00", "0100", 5, 0x0100},
        {"11", true, "00", "FFFF", 5, 0xFFFF},
        {"07", false, "04", "0ABCDE", 0xA, 0xBCDE},  // currency transfer
    };
    for (const auto& c : cases) {
        const std::string before = Counter();
        const std::string reply =
            Send(Command("SM?VC", {"01", kMeter18, "01", c.alg, "01", c.subclass, c.amount, "0ABCDE"}));
        const Reply r = TransferForms(reply, "SM!VC00P");
        ASSERT_FALSE(r.digits.empty()) << reply;
        ExpectFormsAgree(r);
        const auto key = DecoderKey(1, kMeter, "01", c.misty ? Algorithm::Misty1 : Algorithm::Sta);
        EXPECT_EQ(key.size(), c.misty ? 32u : 16u);
        const PlainToken p = OpenToken(r.digits, key, c.misty);
        EXPECT_TRUE(p.checkValueOk);
        EXPECT_EQ(p.tokenClass, 0u);
        EXPECT_EQ(p.subclass(), static_cast<unsigned>(std::stoi(c.subclass)));
        EXPECT_EQ(p.rnd(), c.rnd);
        EXPECT_EQ(p.tid(), 0x0ABCDEu);
        EXPECT_EQ(p.amount(), c.amountCarried);
        // Each credit token issued moves the stored counter down by exactly one.
        EXPECT_EQ(std::stoll(Counter()), std::stoll(before) - 1);
    }
}

TEST_F(TokenCommands, CounterWrapsFromOneAndManagementTokenLeavesIt) {
    // With the counter at 1, the next credit token's step wraps it to 1999999999 instead of
    // reaching zero.
    ASSERT_TRUE(WriteIniValue(m.ctx.paths.config, "COUNTER", "VALUE", "1"));
    ASSERT_EQ(Send(Command("SM?VC", {"01", kMeter18, "01", "07", "01", "00", "0100", "000001"})).substr(0, 8),
              "SM!VC00P");
    EXPECT_EQ(Counter(), "1999999999");

    // A management token under register 9, MISTY1 and tariff 02, which must leave the wrapped
    // counter as it is.
    const std::string reply = Send(Command("SM?VM", {"09", kMeter18, "02", "11", "01", "05", "1234", "001234"}));
    const Reply r = TransferForms(reply, "SM!VM00P");
    ASSERT_FALSE(r.digits.empty()) << reply;
    const PlainToken p = OpenToken(r.digits, DecoderKey(9, kMeter, "02", Algorithm::Misty1), true);
    EXPECT_TRUE(p.checkValueOk);
    EXPECT_EQ(p.tokenClass, 2u);
    EXPECT_EQ(p.subclass(), 5u);
    EXPECT_EQ(p.rnd(), 5u);  // no currency variant in class 2
    EXPECT_EQ(p.amount(), 0x1234u);
    EXPECT_EQ(Counter(), "1999999999");
}

// The configuration file stays readable but cannot be rewritten (its temporary file is a folder, which
// no write gets past, even for root): no token goes out without its counter step on disk.
TEST_F(TokenCommands, CreditTokenIsRefusedWhenTheCounterStepCannotBeStored) {
    const std::string command = Command("SM?VC", {"01", kMeter18, "01", "07", "01", "00", "0100", "000001"});
    const std::string before = Counter();
    const auto blocker = m.dir.path() / ".ZUB6CONF.INI.tmp";
    std::filesystem::create_directory(blocker);
    EXPECT_EQ(Send(command), "GL!ER21");
    EXPECT_EQ(Counter(), before);
    EXPECT_EQ(m.panel.logView.Cell(1, 3), "Credit token refused - counter not stored");
    std::filesystem::remove(blocker);
    // Once the blocker is gone the same command succeeds and the counter takes its single step, so
    // the refusal left nothing half-done.
    EXPECT_EQ(Send(command).substr(0, 8), "SM!VC00P");
    EXPECT_EQ(std::stoll(Counter()), std::stoll(before) - 1);
}

TEST_F(TokenCommands, RandomFieldFollowsFixRndOption) {
    // With fixRnd off and the clock moved a second before each send, 30 tokens should show more
    // than three distinct rnd values.
    m.panel.options.fixRnd = false;
    const std::string cmd = Command("SM?VC", {"01", kMeter18, "01", "07", "01", "00", "0100", "000001"});
    const auto key = DecoderKey(1, kMeter, "01", Algorithm::Sta);
    std::set<unsigned> seen;
    for (int i = 0; i < 30; ++i) {
        m.clock.Advance(1);
        const Reply r = TransferForms(Send(cmd), "SM!VC00P");
        ASSERT_FALSE(r.digits.empty());
        seen.insert(OpenToken(r.digits, key, false).rnd());
    }
    EXPECT_GT(seen.size(), 3u);
    // Within the same second the generator gives the same value again.
    EXPECT_EQ(Send(cmd), Send(cmd));
}

TEST_F(TokenCommands, KeyChangeSetsUnderOldKeyCarryNewKey) {
    struct Case {
        int oldReg, newReg;
        const char* alg;
        const char* count;
        const char* ro;
    };
    // Each case issues count tokens under the old register with tariff 01, carrying the new
    // register's key for tariff 03; ro is the flag expected right after "SM!VK00N".
    const Case cases[] = {
        {1, 2, "07", "2", "0"},
        {1, 6, "07", "3", "1"},  // base date 2014 -> 2035
        {1, 9, "11", "4", "0"},
    };
    for (const auto& c : cases) {
        const std::string reply = Send(Command("SM?VK", {"00" + std::to_string(c.oldReg), std::to_string(c.newReg),
                                                         kMeter18, "01", c.alg, "01", "03", c.count}));
        const int n = std::stoi(c.count);
        const std::string head = std::string("SM!VK00N") + c.ro + "~N" + c.count + "~P";
        ASSERT_EQ(reply.substr(0, head.size()), head) << reply;
        // All n hex forms come first, then "~P", then all n decimal forms, then "~"; for n = 3
        // that is head plus 51, 2, 60 and 1 characters.
        ASSERT_EQ(reply.size(), head.size() + 17u * n + 2 + 20u * n + 1) << reply;
        // Only the MISTY1 case asks for four tokens, so n == 4 picks the cipher used to open them.
        const bool misty = n == 4;
        const Algorithm alg = std::string(c.alg) == "11" ? Algorithm::Misty1 : Algorithm::Sta;
        const std::string oldKey = DecoderKey(c.oldReg, kMeter, "01", alg);
        const std::string newKey = DecoderKey(c.newReg, kMeter, "03", alg);
        std::vector<PlainToken> tokens;
        for (int i = 0; i < n; ++i) {
            // Token i's hex form starts 17*i after the head; its decimal form starts after all n
            // hex forms and "~P".
            const Reply r{reply.substr(head.size() + 17 * i, 17), reply.substr(head.size() + 17 * n + 2 + 20 * i, 20)};
            ExpectFormsAgree(r);
            tokens.push_back(OpenToken(r.digits, oldKey, misty));
            EXPECT_TRUE(tokens.back().checkValueOk) << i;
            EXPECT_EQ(tokens.back().tokenClass, 2u);
        }
        // The low 32 bits of token 0 carry the new key's first 8 hex digits and token 1 its last
        // 8; for a 16-digit STA key the two cover the whole key.
        EXPECT_EQ(tokens[0].payload44() & 0xFFFFFFFF, std::stoul(newKey.substr(0, 8), nullptr, 16));
        EXPECT_EQ(tokens[1].payload44() & 0xFFFFFFFF, std::stoul(newKey.substr(newKey.size() - 8), nullptr, 16));
        EXPECT_EQ(tokens[1].payload44() >> 32 & 0xFF, 3u);  // new tariff index
        // Token 0 also carries the new register's KRN in payload bits 36 to 39.
        EXPECT_EQ(tokens[0].payload44() >> 36 & 0xF, std::stoul(Reg(c.newReg, "KRN")));
        if (n == 3) {
            // In a three-token set the third token carries the new register's SGC above payload
            // bit 19.
            EXPECT_EQ(tokens[2].payload44() >> 20, std::stoul(Reg(c.newReg, "SGC")));
        }
        if (n == 4) {
            // With a 32-digit MISTY1 key the third and fourth tokens carry the middle digits 8 to
            // 15 and 16 to 23.
            EXPECT_EQ(tokens[2].payload44() & 0xFFFFFFFF, std::stoul(newKey.substr(8, 8), nullptr, 16));
            EXPECT_EQ(tokens[3].payload44() & 0xFFFFFFFF, std::stoul(newKey.substr(16, 8), nullptr, 16));
        }
    }
}

TEST_F(TokenCommands, VerifyTokenReadsBackIssuedToken) {
    // A MISTY1 credit token with amount 0042 and identifier 0ABCDE; verifying it must return both
    // values over either link.
    const std::string issued = Send(Command("SM?VC", {"01", kMeter18, "01", "11", "01", "00", "0042", "0ABCDE"}));
    const Reply r = TransferForms(issued, "SM!VC00P");
    ASSERT_FALSE(r.digits.empty()) << issued;
    EXPECT_EQ(Send(Command("SM?VT", {"01", kMeter18, "01", "11", r.digits})), "SM!VT00N0~N0~N0~H000042~H0ABCDE~");
    EXPECT_EQ(Send(Command("SM?VT", {"01", kMeter18, "01", "11", r.digits}), Transport::Serial),
              "SM!VT00N0~N0~N0~H000042~H0ABCDE~");
    // Under another tariff index the decoder key differs and the check value fails.
    EXPECT_EQ(Send(Command("SM?VT", {"01", kMeter18, "02", "11", r.digits})), "SM!VT00N03~N0~N0~H0000~H000000~");
}

TEST_F(TokenCommands, ManufacturingTokensUnderRomKeys) {
    m.panel.options.moduleType = ModuleType::Manufacturing;
    // The ROM keys come straight from the configuration, so the tokens are opened without the
    // program's own key handling.
    const std::string romKey7 = ReadIniValue(m.ctx.paths.config, "ROMKEYSLOT7", "ROMKEY");
    const std::string romKey11 = ReadIniValue(m.ctx.paths.config, "ROMKEYSLOT11", "ROMKEY");

    // MC uses ROM slot 7 and is opened as STA; subclass 04 again splits 0ABCDE into rnd A and
    // amount BCDE.
    const Reply mc = TransferForms(Send(Command("SM?MC", {"7", "04", "0ABCDE", "123456"})), "SM!MC00P");
    ASSERT_FALSE(mc.digits.empty());
    const PlainToken pc = OpenToken(mc.digits, romKey7, false);
    EXPECT_TRUE(pc.checkValueOk);
    EXPECT_EQ(pc.tokenClass, 0u);
    EXPECT_EQ(pc.rnd(), 0xAu);
    EXPECT_EQ(pc.amount(), 0xBCDEu);

    // MM uses ROM slot 11 and is opened as MISTY1; its last field comes back as the tid.
    const Reply mm = TransferForms(Send(Command("SM?MM", {"11", "01", "00FF", "000010"})), "SM!MM00P");
    ASSERT_FALSE(mm.digits.empty());
    const PlainToken pm = OpenToken(mm.digits, romKey11, true);
    EXPECT_TRUE(pm.checkValueOk);
    EXPECT_EQ(pm.tokenClass, 2u);
    EXPECT_EQ(pm.tid(), 0x10u);

    // Register 1 (DKGA 04, base date 2014): the set goes out under ROM key 11, carries a 32-digit key.
    const std::string mk = Send(Command("SM?MK", {"1", kMeter18, "01", "07", "4"}));
    const std::string head = "SM!MK00N0~N4~P";
    ASSERT_EQ(mk.substr(0, head.size()), head) << mk;
    // Asking the derivation for 16 bytes gives the 32-digit key that the four tokens carry.
    const std::string newKey = DecoderKey(1, kMeter, "01", Algorithm::Sta, 16);
    ASSERT_EQ(newKey.size(), 32u);
    // The expected parts follow the key-change order: digits 0 to 7, then 24 to 31, then 8 to 15
    // and 16 to 23.
    const std::uint64_t expected[] = {
        std::stoul(newKey.substr(0, 8), nullptr, 16), std::stoul(newKey.substr(24, 8), nullptr, 16),
        std::stoul(newKey.substr(8, 8), nullptr, 16), std::stoul(newKey.substr(16, 8), nullptr, 16)};
    for (int i = 0; i < 4; ++i) {
        // The decimal forms start after the four 17-digit hex forms (68 characters) and "~P".
        const PlainToken p = OpenToken(mk.substr(head.size() + 68 + 2 + 20 * i, 20), romKey11, true);
        EXPECT_TRUE(p.checkValueOk) << i;
        EXPECT_EQ(p.payload44() & 0xFFFFFFFF, expected[i]) << i;
    }
}

TEST_F(TokenCommands, RomKeySlotQueryAndRefusedCommands) {
    const std::string kcv = ReadIniValue(m.ctx.paths.config, "ROMKEYSLOT11", "KCV");
    // The slot query answers with the KCV stored for that slot, on either link.
    EXPECT_EQ(Send("SM?MQN11~"), "SM!MQ00H" + kcv + "~");
    EXPECT_EQ(Send("SM?MQN7~", Transport::Serial),
              "SM!MQ00H" + ReadIniValue(m.ctx.paths.config, "ROMKEYSLOT7", "KCV") + "~");
    // Slot 12, a slot written with a leading zero and a query without a slot are each answered
    // with code 22.
    EXPECT_EQ(Send("SM?MQN12~"), "SM!MQ22");
    EXPECT_EQ(Send("SM?MQN07~"), "SM!MQ22");
    EXPECT_EQ(Send("SM?MQ"), "SM!MQ22");

    // MG and ML are both refused with GL!ER21; only the ML refusal is checked in the log.
    EXPECT_EQ(Send("SM?MGN1~"), "GL!ER21");
    EXPECT_EQ(Send("SM?MLN1~"), "GL!ER21");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG0", "MESSAGE"), "Load ROM key command not completed");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG0", "EVENTTYPE"), "51");
}

}  // namespace
}  // namespace zub6::sts::test
