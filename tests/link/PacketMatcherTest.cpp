/*
 * Drives PacketMatcher, which takes raw link bytes with a millisecond timestamp per Feed and
 * returns each packet completed, from its start through the ending CR. Bytes before a recognisable
 * start are discarded, and a partial packet is kept across feeds until it completes, times out,
 * outgrows kMaxPacketBytes, or is cleared by Reset or by switching the matcher off. Serial and TCP
 * settings differ in how a start is found and in their time-outs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/Framing.h"
#include "link/PacketMatcher.h"

namespace zub6 {
namespace {

using namespace std::string_literals;
using Packets = std::vector<std::string>;

// Matchers are constructed switched off, so every test that expects packets enables one first.
PacketMatcher Enabled(MatcherSettings settings) {
    PacketMatcher matcher(std::move(settings));
    matcher.SetEnabled(true);
    return matcher;
}

TEST(PacketMatcher, TimeOutsAreTheTickCountsInMilliseconds) {
    // Tick counts convert by truncation: 100 ticks give 5494.5 ms, kept as 5494, and 2000 ticks
    // give 109890.
    EXPECT_EQ(MatcherSettings::Serial().timeoutMs, 109890);  // 2000 / 18.2 s = 109.890 s
    EXPECT_EQ(MatcherSettings::Tcp().timeoutMs, 5494);       // 100 / 18.2 s = 5.4945 s
}

TEST(PacketMatcher, DiscardsBytesBeforeTheStart) {
    const std::string serialGood = "SM?QD1234\r";
    const std::string tcpGood = FrameTcpRequest("GL?RS", 0, "");
    // Serial cases drop leading junk, a "?" in the wrong place and stray CRs; TCP cases drop a
    // length prefix, false marker starts and a whole serial frame until the full marker begins the
    // packet.
    const struct {
        bool tcp;
        std::string bytes;
        std::string packet;
    } cases[] = {
        {false, "zz\x01" + serialGood, serialGood},
        {false, "q?" + serialGood, serialGood},  // a "?" too early to be the third character
        {false, "\r\r" + serialGood, serialGood},
        {true, "\x00\x10"s + tcpGood, tcpGood},  // a length prefix in front of the marker
        {true, "\xED\xF1\xED\xED\xF1"s + tcpGood.substr(2), "\xED\xF1"s + tcpGood.substr(2)},
        {true, "GL?RSCEEF\r" + tcpGood, tcpGood},  // serial framing on TCP is garbage
    };
    for (const auto& c : cases) {
        auto matcher = Enabled(c.tcp ? MatcherSettings::Tcp() : MatcherSettings::Serial());
        EXPECT_EQ(matcher.Feed(c.bytes, 0), Packets{c.packet}) << c.bytes;
    }
}

TEST(PacketMatcher, CarriageReturnInsideTheTcpStartPositionsDoesNotEndThePacket) {
    // Mode 1 with a tag full of CRs: the first CR after the eleven start positions ends the packet.
    const std::string packet = FrameTcpRequest("GL?RS", 1, "\r\r\r\r");
    // The tag's four CRs lie inside the header and are not taken as the end.
    auto matcher = Enabled(MatcherSettings::Tcp());
    EXPECT_EQ(matcher.Feed(packet, 0), Packets{packet});
    // Here the mode byte itself is a CR, 13, and the following four are CRs too; the matcher still
    // returns the whole packet although its mode is neither 0 nor 1.
    const std::string mode13 = "\xED\xF1\x2B\r\r\r\r\r"s + "GL?RSCEEF\r";
    EXPECT_EQ(matcher.Feed(mode13, 0), Packets{mode13});
}

TEST(PacketMatcher, CollectsAPacketSplitOverManyFeeds) {
    const std::string packet = FrameTcpRequest("SM?QLN12~", 1, "ABCD");
    auto matcher = Enabled(MatcherSettings::Tcp());
    Packets seen;
    // One byte per feed, 100 ms apart: the 24-byte packet ends at 2300 ms, inside the TCP
    // time-out.
    for (std::size_t i = 0; i < packet.size(); ++i) {
        for (auto& p : matcher.Feed(packet.substr(i, 1), static_cast<std::int64_t>(i) * 100)) seen.push_back(p);
    }
    EXPECT_EQ(seen, Packets{packet});
}

TEST(PacketMatcher, ReturnsEveryPacketOfOneFeedInOrder) {
    const std::string a = FrameTcpRequest("GL?RS", 0, ""), b = FrameTcpRequest("SM?QD", 1, "WXYZ");
    auto tcp = Enabled(MatcherSettings::Tcp());
    // The "noise" between packets is discarded, and the first seven bytes of a third copy stay
    // buffered for the next feed.
    EXPECT_EQ(tcp.Feed(a + "noise" + b + a.substr(0, 7), 0), (Packets{a, b}));
    EXPECT_EQ(tcp.Feed(a.substr(7), 1), Packets{a});  // the partial tail completes later

    auto serial = Enabled(MatcherSettings::Serial());
    EXPECT_EQ(serial.Feed("GL?RSCEEF\rSM?QD1234\r", 0), (Packets{"GL?RSCEEF\r", "SM?QD1234\r"}));
}

TEST(PacketMatcher, DropsAPacketNotCompletedWithinTheTimeOut) {
    const std::string packet = FrameTcpRequest("GL?RS", 0, "");
    const struct {
        bool tcp;
        std::int64_t rest;  // arrival of the second half, the first half at 1000
        bool delivered;
    } cases[] = {
        {true, 1000 + 5494, true},
        {true, 1000 + 5495, false},
        {false, 1000 + 109890, true},
        {false, 1000 + 109891, false},
    };
    // The first eight bytes arrive at 1000; completing exactly at the time-out still delivers, one
    // millisecond later drops the partial, and either way a whole packet fed next is found.
    for (const auto& c : cases) {
        const std::string whole = c.tcp ? packet : "GL?RSCEEF\r";
        auto matcher = Enabled(c.tcp ? MatcherSettings::Tcp() : MatcherSettings::Serial());
        EXPECT_TRUE(matcher.Feed(whole.substr(0, 8), 1000).empty());
        const auto out = matcher.Feed(whole.substr(8), c.rest);
        EXPECT_EQ(out.size(), c.delivered ? 1u : 0u) << c.rest;
        // Either way the next packet is recognised afresh.
        EXPECT_EQ(matcher.Feed(whole, c.rest + 1), Packets{whole});
    }
}

TEST(PacketMatcher, DropsAPacketLongerThanTheCapAndServesTheNextOne) {
    for (const bool tcp : {false, true}) {
        const std::string good = tcp ? FrameTcpRequest("GL?RS", 0, "") : "GL?RSCEEF\r";
        const std::string head = good.substr(0, good.size() - 1);
        auto matcher = Enabled(tcp ? MatcherSettings::Tcp() : MatcherSettings::Serial());
        // Exactly at the cap it is a packet; one byte more and it is dropped, CR and all.
        const std::string atCap = head + std::string(kMaxPacketBytes - head.size() - 1, 'x') + "\r";
        // atCap totals exactly kMaxPacketBytes with its CR and is returned; over is one byte
        // longer and is dropped, CR included.
        EXPECT_EQ(matcher.Feed(atCap, 0), Packets{atCap}) << tcp;
        const std::string over = head + std::string(kMaxPacketBytes - head.size(), 'x') + "\r";
        EXPECT_TRUE(matcher.Feed(over, 0).empty()) << tcp;
        // A flood without CR, in many pieces, is never collected into one packet.
        EXPECT_TRUE(matcher.Feed(head, 0).empty());
        // After the head, 64 pieces of 1024 bytes with no CR outgrow the cap, so the buffered
        // bytes are thrown away and the CR that follows ends nothing.
        for (int i = 0; i < 64; ++i) EXPECT_TRUE(matcher.Feed(std::string(1024, 'y'), 0).empty());
        EXPECT_TRUE(matcher.Feed("\r", 0).empty()) << tcp;
        // The matcher stays usable afterwards: a fresh good packet is returned.
        EXPECT_EQ(matcher.Feed(good, 0), Packets{good}) << tcp;
    }
}

TEST(PacketMatcher, StalePartialMarkerDoesNotSpoilTheNextPacket) {
    const std::string packet = FrameTcpRequest("GL?RS", 0, "");
    auto matcher = Enabled(MatcherSettings::Tcp());
    // Only the marker and mode byte arrive; the packet 6000 ms later is past the 5494 ms time-out,
    // and the stale bytes must not be joined to it.
    EXPECT_TRUE(matcher.Feed("\xED\xF1\x2B\x00"s, 0).empty());
    EXPECT_EQ(matcher.Feed(packet, 6000), Packets{packet});
}

TEST(PacketMatcher, DisabledMatcherIgnoresBytesAndForgetsAPartialPacket) {
    auto matcher = Enabled(MatcherSettings::Serial());
    EXPECT_TRUE(matcher.Feed("GL?RS", 0).empty());
    matcher.SetEnabled(false);
    EXPECT_FALSE(matcher.Enabled());
    // While switched off, even complete packets are ignored.
    EXPECT_TRUE(matcher.Feed("CEEF\rSM?QD1234\r", 0).empty());
    matcher.SetEnabled(true);
    // Once re-enabled, the old partial is gone, so the check and CR alone have no start and yield
    // nothing.
    EXPECT_TRUE(matcher.Feed("CEEF\r", 0).empty());  // the partial "GL?RS" was forgotten
    EXPECT_EQ(matcher.Feed("SM?QD1234\r", 0), Packets{"SM?QD1234\r"});

    PacketMatcher fresh(MatcherSettings::Tcp());  // matchers start switched off
    EXPECT_TRUE(fresh.Feed(FrameTcpRequest("GL?RS", 0, ""), 0).empty());
}

TEST(PacketMatcher, ResetForgetsAPartialPacket) {
    auto matcher = Enabled(MatcherSettings::Tcp());
    const std::string packet = FrameTcpRequest("GL?RS", 0, "");
    EXPECT_TRUE(matcher.Feed(packet.substr(0, 12), 0).empty());
    // Reset drops the twelve buffered bytes; the remainder has no start and yields nothing until a
    // whole packet comes.
    matcher.Reset();
    EXPECT_TRUE(matcher.Feed(packet.substr(12), 0).empty());
    EXPECT_EQ(matcher.Feed(packet, 0), Packets{packet});
}

}  // namespace
}  // namespace zub6
