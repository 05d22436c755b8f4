// A dispatcher over a module in a fresh temporary directory with the factory settings files, a
// serial port that records what the dispatcher asks of it, and helpers that frame, serve and collect.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "link/Dispatcher.h"
#include "link/Framing.h"
#include "store/FactoryDefaults.h"
#include "support/TestModule.h"

namespace zub6::test {

// Every call in order, as "matcher off" or "discard".
class RecordingSerialPort final : public SerialPortOperations {
public:
    void SetSerialMatcherEnabled(bool enabled) override { calls.push_back(enabled ? "matcher on" : "matcher off"); }
    void DiscardSerialBuffers() override { calls.push_back("discard"); }
    std::vector<std::string> calls;
};

class LinkFixture : public ::testing::Test {
protected:
    LinkFixture() {
        EXPECT_TRUE(EnsureSettingsFiles(m.ctx));
        m.panel.conditionsAccepted = true;
    }

    // Serves a packet as the port driver does (the reply is shown once written); the reply in `last`.
    const Reply& Exchange(Transport transport, std::string_view packet) {
        last = dispatcher.Serve(SplitPacket(transport, packet));
        dispatcher.ShowReply(last);
        return last;
    }

    // Sends a serial packet as delivered (through CR); returns the reply's bytes.
    std::string SerialPacket(std::string_view packet) {
        serial.calls.clear();
        return Exchange(Transport::Serial, packet).bytes;
    }
    std::string Serial(std::string_view text) { return SerialPacket(FrameSerialRequest(text)); }

    // Sends a TCP packet as delivered (marker through CR); returns the reply's bytes.
    std::string TcpPacket(std::string_view packet) { return Exchange(Transport::Tcp, packet).bytes; }
    std::string Tcp(std::string_view text, int mode = 0, std::string_view tag = "") {
        return TcpPacket(FrameTcpRequest(text, mode, tag));
    }
    // The reply text of text + check value + CR; "<bad frame>" when the frame does not hold.
    static std::string SerialReplyText(const std::string& bytes) {
        if (bytes.size() < 5 || bytes.back() != '\r') return "<bad frame>";
        const std::string text = bytes.substr(0, bytes.size() - 5);
        return FrameSerialReply(text) == bytes ? text : "<bad frame>";
    }
    // The reply text of a framed TCP reply of the given mode; "<bad frame>" when the frame does not hold.
    static std::string TcpReplyText(const std::string& bytes, int mode = 0, std::string_view tag = "") {
        const std::size_t header = mode == 1 ? 12 : 8;
        if (bytes.size() < header + 5) return "<bad frame>";
        const std::string text = bytes.substr(header, bytes.size() - header - 5);
        return FrameTcpReply(text, mode, tag) == bytes ? text : "<bad frame>";
    }

    TestModule m;
    RecordingSerialPort serial;
    Dispatcher dispatcher{m.ctx, serial};
    Reply last;  // the reply to the last packet
};

}  // namespace zub6::test
