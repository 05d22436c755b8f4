// The settings file text: parsing, look-ups and in-place edits of arbitrary file contents.
//
// Input: file contents, then "\0"-separated section, key and value to write, and a second section and key
// whose value must not change unless they name the written one.
#include <string>

#include "store/IniText.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

namespace {

// Only space and tab count as blanks, so Trimmed leaves CR, LF and every other byte in place.
bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
    return s;
}

// Case folding for 'a' to 'z' only: every other byte, including bytes above 127, compares as it
// is.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Decides whether two section or key names count as the same, so the checks below can skip the
// case where the other entry is the one written or erased; " Key " and "KEY" match, "Ke y" and
// "KEY" do not (sizes 4 and 3).
bool SameName(std::string_view a, std::string_view b) {
    a = Trimmed(a);
    b = Trimmed(b);
    // The sizes are compared after trimming, so leading and trailing blanks never decide a
    // mismatch.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zub6;
    fuzz::FuzzInput in(data, size);
    // Until returns the rest when no separator is left, so a short input still gives every field,
    // the later ones empty.
    const std::string_view contents = in.Until('\0');
    const std::string_view section = in.Until('\0'), key = in.Until('\0'), value = in.Until('\0');
    // otherKey takes everything left, so it may itself hold NUL bytes.
    const std::string_view otherSection = in.Until('\0'), otherKey = in.Rest();

    ZUB6_FUZZ_CHECK(IniText(contents).Text() == contents, "an unedited file is written back byte for byte");
    // Read from the unedited contents, so both the write and the erase below are judged against
    // the same readings.
    const auto otherBefore = FindIniValue(contents, otherSection, otherKey);
    const bool otherHadKeys = IniSectionHasKeys(contents, otherSection);

    // Set is tried only on entries the library accepts as writable; any other input goes straight
    // to the erase checks.
    if (IsWritableIniEntry(section, key, value)) {
        IniText edited(contents);
        edited.Set(section, key, value);
        const std::string after = edited.Text();
        const auto written = FindIniValue(after, section, key);
        // The read-back is compared with the trimmed value, so blanks around a written value are
        // not expected to survive.
        ZUB6_FUZZ_CHECK(written && *written == Trimmed(value), "a written value reads back");
        ZUB6_FUZZ_CHECK(IniSectionHasKeys(after, section), "a written section has keys");
        // When the other pair names the written entry, its value is meant to change, so the check
        // is skipped.
        if (!(SameName(section, otherSection) && SameName(key, otherKey)))
            ZUB6_FUZZ_CHECK(FindIniValue(after, otherSection, otherKey) == otherBefore,
                            "a write changes only its own value");
    }

    // The erase starts from the original contents, not from the edited text, so its checks use the
    // same readings as the write.
    IniText erased(contents);
    erased.EraseSection(section);
    const std::string after = erased.Text();
    ZUB6_FUZZ_CHECK(!IniSectionHasKeys(after, section) && !FindIniValue(after, section, key),
                    "an erased section is gone");
    // Skipped when both name one section, because the erase then removes the other key as well.
    if (!SameName(section, otherSection)) {
        ZUB6_FUZZ_CHECK(FindIniValue(after, otherSection, otherKey) == otherBefore,
                        "an erase keeps other sections' values");
        ZUB6_FUZZ_CHECK(IniSectionHasKeys(after, otherSection) == otherHadKeys, "an erase keeps other sections");
    }
    return 0;
}
