# cmake -DINPUT=FILE -DOUTPUT=SOURCE -DFUNCTION=NAME -DHEADER=PATH -P EmbedFile.cmake
# Writes a C++ source whose function zub6::control::NAME() returns the file's bytes, so that a document kept
# in the source tree (docs/openapi.json) is compiled into the program and served as it is in the tree.
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Made from ${INPUT} by cmake/EmbedFile.cmake at build time; edit that file, not this one.
#include \"${HEADER}\"

namespace zub6::control {
namespace {
const unsigned char kBytes[${size} + 1] = {
    ${bytes}0};
}  // namespace

std::string_view ${FUNCTION}() { return {reinterpret_cast<const char*>(kBytes), ${size}}; }

}  // namespace zub6::control
")
