// UTF-8, the form in which the program holds names and text on the systems
// whose names are Unicode (POSIX systems, Windows): one decoder, for the
// Windows layer's conversion to UTF-16, for what a name may show as it is
// (platform/utf8.cpp), and for the judgement of a text's coding in a tags
// file.
#pragma once

#include <cstddef>

namespace pageidx {

// What utf8_decode gives for bytes that are no UTF-8 sequence.
inline constexpr char32_t NOT_UTF8 = 0xFFFFFFFF;

// The character that the bytes at `text` (`count` of them, at least one)
// begin with, and in `length` how many bytes it takes. Bytes that are no
// sequence give NOT_UTF8, with `length` the bytes that belong to the broken
// sequence (at least one): the next call starts at the first byte that may
// begin a new one. Overlong forms and values past U+10FFFF are broken. A
// UTF-16 surrogate (ED A0 80 to ED BF BF) is decoded to its value: Windows
// lets a name hold one that is not one of a pair, and such a name must be
// given back to it unchanged; whoever shows text turns them away.
char32_t utf8_decode(const unsigned char *text, std::size_t count,
                     std::size_t &length);

// Whether `value` is a UTF-16 surrogate, half of a pair: no character.
inline constexpr bool is_surrogate(char32_t value) {
  return value >= 0xD800 && value <= 0xDFFF;
}

} // namespace pageidx
