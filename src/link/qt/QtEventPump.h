// The echo delay's wait: a nested event loop ended by a one-shot timer, so that window and port events
// go on meanwhile.
#pragma once

#include "core/EventPump.h"

namespace zub6 {

class QtEventPump final : public EventPump {
public:
    void Wait(int milliseconds) override;
};

}  // namespace zub6
