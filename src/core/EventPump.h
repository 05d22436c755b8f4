// Lets window and port events run while a command waits (the echo delay).
#pragma once

namespace zub6 {

class EventPump {
public:
    virtual ~EventPump() = default;
    // Returns after the given time, having processed pending events meanwhile.
    virtual void Wait(int milliseconds) = 0;
};

// For code that runs without an event loop (tests, one-shot tools): records the wait and returns at once.
class InstantEventPump final : public EventPump {
public:
    void Wait(int milliseconds) override {
        lastWait = milliseconds;
        ++waits;
    }
    int lastWait = 0;
    int waits = 0;
};

}  // namespace zub6
