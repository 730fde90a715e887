// UTF-8 <-> UTF-16 conversion used wherever host text (UTF-16) meets the platform's narrow strings.
#pragma once

#include <optional>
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

// File names and command-line arguments are bytes, usually but not always UTF-8. Host text
// carries them exactly the way Python's file-system encoding does (surrogate escape): a byte
// that is not part of a well-formed UTF-8 sequence becomes the lone surrogate U+DC00 + byte
// (U+DC80 to U+DCFF), and turns back into that byte on the way out.
std::u16string fromNative(std::string_view bytes);
// The bytes `text` stands for, or nothing when it holds a lone surrogate that stands for no
// byte (outside U+DC80 to U+DCFF), or escaped bytes that would read back as other text (bytes
// that form UTF-8 after all): then no name is exactly what the text says.
std::optional<std::string> toNative(std::u16string_view text);

}  // namespace qri18n
