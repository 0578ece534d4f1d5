#pragma once
// The text of a file that an editor may have saved with a byte-order mark:
// read as UTF-8 whatever form the mark announces.
#include <string>
#include <string_view>

namespace qv4 {

// A UTF-8 byte-order mark is dropped; UTF-16 with its mark (little- or
// big-endian) is converted to UTF-8; bytes without a mark are taken as they
// are. False, with utf8 empty, for UTF-16 that ends in half a unit, holds a
// surrogate without its pair, or a NUL.
bool textFileAsUtf8(std::string_view bytes, std::string& utf8);

}  // namespace qv4
