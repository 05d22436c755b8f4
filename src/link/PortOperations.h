// What the dispatcher needs of the serial port: the port adapter implements it.
// TCP replies do not go through here: they go back on the connection the packet came from.
#pragma once

#include <string_view>

namespace zub6 {

class SerialPortOperations {
public:
    virtual ~SerialPortOperations() = default;
    virtual void SetSerialMatcherEnabled(bool enabled) = 0;
    // Drops everything waiting in the serial input and output buffers (bytes behind the packet are lost).
    virtual void DiscardSerialBuffers() = 0;
    virtual void SendSerial(std::string_view bytes) = 0;
};

}  // namespace zub6
