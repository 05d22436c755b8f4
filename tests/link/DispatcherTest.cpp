/*
 * Tests the dispatcher that turns packets from the serial and TCP links into framed replies: the
 * fixture's SerialPacket and TcpPacket send raw bytes, while Serial and Tcp frame a text first. A
 * failed check value or malformed packet gets one bare error reply, after which the next good
 * command is still answered. Each link has its own command table; handlers refuse by throwing a
 * Refusal, which becomes the command's reply digits, a whole reply or an event-log note. A panel
 * flag refuses every packet before parsing, and the Command and Response panes record what was
 * exchanged.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "core/ComponentNames.h"
#include "core/Refusal.h"
#include "link/CommandTable.h"
#include "link/LinkFixture.h"
#include "link/PacketMatcher.h"
#include "store/IniFile.h"

namespace zub6::test {
namespace {

using namespace std::string_literals;

// The check digits are appended separately for the serial line, and the same bytes are sent over
// TCP with no header.
const std::string kConditions = "GL!ER99PZUB conditions not accepted. Comms not available~";

using Dispatch = LinkFixture;

// A TCP reply repeats the request's header after two leading bytes; in mode 1 the four bytes after
// the header are copied back as well.
TEST_F(Dispatch, ResetExamplesByteForByte) {
    EXPECT_EQ(SerialPacket("GL?RSCEEF\r"), "GL!RS00B271\r");
    EXPECT_EQ(SerialPacket("GL?RSceef\r"), "GL!RS00B271\r");  // lower-case check digits
    EXPECT_EQ(TcpPacket("\xED\xF1\x2B\x00\x00\x00GL?RSCEEF\r"s), "\x00\x12\xED\xF1\x2B\x00\x00\x00GL!RS00B271\r"s);
    EXPECT_EQ(TcpPacket("\xED\xF1\x2B\x01\x00\x00\x01\x02\x03\x04GL?RSCEEF\r"s),
              "\x00\x16\xED\xF1\x2B\x01\x00\x00\x01\x02\x03\x04GL!RS00B271\r"s);
    // Reserved bytes are not read; the reply carries zeros there.
    EXPECT_EQ(TcpPacket("\xED\xF1\x2B\x00\xAA\xBBGL?RSCEEF\r"s), "\x00\x12\xED\xF1\x2B\x00\x00\x00GL!RS00B271\r"s);
}

// Over TCP a packet failing its check value is answered bare, with no header, even in mode 1 with
// a tag.
TEST_F(Dispatch, CorruptedPacketsGetTheBareCheckValueReply) {
    EXPECT_EQ(SerialPacket("GL?RTCEEF\r"), "GL!ER20A624\r");  // one character changed
    EXPECT_EQ(SerialPacket("XL?RSCEEF\r"), "GL!ER20A624\r");
    EXPECT_EQ(TcpPacket("\xED\xF1\x2B\x00\x00\x00GL?RSCEEE\r"s), "GL!ER20A624\r");
    EXPECT_EQ(TcpPacket("\xED\xF1\x2B\x01\x00\x00TAG1GL?RSCEEE\r"s), "GL!ER20A624\r");
}

// After every refused packet a good GL?RS must still get GL!RS00, so refusals leave the link in
// working order.
TEST_F(Dispatch, BadInputIsRefusedAndTheNextCommandAnswered) {
    const struct {
        const char* what;
        bool tcp;
        std::string packet;
    } cases[] = {
        {"serial text shorter than a mnemonic", false, "GL?RCEEF\r"},
        {"serial packet of the start pattern alone", false, "GL?\r"},
        {"serial check digits not hex", false, "GL?RSCEEG\r"},
        {"serial check digits with a blank", false, "GL?RS EEF\r"},
        {"serial binary garbage", false, "\x00\xFF?\x80\x01\x02\x03\x04\x05\x06\x07\r"s},
        {"tcp text shorter than a mnemonic", true, FrameTcpRequest("GL?R", 0, "")},
        {"tcp mode 1 text too short", true, FrameTcpRequest("GL?R", 1, "ABCD")},
        {"tcp header and CR only", true, "\xED\xF1\x2B\x00\x00\x00\x00\x00\x00\x00\x00\r"s},
        {"tcp check digits not hex", true, "\xED\xF1\x2B\x00\x00\x00GL?RSXYZ!\r"s},
        {"tcp unknown mode 2", true, FrameTcpRequest("GL?RS", 2, "")},
        {"tcp unknown mode 0x0D", true, "\xED\xF1\x2B\r\x00\x00GL?RSCEEF\r"s},
        {"tcp binary garbage", true, "\xED\xF1\x2B\x00\xFF\xFE\x00\x01\x02\x80\x81\x82\x83\x84\r"s},
    };
    for (const auto& c : cases) {
        const std::string reply = c.tcp ? TcpPacket(c.packet) : SerialPacket(c.packet);
        EXPECT_EQ(reply, "GL!ER20A624\r") << c.what;
        EXPECT_EQ(c.tcp ? TcpReplyText(Tcp("GL?RS")) : SerialReplyText(Serial("GL?RS")), "GL!RS00") << c.what;
    }
}

// An unknown mnemonic is answered GL!ER21 on serial. On TCP it is answered with the request's own
// mnemonic, "?" turned into "!", followed by 21.
TEST_F(Dispatch, UnknownMnemonicsAndTheRefusedOnes) {
    const struct {
        std::string text;
        std::string serial;
        std::string tcp;
    } cases[] = {
        {"SM?ZZ", "GL!ER21", "SM!ZZ21"},
        {"sm?qd", "GL!ER21", "sm!qd21"},  // mnemonics are compared case-sensitively
        {"GL?rs", "GL!ER21", "GL!rs21"},
        {"SM?TW", "GL!ER21", "GL!ER21"},  // listed without a command: refused on both links
        {"SM?PM", "GL!ER21", "GL!ER21"},
        {"SM?ECN1~", "GL!EC98", "SM!EC21"},  // "SM?EC" (an echo) exists on the serial line only
        {"SM?VCN1~", "SM!VC61", "SM!VC61"},  // a token command refuses a short request itself
    };
    // Each case sends its text over both links in turn.
    for (const auto& c : cases) {
        EXPECT_EQ(SerialReplyText(Serial(c.text)), c.serial) << c.text;
        EXPECT_EQ(TcpReplyText(Tcp(c.text)), c.tcp) << c.text;
    }
    // A well-formed echo on the serial line returns its body unchanged.
    EXPECT_EQ(SerialReplyText(Serial("SM?EC00003abc")), "GL!EC00003abc");
}

// Thirty mnemonics are in both tables and SM?EC is in the serial table only, giving sizes of 31
// and 30. Adding an entry means updating these counts.
TEST_F(Dispatch, BothTablesListEveryCommand) {
    const std::vector<std::string_view> common = {
        "GL?RS", "GL?EC", "SM?QD", "SM?ID", "SM?QI", "SM?TW", "SM?QL", "SM?GA", "SM?GL", "SM?KD",
        "SM?KC", "SM?KR", "SM?KL", "SM?KF", "SM?CI", "SM?CQ", "SM?VC", "SM?VM", "SM?VK", "SM?VT",
        "SM?ML", "SM?MK", "SM?MQ", "SM?PM", "SM?DI", "SM?KX", "SM?KQ", "SM?MG", "SM?MC", "SM?MM"};
    for (const auto mnemonic : common) {
        EXPECT_NE(FindCommand(SerialCommandTable(), mnemonic), nullptr) << mnemonic;
        EXPECT_NE(FindCommand(TcpCommandTable(), mnemonic), nullptr) << mnemonic;
    }
    EXPECT_NE(FindCommand(SerialCommandTable(), "SM?EC"), nullptr);
    EXPECT_EQ(FindCommand(TcpCommandTable(), "SM?EC"), nullptr);
    EXPECT_EQ(SerialCommandTable().size(), 31u);
    EXPECT_EQ(TcpCommandTable().size(), 30u);
}

// Seven response lines follow: four serial packets and three TCP packets, one reply each, while
// the Command pane stays empty.
TEST_F(Dispatch, ConditionsNotAcceptedRefusesEveryPacketUnparsed) {
    m.panel.conditionsAccepted = false;
    const std::string serialReply = kConditions + "6C9D\r";
    ASSERT_EQ(FrameBareReply(kConditions), serialReply);
    for (const std::string& packet : {"GL?RSCEEF\r"s, "GL?RSFFFF\r"s, "SM?ZZ0000\r"s, "x?\r"s}) {
        EXPECT_EQ(SerialPacket(packet), serialReply) << packet;
        // The serial port sees no calls at all, so neither the matcher nor the buffers are
        // touched.
        EXPECT_TRUE(serial.calls.empty());  // the line's matcher and buffers are left alone
    }
    for (const std::string& packet : {FrameTcpRequest("GL?RS", 1, "ABCD"), FrameTcpRequest("GL?RS", 7, ""),
                                      "\xED\xF1\x2B\x00\x00\x00GL?RSFFFF\r"s}) {
        EXPECT_EQ(TcpPacket(packet), serialReply);  // bare: no TCP header
    }
    EXPECT_TRUE(m.panel.PaneLines(component::Command).empty());
    EXPECT_EQ(m.panel.PaneLines(component::Response).size(), 7u);
    EXPECT_EQ(m.panel.PaneLines(component::Response).back(), kConditions + "6C9D");
}

// The port driver writes the reply and then switches the matcher on again (tests/control/
// HookedLinkTest.cpp shows the line listening again after each reply, on a real pseudo-terminal).
TEST_F(Dispatch, SerialLineIsQuietWhileACommandRunsAndDiscardsWhatFollowed) {
    // After each packet the port's calls are exactly these two, in this order, whether the reply
    // was accepted or refused.
    EXPECT_EQ(SerialPacket("GL?RSCEEF\r"), "GL!RS00B271\r");
    EXPECT_EQ(serial.calls, (std::vector<std::string>{"matcher off", "discard"}));
    EXPECT_EQ(SerialPacket("GL?RSFFFF\r"), "GL!ER20A624\r");  // refused replies as well
    EXPECT_EQ(serial.calls, (std::vector<std::string>{"matcher off", "discard"}));
}

// A reply carries how it was framed, so that a text put in its place (a fault rule's) is framed alike.
TEST_F(Dispatch, RepliesCarryTheFramingTheyWereFramedWith) {
    using Kind = ReplyFraming::Kind;
    const struct {
        const char* what;
        Transport transport;
        std::string packet;
        Kind kind;
        int mode;
        std::string tag;
    } cases[] = {
        {"serial command", Transport::Serial, FrameSerialRequest("GL?RS"), Kind::Serial, 0, ""},
        {"serial check value wrong", Transport::Serial, "GL?RSFFFF\r", Kind::Serial, 0, ""},
        {"tcp mode 0", Transport::Tcp, FrameTcpRequest("GL?RS", 0, ""), Kind::Tcp, 0, ""},
        {"tcp mode 1", Transport::Tcp, FrameTcpRequest("SM?ZZ", 1, "T\r~1"), Kind::Tcp, 1, "T\r~1"},
        {"tcp check value wrong", Transport::Tcp, "\xED\xF1\x2B\x01\x00\x00TAG1GL?RSCEEE\r"s, Kind::Bare, 0, ""},
        {"tcp unknown mode", Transport::Tcp, FrameTcpRequest("GL?RS", 2, ""), Kind::Bare, 0, ""},
    };
    // A failed check value on TCP, or an unknown mode, falls back to Bare framing; serial stays
    // Serial even when refused.
    for (const auto& c : cases) {
        const Reply& reply = Exchange(c.transport, c.packet);
        EXPECT_EQ(reply.framing.kind, c.kind) << c.what;
        EXPECT_EQ(reply.framing.mode, c.mode) << c.what;
        EXPECT_EQ(reply.framing.tag, c.tag) << c.what;
        // The reply bytes must be rebuildable from the framing and text alone, and the text must
        // sit right after the header.
        EXPECT_EQ(reply.bytes, FrameReply(reply.framing, reply.text)) << c.what;
        EXPECT_EQ(reply.bytes.substr(ReplyHeaderLength(reply.framing), reply.text.size()), reply.text) << c.what;
    }
    // With conditions refused, a TCP reply is Bare even for a good mode-1 request, while serial
    // keeps its framing.
    m.panel.conditionsAccepted = false;
    EXPECT_EQ(Exchange(Transport::Tcp, FrameTcpRequest("GL?RS", 1, "ABCD")).framing.kind, Kind::Bare);
    EXPECT_EQ(Exchange(Transport::Serial, FrameSerialRequest("GL?RS")).framing.kind, Kind::Serial);
}

// Serial panes keep every command and reply, unlike the TCP panes below.
TEST_F(Dispatch, SerialPanesAccumulateCommandsAndReplies) {
    SerialPacket("GL?RSCEEF\r");
    SerialPacket("GL?RSFFFF\r");
    EXPECT_EQ(m.panel.PaneLines(component::Command), (std::vector<std::string>{"GL?RSCEEF", "GL?RSFFFF"}));
    EXPECT_EQ(m.panel.PaneLines(component::Response), (std::vector<std::string>{"GL!RS00B271", "GL!ER20A624"}));
}

// TCP panes hold only the last exchange, with header bytes written as bracketed hex pairs.
TEST_F(Dispatch, TcpPanesShowTheLastExchangeWithBracketedHeaders) {
    Tcp("GL?RS", 1, "\x01\x02\x03\x04");
    Tcp("GL?RS", 0);
    EXPECT_EQ(m.panel.PaneLines(component::Command), std::vector<std::string>{"[ED][F1][2B][00][00][00]GL?RSCEEF[00]"});
    EXPECT_EQ(m.panel.PaneLines(component::Response),
              std::vector<std::string>{"[00][12][ED][F1][2B][00][00][00]GL!RS00B271[0D]"});
    Tcp("GL?RS", 1, "\x01\x02\x03\x04");
    EXPECT_EQ(m.panel.PaneLines(component::Command),
              std::vector<std::string>{"[ED][F1][2B][01][00][00][01][02][03][04]GL?RSCEEF[00]"});
    EXPECT_EQ(m.panel.PaneLines(component::Response),
              std::vector<std::string>{"[00][16][ED][F1][2B][01][00][00][01][02][03][04]GL!RS00B271[0D]"});
    // A refused packet is shown, and its bare reply is added under the last reply.
    TcpPacket("\xED\xF1\x2B\x00\x00\x00GL?RSFFFF\r"s);
    EXPECT_EQ(m.panel.PaneLines(component::Command), std::vector<std::string>{"[ED][F1][2B][00][00][00]GL?RSFFFF[00]"});
    // The refused packet adds its bare reply under the previous reply, so the Response pane has
    // two lines.
    EXPECT_EQ(m.panel.PaneLines(component::Response).size(), 2u);
    EXPECT_EQ(m.panel.PaneLines(component::Response).back(), "GL!ER20A624");
}

TEST_F(Dispatch, RandomByteStreamsGetOneReplyPerPacketAndLeaveTheLinkWorking) {
    // Fixed seed: the same stream every run. Markers and "?" are planted so that packets do form.
    std::mt19937 generator(20250131);
    // pick is 0 one time in ten (plant a marker) and 1 one time in ten (plant a carriage return);
    // otherwise a random byte is added.
    std::uniform_int_distribution<int> byte(0, 255), pick(0, 9);
    for (const bool tcp : {true, false}) {
        PacketMatcher matcher(tcp ? MatcherSettings::Tcp() : MatcherSettings::Serial());
        matcher.SetEnabled(true);
        std::string stream;
        for (int i = 0; i < 20000; ++i) {
            const int p = pick(generator);
            if (p == 0)
                stream += tcp ? std::string(kTcpMarker) : std::string("SM?");
            else if (p == 1)
                stream += '\r';
            else
                stream += static_cast<char>(byte(generator));
        }
        std::size_t packets = 0;
        // Each packet the matcher cuts from the stream is served, and its reply must match the
        // fixture's record of the last reply.
        for (const auto& packet : matcher.Feed(stream, 0)) {
            ++packets;
            const std::string reply = tcp ? TcpPacket(packet) : SerialPacket(packet);
            EXPECT_EQ(reply, FrameReply(last.framing, last.text));
            ASSERT_FALSE(reply.empty());
            EXPECT_EQ(reply.back(), '\r');
        }
        // More than 100 packets shows the planted markers really formed packets.
        EXPECT_GT(packets, 100u);
        // After the whole stream the link still answers a plain reset.
        EXPECT_EQ(tcp ? TcpReplyText(Tcp("GL?RS")) : SerialReplyText(Serial("GL?RS")), "GL!RS00");
    }
}

// Commands planted in both tables that throw the refusal a test sets.
class DispatchRefusal : public LinkFixture {
protected:
    std::string SerialText(std::string_view text) {
        return SerialReplyText(planted.Serve(SplitPacket(Transport::Serial, FrameSerialRequest(text))).bytes);
    }
    std::string TcpText(std::string_view text) {
        return TcpReplyText(planted.Serve(SplitPacket(Transport::Tcp, FrameTcpRequest(text, 0, ""))).bytes);
    }

    // Because the handler captures this, it throws whatever refusal the test last set.
    Refusal refusal{ReplyCode::Done};
    const CommandHandler refusing = [this](ModuleContext&, const Request&) -> std::string { throw refusal; };
    // The same table serves both links, so one refusal is checked on serial and TCP alike.
    const CommandTable table{{"SM?VC", refusing}, {"GL?EC", refusing}, {"SM?KL", refusing}};
    Dispatcher planted{m.ctx, serial, table, table};
};

// Each code reaches the POS as its two digits after the refused command's own reply mnemonic, on both
// links: a wrong value, a lost leading zero or a mnemonic left with its "?" would show here.
TEST_F(DispatchRefusal, EachReplyCodeAnswersTheCommandsMnemonicAndItsDigits) {
    // Codes are not unique in their digits: 21, 22, 28 and 63 each belong to two codes.
    const struct {
        ReplyCode code;
        const char* digits;
    } cases[] = {
        {ReplyCode::Done, "00"},
        {ReplyCode::WrongPacketLength, "02"},
        {ReplyCode::UnknownCommand, "21"},
        {ReplyCode::LogRecordNotPresent, "45"},
        {ReplyCode::EchoFieldNotUsable, "98"},
        {ReplyCode::VendingKeyEmpty, "04"},
        {ReplyCode::KeyTypeNotPermitted, "05"},
        {ReplyCode::KeyTypeNotForModule, "21"},
        {ReplyCode::RomKeySlotNotPresent, "22"},
        {ReplyCode::ChangeKeyEmpty, "28"},
        {ReplyCode::KeyExpired, "41"},
        {ReplyCode::BaseDateGoesBack, "42"},
        {ReplyCode::KeyNotYetActive, "43"},
        {ReplyCode::OutsideRtcWindow, "44"},
        {ReplyCode::NotANumber, "61"},
        {ReplyCode::ValueNotAllowed, "63"},
        {ReplyCode::RegisterNotPresent, "22"},
        {ReplyCode::SlotNotLoading, "26"},
        {ReplyCode::SlotMismatch, "27"},
        {ReplyCode::NoFreeRegister, "28"},
        {ReplyCode::UnsupportedKeyGeneration, "40"},
        {ReplyCode::RegisterNumberTooHigh, "63"},
        {ReplyCode::KeyUnwrapFailed, "77"},
        {ReplyCode::DeletionNotStored, "99"},
    };
    for (const auto& c : cases) {
        refusal = Refusal(c.code);
        // The reply is the command's mnemonic with "!" followed by the two digits, the same on
        // both links.
        EXPECT_EQ(TcpText("SM?VCN01~"), "SM!VC"s + c.digits) << c.digits;
        EXPECT_EQ(SerialText("SM?VCN01~"), "SM!VC"s + c.digits) << c.digits;
        EXPECT_EQ(TcpText("GL?EC00003abc"), "GL!EC"s + c.digits) << c.digits;
    }
    // A refusal without a note writes no event.
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG0", "MESSAGE"), "NULL");
}

// A refusal's note is written to the event log by the dispatcher, once, with the module's event type; a
// reply of its own goes out as it stands, whichever command was refused.
TEST_F(DispatchRefusal, NotesReachTheEventLogAndWholeRepliesGoOutAsTheyStand) {
    refusal = Refusal(ReplyCode::KeyExpired, "Register VKREG01 state not stored");
    EXPECT_EQ(TcpText("SM?VCN01~"), "SM!VC41");
    // A NotStored refusal answers GL!ER21 whatever the command.
    refusal = Refusal::NotStored("Load key failed - key not stored");
    EXPECT_EQ(SerialText("SM?KLPMORV-TEST-KMC~"), "GL!ER21");
    // A whole reply goes out as given even though the command was SM?KL.
    refusal = Refusal::WithReply("SM!KCEEPSpeed Limit exceeded - try again in 60 seconds~");
    EXPECT_EQ(TcpText("SM?KLPMORV-TEST-KMC~"), "SM!KCEEPSpeed Limit exceeded - try again in 60 seconds~");

    // LOG0 holds the later note and LOG1 the earlier, so the newest entry comes first. The
    // whole-reply refusal added no third entry.
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG0", "MESSAGE"), "Load key failed - key not stored");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG1", "MESSAGE"), "Register VKREG01 state not stored");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG2", "MESSAGE"), "NULL");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG0", "EVENTTYPE"), "51");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG1", "EVENTTYPE"), "51");
}

// This test builds its own dispatcher over a minimal table. The table's GL?RS entry uses the first
// handler of the serial table, which must answer GL!RS00.
TEST(DispatchFailure, HandlerFailureIsRefusedLoggedAndTheLinkGoesOn) {
    TestModule m;
    ASSERT_TRUE(EnsureSettingsFiles(m.ctx));
    m.panel.conditionsAccepted = true;
    const CommandHandler failing = [](ModuleContext&, const Request&) -> std::string {
        throw std::runtime_error("settings value not a number");
    };
    const CommandTable table{{"SM?QD", failing}, {"GL?RS", SerialCommandTable().front().handler}};
    RecordingSerialPort serial;
    Dispatcher dispatcher(m.ctx, serial, table, table);

    const auto serve = [&](Transport transport, const std::string& packet) {
        return dispatcher.Serve(SplitPacket(transport, packet)).bytes;
    };
    // A handler failing with another exception is refused GL!ER21, framed normally on each link.
    EXPECT_EQ(serve(Transport::Serial, FrameSerialRequest("SM?QD")), FrameSerialReply("GL!ER21"));
    EXPECT_EQ(serve(Transport::Tcp, FrameTcpRequest("SM?QD", 0, "")), FrameTcpReply("GL!ER21", 0, ""));
    EXPECT_EQ(serve(Transport::Tcp, FrameTcpRequest("GL?RS", 0, "")), FrameTcpReply("GL!RS00", 0, ""));

    // Each of the two failures wrote its own entry, with event type 51.
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG0", "EVENTTYPE"), "51");
    // The entry names the cause.
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG0", "MESSAGE"), "Command SM?QD failed: settings value not a number");
    EXPECT_EQ(ReadIniValue(m.ctx.paths.log, "LOG1", "MESSAGE"), "Command SM?QD failed: settings value not a number");
}

}  // namespace
}  // namespace zub6::test
