// Reads a fuzz input piece by piece; past its end every read is empty or zero, never out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zub6::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    bool Empty() const { return rest_.empty(); }
    std::uint8_t Byte() {
        if (rest_.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }
    // Up to n bytes.
    std::string_view Take(std::size_t n) {
        const std::string_view out = rest_.substr(0, n);
        rest_.remove_prefix(out.size());
        return out;
    }
    // Everything up to the separator (which is consumed), or the rest when there is none.
    std::string_view Until(char separator) {
        const std::size_t at = rest_.find(separator);
        const std::string_view out = rest_.substr(0, at);
        rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
        return out;
    }
    std::string_view Rest() { return Take(rest_.size()); }

private:
    std::string_view rest_;
};

}  // namespace zub6::fuzz
