// A dispatcher over a module in a fresh temporary directory with the factory settings files, a
// serial port that records what the dispatcher asks of it, and helpers that frame, send and collect.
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

// Every call in order, as "matcher off", "matcher on", "discard" or "send:<bytes>".
class RecordingSerialPort final : public SerialPortOperations {
public:
    void SetSerialMatcherEnabled(bool enabled) override { calls.push_back(enabled ? "matcher on" : "matcher off"); }
    void DiscardSerialBuffers() override { calls.push_back("discard"); }
    void SendSerial(std::string_view bytes) override { calls.push_back("send:" + std::string(bytes)); }
    std::vector<std::string> calls;
};

class LinkFixture : public ::testing::Test {
protected:
    LinkFixture() {
        EXPECT_TRUE(EnsureSettingsFiles(m.ctx));
        m.panel.conditionsAccepted = true;
    }

    // Sends a serial packet as delivered (through CR); returns the bytes sent back.
    std::string SerialPacket(std::string_view packet) {
        serial.calls.clear();
        dispatcher.ServeSerialPacket(packet);
        std::string sent;
        sends = 0;
        for (const auto& call : serial.calls)
            if (call.rfind("send:", 0) == 0) sent += call.substr(5), ++sends;
        return sent;
    }
    std::string Serial(std::string_view text) { return SerialPacket(FrameSerialRequest(text)); }

    // Sends a TCP packet as delivered (marker through CR); returns the bytes sent back.
    std::string TcpPacket(std::string_view packet) {
        std::string sent;
        sends = 0;
        dispatcher.ServeTcpPacket(packet, [&](std::string_view bytes) { sent += bytes, ++sends; });
        return sent;
    }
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
    int sends = 0;  // sends of the last packet
    Dispatcher dispatcher{m.ctx, serial};
};

}  // namespace zub6::test
