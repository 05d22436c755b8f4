// What the control plane records of an exchange: the reply text the POS got (whole, substituted or cut),
// a check value made wrong, the journal's window and numbering, and the metrics drawn from it.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "control/ControlPlane.h"
#include "control/ReplyDamage.h"
#include "link/CheckValue.h"
#include "link/CommandTable.h"
#include "link/Framing.h"

namespace zub6::control {
namespace {

using namespace std::string_literals;

// TcpFraming gives a TCP reply framing. Mode 0 with an empty tag is the default; passing mode 1
// and tag "ABCD" matches a request framed by FrameTcpRequest(..., 1, "ABCD").
ReplyFraming TcpFraming(int mode = 0, std::string tag = "") { return {ReplyFraming::Kind::Tcp, mode, std::move(tag)}; }

// The journal takes the reply's text from the dispatcher's reply, whatever its frame; a cut reply is
// journaled with the part of its text that went out, a substitute is framed as the reply it replaces.
TEST(ControlPlane, JournalsTheTextOfEveryFrameAndOfACutOne) {
    // Both TCP cases and the serial case share this reply text, so those cases differ only in
    // their framing.
    const std::string date = "SM!QD00D20300101120000~N7~";
    // Each case pairs a raw request packet with the framed reply the dispatcher would hand back
    // for it. The bare case writes its packet out byte by byte and answers GL!ER20 with Bare
    // framing.
    const struct Case {
        const char* what;
        Transport transport;
        std::string packet;
        Reply reply;
    } cases[] = {
        {"tcp mode 0", Transport::Tcp, FrameTcpRequest("SM?QD", 0, ""), FramedReply(date, TcpFraming())},
        {"tcp mode 1", Transport::Tcp, FrameTcpRequest("SM?QD", 1, "ABCD"), FramedReply(date, TcpFraming(1, "ABCD"))},
        {"bare", Transport::Tcp, "\xED\xF1\x2B\x00\x00\x00SM?QDFFFF\r"s,
         FramedReply("GL!ER20", {ReplyFraming::Kind::Bare, 0, ""})},
        {"serial", Transport::Serial, FrameSerialRequest("SM?QD"),
         FramedReply(date, {ReplyFraming::Kind::Serial, 0, ""})},
    };
    // A fresh plane per case starts that case's journal and rule list empty, so one case's rules
    // never reach the next.
    for (const auto& c : cases) {
        ControlPlane plane(100);
        const ExchangeOrigin origin{c.transport, 1, "peer"};
        // exchange runs one exchange as the port driver does: Before with the split request, After
        // with the dispatcher's reply, then Delivered. It returns the bytes the POS got and the
        // newest journal entry. Every added rule carries the text SM!QD41. Each rule keeps the
        // default times and applies once, so each later call meets only the rule it added.
        const auto exchange = [&](std::optional<FaultAction> action) {
            if (action) {
                FaultRule rule;
                rule.action = *action;
                rule.reply = "SM!QD41";
                EXPECT_TRUE(plane.faults.Add(rule));
            }
            // Before takes the packet already split for the case's transport, not the raw bytes.
            const auto start = plane.Before(origin, SplitPacket(c.transport, c.packet));
            Delivery delivery = plane.After(start.exchange, c.reply);
            plane.Delivered(start.exchange, true);
            // back() is the entry this exchange just added, because the journal is read oldest
            // first.
            return std::make_pair(delivery.bytes, plane.journal.After(0, "", 1000).back());
        };
        // With no rule, the POS gets the dispatcher's bytes untouched, and the journal holds their
        // text and full byte count.
        const auto [whole, plain] = exchange(std::nullopt);
        EXPECT_EQ(whole, c.reply.bytes) << c.what;
        EXPECT_EQ(plain.reply, c.reply.text) << c.what;
        EXPECT_EQ(plain.replyBytes, c.reply.bytes.size()) << c.what;

        // Partial sends the first half of the framed bytes, rounding down. The journal keeps only
        // the text in that half, past the reply header. For a 41-byte frame with an h-byte header,
        // 20 bytes go out and bytes h to 19 are journaled.
        const auto [half, cut] = exchange(FaultAction::Partial);
        EXPECT_EQ(half, c.reply.bytes.substr(0, c.reply.bytes.size() / 2)) << c.what;
        // The header length depends on the framing, so it is looked up per case rather than fixed.
        const std::size_t start = ReplyHeaderLength(c.reply.framing);
        EXPECT_EQ(cut.reply, c.reply.bytes.substr(start, half.size() - start)) << c.what;
        EXPECT_EQ(cut.replyBytes, half.size()) << c.what;

        // BadCheck changes only the bytes sent; the journal still shows the text as the dispatcher
        // gave it.
        const auto [damaged, badCheck] = exchange(FaultAction::BadCheck);
        EXPECT_EQ(badCheck.reply, c.reply.text) << c.what;
        EXPECT_NE(damaged, c.reply.bytes) << c.what;

        // A substitute takes the framing of the reply it replaces, so a mode 1 TCP reply keeps
        // mode 1 and its tag.
        const auto [substitute, replaced] = exchange(FaultAction::Reply);
        EXPECT_EQ(substitute, FrameReply(c.reply.framing, "SM!QD41")) << c.what;
        EXPECT_EQ(replaced.reply, "SM!QD41") << c.what;
    }
}

// Each text is framed for serial, then its check value is spoiled. Splitting the packet again must
// give back the same text, with a check that no longer equals the one computed from that text.
TEST(ReplyDamage, WrongCheckKeepsTheTextAndNeverFitsIt) {
    for (const std::string text : {"GL!RS00", "SM!QD00D20300101120000~N7~", "SM!VC41", "GL!ER21"}) {
        const std::string damaged = WithWrongCheck(FrameSerialReply(text));
        const auto parts = SplitSerialPacket(damaged);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->text, text);
        EXPECT_NE(ReadCheckValue(parts->check), ComputeCheckValue(text)) << text;
    }
}

// The journal holds three entries, so the fourth append drops the oldest. Sequences start at 1,
// which leaves entries 2, 3 and 4. After(2, "SM?QD") sees only entry 4: entry 2 is not after 2,
// and entry 3 is a GL?RS. A limit of 2 takes the oldest two, so the last of them is 3. Clear
// empties the journal but keeps the numbering, so the next append gets 5.
TEST(Journal, KeepsTheNewestAndNumbersOnAcrossClear) {
    Journal journal(3);
    for (const char* r : {"GL?RS1", "SM?QD1", "GL?RS2", "SM?QD2"}) journal.Append(JournalEntry{.request = r});
    auto all = journal.After(0, "", 100);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.front().sequence, 2u);
    EXPECT_EQ(all.front().request, "SM?QD1");
    EXPECT_EQ(journal.After(2, "SM?QD", 100).size(), 1u);
    EXPECT_EQ(journal.After(0, "", 2).back().sequence, 3u);
    journal.Clear();
    EXPECT_TRUE(journal.After(0, "", 100).empty());
    EXPECT_EQ(journal.Append(JournalEntry{.request = "GL?RS3"}), 5u);
}

// The count cap of 10,000 is far above what a 1 MiB budget holds of these 8,000-byte entries, so
// the byte budget alone decides what is kept.
TEST(Journal, KeepsWithinItsBytesAsWellAsItsCount) {
    constexpr std::size_t kBudget = 1 << 20;
    Journal journal(10'000, kBudget);
    const std::string large = "GL?RS" + std::string(8000, 'A');
    for (int i = 0; i < 1000; ++i) journal.Append(JournalEntry{.request = large, .reply = std::string("GL!RS00")});
    EXPECT_LE(journal.Bytes(), kBudget);
    // Bytes stays under the budget but within two entries of it, so eviction drops only as many
    // old entries as it must.
    EXPECT_GT(journal.Bytes(), kBudget - 2 * Journal::EntryBytes(journal.After(0, "", 1).front()));
    // The oldest went: the newest are kept, numbered on.
    const auto kept = journal.After(0, "", 10'000);
    // Size agrees with what After returns. The kept entries are the newest, numbered without gaps
    // up to 1000.
    ASSERT_EQ(kept.size(), journal.Size());
    EXPECT_LT(kept.size(), 1000u);
    EXPECT_EQ(kept.back().sequence, 1000u);
    EXPECT_EQ(kept.front().sequence, 1000u - kept.size() + 1);

    // One entry above the whole budget is still kept, alone.
    journal.Append(JournalEntry{.request = std::string(2 * kBudget, 'B')});
    // A single 2 MiB entry pushes out every other entry but is itself kept.
    EXPECT_EQ(journal.Size(), 1u);
    journal.Clear();
    // Clear also sets the byte count back to zero.
    EXPECT_EQ(journal.Bytes(), 0u);
}

// The plane as the port driver uses it: the journal shows what the POS got, metrics count it.
TEST(ControlPlane, JournalsAndCountsWhatThePosGot) {
    ControlPlane plane(100);
    // The listener is called for each journaled entry, and records its sequence and request in the
    // order it is told.
    std::vector<std::pair<std::uint64_t, std::string>> told;  // each new entry: its sequence and request
    plane.SetJournalListener([&told](const JournalEntry& entry) { told.emplace_back(entry.sequence, entry.request); });
    FaultRule rule;
    rule.mnemonic = "SM?VC";
    rule.action = FaultAction::Reply;
    rule.when = FaultMoment::Before;
    rule.reply = "SM!VC41";
    // A Reply rule at Before stands in for the command. Before returns the substitute at once,
    // framed like the request (mode 1, tag TAG1).
    ASSERT_TRUE(plane.faults.Add(rule));

    const ExchangeOrigin origin{Transport::Tcp, 7, "127.0.0.1:4000"};
    const auto replaced = plane.Before(origin, SplitPacket(Transport::Tcp, FrameTcpRequest("SM?VCN01~", 1, "TAG1")));
    ASSERT_TRUE(replaced.replacement);
    EXPECT_EQ(replaced.replacement->bytes, FrameTcpReply("SM!VC41", 1, "TAG1"));
    // A replaced exchange goes straight to Delivered; After is never called for it.
    plane.Delivered(replaced.exchange, true);

    const auto plain = plane.Before(origin, SplitPacket(Transport::Tcp, FrameTcpRequest("GL?RS", 0, "")));
    EXPECT_FALSE(plain.replacement);
    // No rule catches GL?RS, so After passes the dispatcher's framed reply through unchanged.
    const auto delivery = plane.After(plain.exchange, FramedReply("GL!RS00", TcpFraming()));
    EXPECT_EQ(delivery.bytes, FrameTcpReply("GL!RS00", 0, ""));
    // Delivering with false leaves the entry without a reply, as checked below.
    plane.Delivered(plain.exchange, false);  // the POS had gone

    const auto entries = plane.journal.After(0, "", 10);
    ASSERT_EQ(entries.size(), 2u);
    // The listener saw both entries, in order, numbered 1 and 2.
    EXPECT_EQ(told, (std::vector<std::pair<std::uint64_t, std::string>>{{1, "SM?VCN01~"}, {2, "GL?RS"}}));
    EXPECT_EQ(entries[0].tag, "TAG1");
    EXPECT_EQ(entries[0].fault, "reply");
    EXPECT_EQ(entries[0].reply, "SM!VC41");
    EXPECT_EQ(entries[1].reply, std::nullopt);
    // Every exchange opened by Before is closed once Delivered is called for it.
    EXPECT_EQ(plane.OpenExchanges(), 0u);

    // The gauges passed in come out as zub6_pos_connections and zub6_counter. The status label is
    // the reply's two status digits, 41 here, or none for the exchange whose POS had gone. The
    // reply time histogram counts one exchange.
    const std::string metrics = plane.metrics.Text(Gauges{3, 42});
    for (const char* line :
         {"zub6_commands_total{mnemonic=\"SM?VC\",status=\"41\"} 1",
          "zub6_commands_total{mnemonic=\"GL?RS\",status=\"none\"} 1", "zub6_faults_applied_total{action=\"reply\"} 1",
          "zub6_reply_seconds_count 1", "zub6_pos_connections 3", "zub6_counter 42"})
        EXPECT_NE(metrics.find(line), std::string::npos) << line << "\n" << metrics;
}

// Token counts are grouped by class. The SM!VC00 reply counts one in class 0, and the SM!VC41
// reply counts none. The SM!VK00 reply counts two in class 2. SM?QD issues nothing, even with a
// success reply.
TEST(Metrics, CountsTheTokensOfAnIssuingReplyByClass) {
    Metrics metrics;
    metrics.RecordIssued("SM?VCN01~", "SM!VC00P3e238c8f7459279f2~P71641232036745869810~");
    metrics.RecordIssued("SM?VCN01~", "SM!VC41");
    metrics.RecordIssued("SM?VKN01~", "SM!VK00P1~P12345678901234567890~P2~P09876543210987654321~");
    metrics.RecordIssued("SM?QDN01~", "SM!QD00P12345678901234567890~");  // not a command that issues
    const std::string text = metrics.Text({});
    EXPECT_NE(text.find("zub6_tokens_issued_total{class=\"0\"} 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("zub6_tokens_issued_total{class=\"2\"} 2\n"), std::string::npos) << text;
}

// Tokens count when the module issued them: the command ran and answered success, whatever reached the POS.
TEST(ControlPlane, CountsTheTokensTheModuleIssuedNotTheOnesDelivered) {
    // One plane serves all cases, so the class 0 count adds up across them. Drop at After counts 1
    // because the command ran. Reply at After makes it 2. Reply at Before leaves it at 2 because
    // the command never ran.
    ControlPlane plane(100);
    const ExchangeOrigin origin{Transport::Tcp, 1, "127.0.0.1:4000"};
    const std::string issued = "SM!VC00P3e238c8f7459279f2~P71641232036745869810~";
    const struct Case {
        FaultAction action;
        FaultMoment when;
        const char* tokensAfter;  // zub6_tokens_issued_total{class="0"} once the exchange is over
    } cases[] = {
        {FaultAction::Drop, FaultMoment::After, "1"},    // issued, the POS got nothing
        {FaultAction::Reply, FaultMoment::After, "2"},   // issued, the POS got another text
        {FaultAction::Reply, FaultMoment::Before, "2"},  // not run: the made-up token issues none
    };
    for (const auto& c : cases) {
        FaultRule rule;
        rule.mnemonic = "SM?VC";
        rule.action = c.action;
        rule.when = c.when;
        if (c.action == FaultAction::Reply) rule.reply = "SM!VC00P12345678901234567890~";
        ASSERT_TRUE(plane.faults.Add(rule));
        const auto start = plane.Before(origin, SplitPacket(Transport::Tcp, FrameTcpRequest("SM?VCN01~", 0, "")));
        // A replacement from Before means the command did not run, so there is no dispatcher reply
        // to pass to After.
        if (!start.replacement) static_cast<void>(plane.After(start.exchange, FramedReply(issued, TcpFraming())));
        plane.Delivered(start.exchange, true);
        const std::string text = plane.metrics.Text({});
        EXPECT_NE(text.find(std::string("zub6_tokens_issued_total{class=\"0\"} ") + c.tokensAfter + "\n"),
                  std::string::npos)
            << ActionName(c.action) << " " << MomentName(c.when) << "\n"
            << text;
    }
}

// A label per command of the tables; anything else a POS may send is "other", so the series stay few.
TEST(Metrics, LabelsOnlyTheCommandsOfTheTables) {
    // Every table command is recorded under its own mnemonic label. Unknown, wrong-case and
    // too-short requests, and any of the 676 SM?xx requests that are not in the table, all fall
    // under "other". This keeps the label set to the tables plus "other".
    Metrics metrics;
    std::set<std::string> tables{"other"};
    for (const auto& entry : SerialCommandTable()) {
        tables.insert(std::string(entry.mnemonic));
        metrics.Record(std::string(entry.mnemonic) + "N01~", std::string("SM!XX00"), 10, "");
    }
    for (const char* request : {"SM?ZZ", "AB?CD", "sm?qd", "S"})
        metrics.Record(request, std::string("GL!ER21"), 10, "");
    for (char a = 'A'; a <= 'Z'; ++a)
        for (char b = 'A'; b <= 'Z'; ++b) metrics.Record(std::string("SM?") + a + b + "~", std::nullopt, 10, "");
    const std::string text = metrics.Text({});
    std::set<std::string> labels;
    // The loop scans every mnemonic label in the text; 10 is the length of mnemonic=" that comes
    // before each value.
    for (std::size_t at = 0; (at = text.find("mnemonic=\"", at)) != std::string::npos;) {
        at += 10;
        labels.insert(text.substr(at, text.find('"', at) - at));
    }
    EXPECT_EQ(labels, tables) << text;
    // Only the four requests answered GL!ER21 carry status 21; the SM?xx requests had no reply.
    EXPECT_NE(text.find("zub6_commands_total{mnemonic=\"other\",status=\"21\"} 4\n"), std::string::npos) << text;
}

// A reply on its way when the journal is emptied (reset, DELETE /journal) does not land in the emptied journal.
TEST(ControlPlane, AnExchangeOpenWhenTheJournalIsClearedIsNotJournaled) {
    // The exchange is opened and answered before Clear and delivered after it. It must still
    // close, but must not be journaled.
    ControlPlane plane(100);
    const ExchangeOrigin origin{Transport::Tcp, 1, "127.0.0.1:4000"};
    const auto before = plane.Before(origin, SplitPacket(Transport::Tcp, FrameTcpRequest("SM?QD", 0, "")));
    static_cast<void>(plane.After(before.exchange, FramedReply("SM!QD00D20300101120000~N7~", TcpFraming())));
    plane.journal.Clear();
    plane.Delivered(before.exchange, true);
    EXPECT_EQ(plane.journal.Size(), 0u);
    EXPECT_EQ(plane.OpenExchanges(), 0u);

    // An exchange that begins after Clear is journaled as usual.
    const auto after = plane.Before(origin, SplitPacket(Transport::Tcp, FrameTcpRequest("GL?RS", 0, "")));
    static_cast<void>(plane.After(after.exchange, FramedReply("GL!RS00", TcpFraming())));
    plane.Delivered(after.exchange, true);
    const auto entries = plane.journal.After(0, "", 10);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].request, "GL?RS");
}

}  // namespace
}  // namespace zub6::control
