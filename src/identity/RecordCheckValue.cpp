// CRC-16/MODBUS, bit by bit: the texts are a few hundred characters at most.
#include "identity/RecordCheckValue.h"

#include <cstdio>

namespace zub6 {

std::uint16_t RecordCrc(std::string_view text) {
    std::uint16_t crc = 0xFFFF;
    for (const char c : text) {
        crc = static_cast<std::uint16_t>(crc ^ static_cast<std::uint8_t>(c));
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                                  : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

std::string RecordCheckValue(std::string_view text) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(RecordCrc(text)));
    return digits;
}

}  // namespace zub6
