/*
 * Exercises status commands through LinkFixture: each request is framed for the serial or TCP
 * link, served by the dispatcher, and the reply frame is checked and stripped to its text. The
 * test module's clock, event pump, panel boxes and settings files are changed between requests to
 * show what each reply is read from at the moment it is served. Serial and TCP sometimes answer
 * the same text differently, so many cases assert both.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/ComponentNames.h"
#include "core/Hex.h"
#include "link/LinkFixture.h"
#include "store/EventLog.h"
#include "store/IniFile.h"

namespace zub6::test {
namespace {

using Status = LinkFixture;

TEST_F(Status, EchoOnBothLinks) {
    const std::string data512(512, 'e'), data513(513, 'e');
    // The request is two delay digits, a three-digit count, then data; serial needs the data to
    // match the count exactly and answers 02 otherwise, while TCP keeps the count as written and
    // echoes the data present, cut to the count. A count above 512 or a field that is not a number
    // gives 98.
    const struct {
        std::string text;
        std::string serial;
        std::string tcp;
    } cases[] = {
        {"GL?EC00003abc", "GL!EC00003abc", "GL!EC00003abc"},
        {"GL?EC00003ab", "GL!EC02", "GL!EC00003ab"},     // one character missing
        {"GL?EC00003abcd", "GL!EC02", "GL!EC00003abc"},  // one too many
        {"GL?EC00512" + data512, "GL!EC00512" + data512, "GL!EC00512" + data512},
        {"GL?EC00513" + data513, "GL!EC98", "GL!EC98"},
        {"GL?EC00000", "GL!EC00000", "GL!EC00000"},
        {"GL?EC0000x", "GL!EC98", "GL!EC98"},  // count not a number
        {"GL?EC00 03abc", "GL!EC98", "GL!EC98"},
        {"GL?EC00-01", "GL!EC98", "GL!EC98"},     // a negative count echoes nothing
        {"GL?ECx0003abc", "GL!EC98", "GL!EC98"},  // delay not a number
        {"GL?EC", "GL!EC98", "GL!EC98"},          // nothing to read
        {"GL?EC00", "GL!EC98", "GL!EC98"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SerialReplyText(Serial(c.text)), c.serial) << c.text.substr(0, 16);
        EXPECT_EQ(TcpReplyText(Tcp(c.text)), c.tcp) << c.text.substr(0, 16);
    }
    // Thirteen text bytes, four check digits and the CR arrive as one 18-byte packet and are
    // answered in the same framing.
    EXPECT_EQ(SerialPacket("GL?EC00003abc7B5D\r"), "GL!EC00003abc533D\r");  // 18 bytes in, at once
    // Every delay above was 00, so no wait went through the pump.
    EXPECT_EQ(m.pump.waits, 0);
}

TEST_F(Status, EchoWaitsItsDelayThroughTheEventPump) {
    // Delay 05 waits 5000 ms: the two delay digits count seconds.
    EXPECT_EQ(TcpReplyText(Tcp("GL?EC05000")), "GL!EC00000");
    EXPECT_EQ(m.pump.waits, 1);
    EXPECT_EQ(m.pump.lastWait, 5000);
    // An SM request still gets a GL reply; delay 99 waits 99000 ms.
    EXPECT_EQ(SerialReplyText(Serial("SM?EC99002hi")), "GL!EC00002hi");
    EXPECT_EQ(m.pump.lastWait, 99000);
    // A delay of -1 neither waits nor fails, so the wait count stays at 2.
    EXPECT_EQ(SerialReplyText(Serial("GL?EC-1002hi")), "GL!EC00002hi");  // no wait below zero
    EXPECT_EQ(m.pump.waits, 2);
}

TEST_F(Status, DateAndTimeRereadTheRtcWindow) {
    EXPECT_EQ(TcpReplyText(Tcp("SM?QD")), "SM!QD00D20250131142530~N7~");
    ASSERT_TRUE(WriteIniValue(m.ctx.paths.config, "RTCWINDOW", "RTC_WINDOW", "12"));
    // Ten hours and one second move the reported time from 14:25:30 to 00:25:31 on the next day,
    // and the N field follows the window just rewritten in the config file.
    m.clock.Advance(3600 * 10 + 1);
    // Text after QD is ignored.
    EXPECT_EQ(SerialReplyText(Serial("SM?QDextra~")), "SM!QD00D20250201002531~N12~");
    EXPECT_EQ(m.panel.rtcWindow, 12);
    // An unreadable window keeps the working value and reports it.
    for (const char* bad : {"abc", "", "7 days"}) {
        ASSERT_TRUE(WriteIniValue(m.ctx.paths.config, "RTCWINDOW", "RTC_WINDOW", bad));
        EXPECT_EQ(TcpReplyText(Tcp("SM?QD")), "SM!QD00D20250201002531~N12~") << bad;
    }
    ASSERT_TRUE(EraseSection(m.ctx.paths.config, "RTCWINDOW"));
    EXPECT_EQ(TcpReplyText(Tcp("SM?QD")), "SM!QD00D20250201002531~N12~");
    EXPECT_EQ(m.panel.rtcWindow, 12);
}

TEST_F(Status, IdentityOnlyForTheBareCommand) {
    const std::string ok = "SM!ID0006000001STS6-001----------------";
    EXPECT_EQ(SerialReplyText(Serial("SM?ID")), ok);
    EXPECT_EQ(TcpReplyText(Tcp("SM?ID", 0)), ok);
    EXPECT_EQ(TcpReplyText(Tcp("SM?ID", 1, "ABCD"), 1, "ABCD"), ok);
    // Any text after ID, even a single space, is refused with 02, on either link and in either
    // mode.
    EXPECT_EQ(SerialReplyText(Serial("SM?IDN1~")), "SM!ID02");
    EXPECT_EQ(TcpReplyText(Tcp("SM?ID ", 0)), "SM!ID02");
    EXPECT_EQ(TcpReplyText(Tcp("SM?IDx", 1, "ABCD"), 1, "ABCD"), "SM!ID02");

    // The reply is built from the panel's current box text, not from the settings file.
    m.panel.SetText(component::HSM_ECDH_INI_MID, "81000006");  // the operator's edit is what is reported
    EXPECT_EQ(TcpReplyText(Tcp("SM?ID")), "SM!ID0081000006STS6-001----------------");
}

TEST_F(Status, InformationFollowsTheModeAndTheIdentityBoxes) {
    ASSERT_TRUE(WriteIniValue(m.ctx.paths.deterministic, "HSM_ECDH", "HSM_ECDH_ID_SM", "SMID.1 det"));
    const std::string tail = "~PDoviz-ZUB-1~PSTS6-001~H06B79CDFEAD42B3F~";
    // With the deterministic option the P field comes from the deterministic settings file; the
    // fields in the tail come from the identity boxes.
    EXPECT_EQ(TcpReplyText(Tcp("SM?QI")), "SM!QI00PSMID.1 det" + tail);
    m.panel.options.deterministic = false;  // a fresh ephemeral file holds an empty record
    EXPECT_EQ(SerialReplyText(Serial("SM?QI")), "SM!QI00P" + tail);
    m.panel.SetText(component::HSM_ECDH_INI_HWID, "MORV-ZUB-1");
    m.panel.SetText(component::HSM_ECDH_INI_FWID, "FW-2");
    EXPECT_EQ(TcpReplyText(Tcp("SM?QI")), "SM!QI00P~PMORV-ZUB-1~PFW-2~H06B79CDFEAD42B3F~");
    // DI reports the MID box and the FWID box.
    EXPECT_EQ(TcpReplyText(Tcp("SM?DI")), "SM!DI00P06000001~PFW-2~");
}

TEST_F(Status, EventLogRecordByTheNumberAsWritten) {
    AppendEvent(m.ctx, EventType::Command, "first");
    m.clock.Advance(60);
    AppendEvent(m.ctx, EventType::Command, "second");
    // Only the timestamp of LOG005 is written, so its other fields read as NULL.
    ASSERT_TRUE(WriteIniValue(m.ctx.paths.log, "LOG005", "TIMESTAMP", "20200101T000000Z"));
    // The number after N names the record as text: N005 finds LOG005, but N5 and N01 find none and
    // give 45, and only three characters are read, so N0055 reads as 005. N0 is the newer record,
    // N1 the one 60 seconds older.
    const struct {
        std::string text;
        std::string reply;
    } cases[] = {
        {"SM?QLN0~", "SM!QL00D20250131T142630Z~N51~Psecond~"},
        {"SM?QLN1~", "SM!QL00D20250131T142530Z~N51~Pfirst~"},
        {"SM?QLX1~", "SM!QL00D20250131T142530Z~N51~Pfirst~"},  // the type letter is not read
        {"SM?QLN005~", "SM!QL00D20200101T000000Z~NNULL~PNULL~"},
        {"SM?QLN5~", "SM!QL45"},
        {"SM?QLN01~", "SM!QL45"},
        {"SM?QLN2~", "SM!QL45"},
        {"SM?QLN0055~", "SM!QL00D20200101T000000Z~NNULL~PNULL~"},  // three characters at most
        {"SM?QL", "SM!QL45"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TcpReplyText(Tcp(c.text)), c.reply) << c.text;
    }
    EXPECT_EQ(SerialReplyText(Serial("SM?QLN1~")), "SM!QL00D20250131T142530Z~N51~Pfirst~");
}

TEST_F(Status, CounterQueryIsSeededWithTheSecond) {
    // The eight hex digits of a reply of the fixed form; "" when the reply is not of that form.
    const auto digits = [](const std::string& reply) -> std::string {
        const std::string head = "SM!CQ00N1999999999~P81000006~H", tail = "~D20380101080000~";
        if (reply.size() != head.size() + 8 + tail.size() || reply.rfind(head, 0) != 0 ||
            reply.compare(head.size() + 8, tail.size(), tail) != 0)
            return "";
        const std::string hex = reply.substr(head.size(), 8);
        // The eight digits must be uppercase hex, or the reply does not count as the fixed form.
        return IsUpperHexText(hex) ? hex : "";
    };
    const std::string first = digits(TcpReplyText(Tcp("SM?CQ")));
    ASSERT_NE(first, "");
    // The digits depend on the clock's second: the same second gives the same digits on either
    // link, the next second differs.
    EXPECT_EQ(digits(SerialReplyText(Serial("SM?CQ"))), first);  // same second, same digits
    m.clock.Advance(1);
    const std::string later = digits(TcpReplyText(Tcp("SM?CQ")));
    ASSERT_NE(later, "");
    EXPECT_NE(later, first);

    // The stored counter is reported as text even when it is not a number.
    ASSERT_TRUE(WriteIniValue(m.ctx.paths.config, "COUNTER", "VALUE", "12x"));  // reported as stored
    EXPECT_EQ(TcpReplyText(Tcp("SM?CQ")).substr(0, 13), "SM!CQ00N12x~P");
}

TEST_F(Status, CounterIncrementIsRefusedAndLoggedOnTcpOnly) {
    // Serial refuses without logging, so the log's first record stays NULL.
    EXPECT_EQ(SerialReplyText(Serial("SM?CI")), "GL!ER21");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG0", "TIMESTAMP"), "NULL");
    EXPECT_EQ(TcpReplyText(Tcp("SM?CI")), "GL!ER21");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG0", "EVENTTYPE"), "51");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG0", "MESSAGE"), "Transaction counter increment not supported");
    // TCP writes exactly one record, type 51 with that message, and the next record stays empty.
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG1", "TIMESTAMP"), "NULL");
    // After the refusal, SM?RS answers 21 and GL?RSN1~ answers 00.
    EXPECT_EQ(TcpReplyText(Tcp("SM?RS")), "SM!RS21");
    EXPECT_EQ(TcpReplyText(Tcp("GL?RSN1~")), "GL!RS00");
}

}  // namespace
}  // namespace zub6::test
