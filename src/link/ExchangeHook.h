// The one seam around dispatch through which a test bench watches and steers the POS exchanges: the
// port driver asks it before a packet is dispatched (a rule may take the command's place) and after, with
// the dispatcher's reply (a rule may change how it is delivered), and tells it when the delivery has
// happened. A driver without a hook dispatches and writes the reply as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Request.h"
#include "link/Framing.h"
#include "link/Pacing.h"

namespace zub6 {

// Where a packet came from.
struct ExchangeOrigin {
    Transport transport = Transport::Tcp;
    std::uint64_t connection = 0;  // TCP: the connection's number since start (from 1); serial: 0
    std::string_view peer;         // TCP: "address:port"; serial: the device (valid during the call)
};

// What reaches the POS for one packet.
struct Delivery {
    enum class Kind {
        Send,     // the bytes
        Nothing,  // no reply; the connection stays
        Close,    // the bytes (possibly none), then the TCP connection is closed (serial: just the bytes)
        Reset,    // the TCP connection aborted with a reset, nothing sent (serial: nothing sent)
    };
    Kind kind = Kind::Send;
    std::string bytes;
    // The delivery waits this long; other connections are served meanwhile, later packets of the same
    // connection wait behind it.
    int delayMs = 0;
    // After the delay, the bytes go in pieces over time; later packets of the connection wait meanwhile.
    Pacing pacing{};
};

class ExchangeHook {
public:
    virtual ~ExchangeHook() = default;

    struct Start {
        std::uint64_t exchange = 0;           // names the exchange in the calls below
        std::optional<Delivery> replacement;  // set: the command is not run, this is delivered instead
    };
    // A packet is about to be dispatched (split once, as the dispatcher will serve it).
    virtual Start Before(const ExchangeOrigin& origin, const Packet& packet) = 0;
    // The command ran and the dispatcher returned this reply.
    virtual Delivery After(std::uint64_t exchange, const Reply& reply) = 0;
    // The delivery was carried out; reached false when the connection was gone before it, or closed while
    // a delayed delivery waited (then it is told at the close, and nothing is sent).
    virtual void Delivered(std::uint64_t exchange, bool reached) = 0;
    // A paced delivery whose connection closed after `sent` of its bytes had gone out (some, not all).
    virtual void DeliveredPart(std::uint64_t exchange, std::size_t sent) {
        static_cast<void>(sent);
        Delivered(exchange, false);
    }
};

}  // namespace zub6
