/*
 * Checks the link's framing helpers against exact bytes: check values of four hex digits; serial
 * packets of text, check and CR; TCP packets that add three marker bytes, a mode byte, two zero
 * bytes and, in mode 1 only, a four-byte tag; and the pane view that brackets raw bytes as hex.
 * Splitting and framing are tested as inverses, so a packet built by FrameTcpRequest must come
 * apart into the same mode, tag and text.
 */
#include <gtest/gtest.h>

#include <string>

#include "link/CheckValue.h"
#include "link/Framing.h"
#include "link/PaneLine.h"
#include "support/KatFile.h"

namespace zub6 {
namespace {

using namespace std::string_literals;

TEST(CheckValue, KnownTexts) {
    // Each known-answer record gives a message's bytes and the check text expected for them.
    for (const auto& v : test::ReadKatFile("crc16_arc.txt")) {
        const Bytes msg = v.Bytes("Msg");
        EXPECT_EQ(FormatCheckValue(ComputeCheckValue(std::string(msg.begin(), msg.end()))), v.Text("Check")) << v.where;
    }
    // Formatting pads to four uppercase digits, so 0x0A0F keeps its leading zero.
    EXPECT_EQ(FormatCheckValue(0x0A0F), "0A0F");
}

TEST(CheckValue, ReadsFourHexDigitsOfEitherCaseOnly) {
    const struct {
        const char* digits;
        std::optional<std::uint16_t> value;
    } cases[] = {
        {"CEEF", 0xCEEF},        {"ceef", 0xCEEF},       {"0a1B", 0x0A1B},
        {"CEEG", std::nullopt},  {" EEF", std::nullopt}, {"CEE", std::nullopt},
        {"CEEF0", std::nullopt}, {"+EEF", std::nullopt}, {"", std::nullopt},
    };
    // Only exactly four hex digits parse; a space, a sign, a fifth digit or empty text all yield
    // nullopt.
    for (const auto& c : cases) {
        EXPECT_EQ(ReadCheckValue(c.digits), c.value) << c.digits;
    }
}

TEST(Framing, SplitsSerialPacketsAndRefusesShortOnes) {
    // The last five bytes, four check digits and the CR, are split off and the rest is the text.
    const auto parts = SplitSerialPacket("SM?QLN12~ABCD\r");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->text, "SM?QLN12~");
    EXPECT_EQ(parts->check, "ABCD");

    const auto shortest = SplitSerialPacket("GL?RSCEEF\r");
    ASSERT_TRUE(shortest);
    EXPECT_EQ(shortest->text, "GL?RS");
    // Text must hold at least five characters: "GL?R" plus check and CR is one short, and bare or
    // empty input fails too.
    for (const char* tooShort : {"GL?RCEEF\r", "GL?\r", "", "\r"}) {
        EXPECT_FALSE(SplitSerialPacket(tooShort)) << tooShort;
    }
}

TEST(Framing, SplitsTcpPacketsOfBothModes) {
    const std::string packet0 = FrameTcpRequest("SM?QD", 0, "");
    const auto mode0 = SplitTcpPacket(packet0);
    ASSERT_TRUE(mode0);
    EXPECT_EQ(mode0->mode, 0);
    EXPECT_EQ(mode0->tag, "");
    EXPECT_EQ(mode0->text, "SM?QD");
    EXPECT_EQ(mode0->check, FormatCheckValue(ComputeCheckValue("SM?QD")));

    // The s literal keeps the embedded NUL; the tag holds a CR and still comes back byte for byte.
    const std::string packet1 = FrameTcpRequest("SM?QD", 1, "\x01\r\x00\x04"s);
    const auto mode1 = SplitTcpPacket(packet1);
    ASSERT_TRUE(mode1);
    EXPECT_EQ(mode1->mode, 1);
    EXPECT_EQ(mode1->tag, "\x01\r\x00\x04"s);
    EXPECT_EQ(mode1->text, "SM?QD");
}

TEST(Framing, RefusesTcpPacketsWithUnknownModeOrTooShortText) {
    const std::string cases[] = {
        FrameTcpRequest("GL?RS", 2, ""),
        FrameTcpRequest("GL?RS", 0xFF, ""),
        FrameTcpRequest("GL?R", 0, ""),  // four text bytes
        FrameTcpRequest("GL?R", 1, "TAG1"),
        "\xED\xF1\x2B\x00\r"s,  // header cut short
        "\xED\xF1\x2B"s,        // no mode byte at all
        ""s,
    };
    for (const auto& packet : cases) {
        EXPECT_FALSE(SplitTcpPacket(packet)) << packet.size();
    }
    // Three bytes hold no mode byte, so the mode reads as -1.
    EXPECT_EQ(TcpPacketMode("\xED\xF1\x2B"s), -1);
}

TEST(Framing, FramesRepliesByteForByte) {
    EXPECT_EQ(FrameSerialReply("GL!RS00"), "GL!RS00B271\r");
    EXPECT_EQ(FrameBareReply("GL!ER20"), "GL!ER20A624\r");
    EXPECT_EQ(FrameSerialRequest("GL?RS"), "GL?RSCEEF\r");
    // The two-byte prefix counts what follows it: six header bytes plus seven text, four check and
    // one CR make 18, 0x12; mode 1 adds four tag bytes for 22, 0x16.
    EXPECT_EQ(FrameTcpReply("GL!RS00", 0, ""), "\x00\x12\xED\xF1\x2B\x00\x00\x00GL!RS00B271\r"s);
    EXPECT_EQ(FrameTcpReply("GL!RS00", 1, "\x01\x02\x03\x04"),
              "\x00\x16\xED\xF1\x2B\x01\x00\x00\x01\x02\x03\x04GL!RS00B271\r"s);
    EXPECT_EQ(FrameTcpRequest("GL?RS", 1, "\x01\x02\x03\x04"), "\xED\xF1\x2B\x01\x00\x00\x01\x02\x03\x04GL?RSCEEF\r"s);
}

TEST(Framing, TcpReplyLengthIsBigEndianOverLongBodies) {
    const std::string text = "GL!EC00300" + std::string(300, 'x');
    const std::string framed = FrameTcpReply(text, 0, "");
    const std::size_t following = framed.size() - 2;
    // Mode 0 adds six header bytes and five trailing bytes to the 310 text bytes, so 321 follow
    // the prefix, above 255, which forces a nonzero high byte.
    EXPECT_EQ(following, 6 + text.size() + 5);
    EXPECT_EQ(static_cast<unsigned char>(framed[0]), following >> 8);
    EXPECT_EQ(static_cast<unsigned char>(framed[1]), following & 0xFF);
}

TEST(PaneLine, BracketsHeaderAndLastByte) {
    // The given count of leading bytes and, when the flag is set, the last byte show as bracketed
    // hex; the bytes between stay as text.
    EXPECT_EQ(BracketedPaneLine("\xED\xF1\x2B\x00\x00\x00GL?RSCEEF"s, 6, false), "[ED][F1][2B][00][00][00]GL?RSCEEF");
    EXPECT_EQ(BracketedPaneLine("\x00\x12\xED\xF1\x2B\x00\x00\x00GL!RS00B271\r"s, 8, true),
              "[00][12][ED][F1][2B][00][00][00]GL!RS00B271[0D]");
    // A line shorter than the count is bracketed whole.
    EXPECT_EQ(BracketedPaneLine("ab", 6, false), "[61][62]");
    EXPECT_EQ(BracketedPaneLine("", 6, true), "");
}

}  // namespace
}  // namespace zub6
