// UTF-8 <-> UTF-16 conversion used wherever host text (UTF-16) meets the platform's narrow strings.
#pragma once

#include <string>
#include <string_view>

namespace qri18n {

// Ill-formed input (stray surrogates, bad UTF-8 sequences) becomes U+FFFD rather than failing:
// text reaching these functions is for display or for file names the platform already accepted.
std::string toUtf8(std::u16string_view text);
std::u16string toUtf16(std::string_view text);

// Whether the text is well-formed, so that converting it loses nothing: where it names a file or
// is to be stored, ill-formed text is refused rather than changed.
bool isWellFormedUtf8(std::string_view text);
bool isWellFormedUtf16(std::u16string_view text);

}  // namespace qri18n
