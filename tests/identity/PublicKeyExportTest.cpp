// The text of an exported record file.
#include <gtest/gtest.h>

#include "identity/PublicKeyExport.h"

namespace zub6 {
namespace {

// ExportFileText ends any non-empty text with exactly one newline and turns CRLF into LF; empty
// text stays empty, and a text already ending in a newline gets no second one.
TEST(PublicKeyExport, FileHoldsTheBoxLines) {
    const struct {
        std::string box;
        std::string file;
    } cases[] = {
        {"", ""},
        {"PK.ECDH.1|a|b|", "PK.ECDH.1|a|b|\n"},
        {"--STS:PK.ECDSA.1 BEGINS--\nrec\n--STS:PK.ECDSA.1 ENDS--",
         "--STS:PK.ECDSA.1 BEGINS--\nrec\n--STS:PK.ECDSA.1 ENDS--\n"},
        {"rec\r\n#ABC\r\n", "rec\n#ABC\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExportFileText(c.box), c.file) << c.box;
}

}  // namespace
}  // namespace zub6
