// The two ways a POS reaches the module: the serial line (TSM2xx) or TCP (TSM500).
#pragma once

namespace zub6 {

enum class Transport { Serial, Tcp };

}  // namespace zub6
