// The field splitter's quirks that the record formats rely on, and the item list encoding.
#include <gtest/gtest.h>

#include "kmc/FieldSplitter.h"
#include "kmc/ItemList.h"

namespace zub6 {
namespace {

struct SplitCase {
    const char* name;
    // Test names and failure messages show the case's name, not its bytes.
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
    bool skipType;
    char separator;
    std::size_t n;
    std::string text;
    std::size_t count;
    std::vector<std::string> slots;  // the first slots; every further one must be empty
};

class SplitFieldsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitFieldsTest, CountsAndSlots) {
    const SplitCase& c = GetParam();
    const ParseRecord r = SplitFields(c.skipType, c.separator, c.n, c.text);
    EXPECT_EQ(r.count, c.count);
    for (std::size_t k = 0; k < c.n + 2; ++k) EXPECT_EQ(r[k], k < c.slots.size() ? c.slots[k] : "") << "slot " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Quirks, SplitFieldsTest,
    ::testing::Values(
        // The record type before the first "|" is skipped; the trailing check value loses a character.
        SplitCase{"RecordWithCheckValue", true, '|', 7, "PK.ECDH.1|ID|Q|EXP|SIG|CV", 4, {"ID", "Q", "EXP", "SIG", "C"}},
        SplitCase{"LastFieldOfOneCharacterIsLost", false, '|', 5, "a|b|c", 2, {"a", "b", ""}},
        SplitCase{"LastFieldLosesLastCharacter", false, '|', 5, "a|bc", 1, {"a", "b"}},
        // A separator as the last character ends the scan at the end: that field is not counted.
        SplitCase{"TrailingSeparatorNotCounted", false, '|', 5, "a|b|", 1, {"a", "b"}},
        SplitCase{"NoBarToSkip", true, '|', 7, "no bars here", 0, {}}, SplitCase{"EmptyText", false, ':', 5, "", 0, {}},
        SplitCase{"StopsAtN", false, '|', 2, "a|b|c|d|", 2, {"a", "b"}},
        // Skipping always looks for "|", even when splitting on ":".
        SplitCase{"SkipLooksForBarWhateverTheSeparator",
                  true,
                  ':',
                  10,
                  "REQ|SMID.1:M:06:T:FP:CV|KMCID.1:s:NAME:T:F:C|X",
                  10,
                  {"SMID.1", "M", "06", "T", "FP", "CV|KMCID.1", "s", "NAME", "T", "F"}},
        // Fields a short record does not have read as empty, never as those of an earlier split.
        SplitCase{"MissingFieldsAreEmpty", true, '|', 7, "PK.ECDH.1|ID|", 0, {"ID"}},
        SplitCase{"EmptyFieldsBetweenSeparators", false, '|', 5, "||x|", 2, {"", "", "x"}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(SplitFieldsTest, EarlierSplitLeavesNothingBehind) {
    (void)SplitFields(true, '|', 7, "T|one|two|three|four|");
    const ParseRecord r = SplitFields(true, '|', 7, "T|only|");
    EXPECT_EQ(r[1], "");
    EXPECT_EQ(r[2], "");
}

TEST(ItemListTest, CountByteThenLengthPrefixedItems) {
    const auto list = ItemList({"AB", Bytes{0x01, 0x02}, ""});
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, (Bytes{0x03, 0x02, 'A', 'B', 0x02, 0x01, 0x02, 0x00}));
}

TEST(ItemListTest, ItemsLongerThanALengthByteAreRefused) {
    const auto longest = ItemList({std::string(255, 'x')});
    ASSERT_TRUE(longest.has_value());
    EXPECT_EQ((*longest)[1], 0xFF);
    EXPECT_EQ(longest->size(), 257u);
    EXPECT_FALSE(ItemList({"a", std::string(256, 'x')}).has_value());
    EXPECT_FALSE(ItemList(std::vector<Item>(256, Item("a"))).has_value());
}

}  // namespace
}  // namespace zub6
