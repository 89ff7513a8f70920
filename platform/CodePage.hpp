#pragma once
// Text in the Windows code pages, for the packer: a translation block is
// 8-bit text in the code page of the systems it is written for.

#include <cstdint>
#include <string>

namespace voksfx {

// The bytes of one Unicode character in the Windows code page codePage
// (1252, 1251, 932, ...) into out, and their count: 0 when the code page has
// no such character, -1 when the code page is not known here.
int CharInCodePage(unsigned codePage, uint32_t codePoint, char out[4]);

// Converts UTF-8 text into the code page. False, with the reason in problem
// (the character the code page lacks, a byte that is no UTF-8, an unknown
// code page), when the text cannot be carried whole; out is then partial.
bool Utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string& out,
                    std::string& problem);

}  // namespace voksfx
