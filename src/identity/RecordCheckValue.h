// The check value of identity strings and public-key records: CRC-16/MODBUS (reflected polynomial
// 0xA001, start 0xFFFF, no final XOR) over the 8-bit characters, as four upper-case hex digits.
// Not the message check value of the host link, which starts from 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zub6 {

[[nodiscard]] std::uint16_t RecordCrc(std::string_view text);
[[nodiscard]] std::string RecordCheckValue(std::string_view text);  // "123456789" gives "4B37"

}  // namespace zub6
