// UTF-8 <-> UTF-16 conversion.
#include "libqri18n/utf.hpp"

#include <cstdint>
#include <type_traits>

namespace qri18n {
namespace {

// Converts between UTF-8 and UTF-16 in two ways built on the same helpers. toUtf8 and toUtf16
// replace ill-formed input with U+FFFD, while fromNative and toNative carry stray bytes through as
// lone surrogates so that a file name survives the round trip. All four copy pure ASCII unit by
// unit before trying anything else. decodeUtf8 reports failure as U+FFFD, so callers that must
// tell this from a genuine U+FFFD compare the bytes consumed with EF BF BD.
constexpr char32_t kReplacement = 0xFFFD;

// Does not check for surrogates or values above 0x10FFFF; callers deal with those first. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // U+1F600 leaves 0xF600 here: the upper bits 0x3D give D83D and the low ten bits 0x200 give
    // DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Decodes one UTF-8 sequence at text[i], advancing i; malformed input yields U+FFFD.
char32_t decodeUtf8(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    // The byte that breaks the sequence is not consumed, so the next call decodes it afresh: C3 41
    // gives U+FFFD and then A.
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  // The minimum refuses overlong forms: C0 80 decodes to 0, below 0x80. By now the whole sequence
  // is consumed, so it yields a single U+FFFD.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  return cp;
}

// The length of text's leading run of ASCII units, which every conversion here keeps as they are.
template <typename Unit>
std::size_t asciiPrefix(std::basic_string_view<Unit> text) {
  // The scan compares units as unsigned; where char is signed, bytes from 0x80 up would be
  // negative and pass for ASCII.
  std::size_t i = 0;
  while (i < text.size() && static_cast<std::make_unsigned_t<Unit>>(text[i]) < 0x80) ++i;
  return i;
}

// The ASCII text widened or narrowed unit by unit.
template <typename To, typename From>
std::basic_string<To> copyAscii(std::basic_string_view<From> text) {
  std::basic_string<To> out(text.size(), To{});
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<To>(text[i]);
  return out;
}

}  // namespace

std::string toUtf8(std::u16string_view text) {
  if (asciiPrefix(text) == text.size()) return copyAscii<char>(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra increment then skips
      // the low half.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      unit = kReplacement;
    }
    appendUtf8(out, unit);
  }
  return out;
}

bool isWellFormedUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    // U+FFFD itself is well-formed; only a replacement made for a bad sequence is not.
    if (decodeUtf8(text, i) == kReplacement && text.substr(start, i - start) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

bool isWellFormedUtf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // A low surrogate seen here has no partner, because the branch below steps over both halves of
    // a valid pair.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

std::u16string toUtf16(std::string_view text) {
  if (asciiPrefix(text) == text.size()) return copyAscii<char16_t>(text);
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) appendUtf16(out, decodeUtf8(text, i));
  return out;
}

std::u16string fromNative(std::string_view bytes) {
  if (asciiPrefix(bytes) == bytes.size()) return copyAscii<char16_t>(bytes);
  std::u16string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t start = i;
    const char32_t cp = decodeUtf8(bytes, i);
    if (cp == kReplacement && bytes.substr(start, i - start) != "\xEF\xBF\xBD") {
      // Escape only the first byte: the ones after it may begin a well-formed sequence.
      out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[start]));
      // Going back gives each stray byte its own escape: E2 82 41 becomes DCE2, DC82 and A.
      i = start + 1;
    } else {
      appendUtf16(out, cp);
    }
  }
  return out;
}

std::optional<std::string> toNative(std::u16string_view text) {
  if (asciiPrefix(text) == text.size()) return copyAscii<char>(text);
  std::string out;
  out.reserve(text.size());
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      out += static_cast<char>(unit - 0xDC00);
      // Makes the read-back check below run: DCC3 DCA9 gives the bytes C3 A9, which read back as
      // U+00E9, so that text is refused.
      escaped = true;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      return std::nullopt;
    } else {
      appendUtf8(out, unit);
    }
  }
  // Escaped bytes that happen to form UTF-8 would name the file the decoded text names.
  if (escaped && fromNative(out) != text) return std::nullopt;
  return out;
}

}  // namespace qri18n
