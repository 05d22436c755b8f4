// What the dispatcher needs of the serial port while it serves a packet from it: the port adapter
// implements it. The reply does not go through here: the dispatcher returns it, and the port driver
// writes it and switches the serial matcher on again.
#pragma once

namespace zub6 {

class SerialPortOperations {
public:
    virtual ~SerialPortOperations() = default;
    virtual void SetSerialMatcherEnabled(bool enabled) = 0;
    // Drops everything waiting in the serial input and output buffers (bytes behind the packet are lost).
    virtual void DiscardSerialBuffers() = 0;
};

}  // namespace zub6
