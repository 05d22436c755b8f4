#include <gtest/gtest.h>

#include "core/Request.h"

namespace zub6 {
namespace {

TEST(FieldCursor, ReadsFieldsSeparatedByTildeAndTypeLetter) {
    FieldCursor cursor("SM?VCN07~N12345~H00FF~");
    EXPECT_EQ(cursor.Next(2), "07");
    EXPECT_EQ(cursor.Next(20), "12345");
    EXPECT_EQ(cursor.Next(4), "00FF");
    EXPECT_TRUE(cursor.AtEnd());
    EXPECT_EQ(cursor.Next(4), "");  // past the end: empty, no read beyond the text
}

TEST(FieldCursor, CutsAtMaximumAndResumesTwoAfterTheCut) {
    FieldCursor cursor("SM?XXN123456~N9~");
    EXPECT_EQ(cursor.Next(3), "123");
    EXPECT_EQ(cursor.Next(10), "6");  // "45" skipped: the next value starts two after the cut
    EXPECT_EQ(cursor.Next(10), "9");
}

TEST(FieldCursor, ValueWithoutTildeRunsToTheEnd) {
    FieldCursor cursor("SM?QLN12");
    EXPECT_EQ(cursor.Next(3), "12");
    FieldCursor shortText("SM?");
    EXPECT_EQ(shortText.Next(3), "");
}

}  // namespace
}  // namespace zub6
