// The file descriptors the module's connections may take, one budget for every listener (the POS port
// and the control plane): the process's file limit (ulimit -n) less the descriptors open when counted,
// less kReservedDescriptors kept for the settings files, the serial port and the module's own needs.
// A listener takes a place for each connection it keeps and gives it back when the connection closes;
// a connection that finds no place is closed at once, so the module never runs out of descriptors.
#pragma once

namespace zub6 {

// Descriptors kept free beside all connections: settings files (a reset stages four at once), the
// serial port, the listeners and the event loop's own.
inline constexpr int kReservedDescriptors = 16;

class DescriptorBudget {
public:
    // Counts the room again from the file limit and the descriptors open now (the connections held are
    // among them). Called when a listener starts, so that its own descriptors are counted.
    void Count();
    // A place for one more connection: taken and true, or false when the file limit leaves none.
    [[nodiscard]] bool Take();
    void Give();
    // Connections the file limit leaves room for, those held included; -1 when there is no telling.
    int Room() const { return room_; }
    int Held() const { return held_; }

private:
    int room_ = -1;
    int held_ = 0;
};

}  // namespace zub6
