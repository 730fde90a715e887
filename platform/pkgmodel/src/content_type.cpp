// Media-type syntax (RFC 7231, 3.1.1.1): type "/" subtype *( OWS ";" OWS name "=" value ).
#include "pkgmodel/content_type.hpp"

#include "libqri18n/utf.hpp"
#include "pkgmodel/messages.hpp"
#include "pkgmodel/part_name.hpp"

namespace opc {
namespace {

// Scans media-type text by hand and refuses to build a ContentType from text that does not match.
// The helpers share a position passed by reference and move it past what they accept, so
// isMediaType can chain them from left to right.
bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Reads a token at text[i]; false when there is none.
bool token(std::string_view text, std::size_t& i) {
  const std::size_t start = i;
  while (i < text.size() && isTokenChar(text[i])) ++i;
  return i > start;
}

void skipSpace(std::string_view text, std::size_t& i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
}

bool quotedString(std::string_view text, std::size_t& i) {
  if (i >= text.size() || text[i] != '"') return false;
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Steps over the escaped character, so \" does not end the string; a backslash at the very
      // end runs out of text and fails.
      ++i;
    } else if (text[i] == '"') {
      ++i;
      return true;
    } else if (static_cast<unsigned char>(text[i]) < 0x20) {
      return false;
    }
  }
  return false;
}

bool isMediaType(std::string_view text) {
  std::size_t i = 0;
  if (!token(text, i) || i >= text.size() || text[i++] != '/' || !token(text, i)) return false;
  for (;;) {
    skipSpace(text, i);
    // Trailing blanks pass, but "text/xml;" fails because a parameter name must follow.
    if (i == text.size()) return true;
    if (text[i++] != ';') return false;
    skipSpace(text, i);
    if (!token(text, i) || i >= text.size() || text[i++] != '=') return false;
    // A failed token leaves `i` unmoved, so quotedString starts at the same character.
    if (!token(text, i) && !quotedString(text, i)) return false;
  }
}

}  // namespace

ContentType::ContentType(std::u16string_view text) : ContentType(std::string_view(qri18n::toUtf8(text))) {}

ContentType::ContentType(std::string_view text) : text_(text) {
  if (!isMediaType(text_)) raiseInvalidContentType(text_);
}

// Compares the whole text, so "a/b;c=d" and "a/b; c=d" differ.
bool operator==(const ContentType& a, const ContentType& b) { return equalsIgnoringAsciiCase(a.text_, b.text_); }

}  // namespace opc
