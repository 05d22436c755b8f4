// The field splitter of the KMC records with any separator, slot count and text.
//
// Input: a byte whose low bit asks to skip the record type, the separator byte, the slot count byte, then
// the text.
#include "kmc/FieldSplitter.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zub6;
    fuzz::FuzzInput in(data, size);
    const bool skipType = in.Byte() & 1;
    const char separator = static_cast<char>(in.Byte());
    const std::size_t n = in.Byte();
    const std::string_view text = in.Rest();

    const ParseRecord record = SplitFields(skipType, separator, n, text);
    ZUB6_FUZZ_CHECK(record.slots.size() == std::min<std::size_t>(n, 50), "one slot per field asked for, at most 50");
    ZUB6_FUZZ_CHECK(record.count <= record.slots.size(), "no more fields counted than slots");
    std::size_t total = 0;
    for (const std::string& slot : record.slots) {
        ZUB6_FUZZ_CHECK(slot.find(separator) == std::string::npos, "a field never holds its separator");
        ZUB6_FUZZ_CHECK(text.find(slot) != std::string_view::npos, "a field is a piece of the text");
        total += slot.size();
    }
    ZUB6_FUZZ_CHECK(total <= text.size(), "the fields never hold more than the text");
    ZUB6_FUZZ_CHECK(record[n + 50].empty(), "a slot beyond the split reads empty");
    return 0;
}
