// Part names: the grammar of a package's part names and their equivalence.
#include "pkgmodel/part_name.hpp"

#include "libqri18n/utf.hpp"
#include "pkgmodel/messages.hpp"

namespace opc {
namespace {

// Decides whether text is a legal part name and derives the key under which equivalent names meet.
// A UTF-16 name is checked for unpaired surrogates and percent-encoded, then takes the same path
// as a URI: partNameProblem must find nothing before the name and its key are stored. The URI
// keeps its spelling, while comparisons and lookups go by the key.
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that isHex accepted. Setting bit 0x20 lowers a letter, so 'F' gives 'f' -
// 'a' + 10 = 15.
int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
bool isSegmentChar(char c) {
  // pchar of RFC 3986 without pct-encoded: unreserved, sub-delims, ":" and "@".
  return isUnreserved(static_cast<unsigned char>(c)) ||
         std::string_view("!$&'()*+,;=:@").find(c) != std::string_view::npos;
}

std::string percentEncodeNonAscii(std::u16string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t u = name[i];
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    const bool low = u >= 0xDC00 && u <= 0xDFFF;
    // A low surrogate met here is unpaired, since the loop steps over the second half of each
    // valid pair.
    if (low || (high && (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF))) {
      raiseInvalidPartName(qri18n::toUtf8(name), "it holds an unpaired surrogate code unit");
    }
    if (high) ++i;
  }
  return encodeIri(qri18n::toUtf8(name));
}

}  // namespace

// Brings raw and percent-encoded spellings together: the bytes C3 A9 and the text "%C3%A9" both
// become "%c3%a9". Only ASCII letters are folded, so names differing in the case of other letters
// stay distinct.
std::string equivalenceKey(std::string_view name) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 0xF];
    } else {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Returns the reason the name is refused, or an empty string when it is valid.
std::string partNameProblem(std::string_view text) {
  if (text.empty()) return "it is empty";
  if (text[0] != '/') return "it does not start with \"/\"";
  if (text.back() == '/') return "it ends with \"/\"";
  std::size_t start = 1;
  // After the last segment `start` is size + 1, which ends the loop.
  while (start <= text.size()) {
    auto end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const auto segment = text.substr(start, end - start);
    if (segment.empty()) return "it has an empty segment";
    // This also refuses "." and "..", so a part name cannot climb out of its folder.
    if (segment.back() == '.') return "a segment ends with \".\"";
    for (std::size_t i = 0; i < segment.size(); ++i) {
      const char c = segment[i];
      if (c == '%') {
        // Both digits must lie within the segment: in "a%4" the "%" is at 1 and 1 + 2 reaches the
        // size 3, so it is incomplete.
        if (i + 2 >= segment.size() || !isHex(segment[i + 1]) || !isHex(segment[i + 2])) {
          return "it holds an incomplete percent-encoding";
        }
        const auto value = static_cast<unsigned char>(hexValue(segment[i + 1]) * 16 + hexValue(segment[i + 2]));
        // "%2F" gives 2 * 16 + 15 = 47, the code of "/"; decoded later, it would split the
        // segment.
        if (value == '/' || value == '\\') return "it holds a percent-encoded \"/\" or \"\\\"";
        // Otherwise one name would have two keys: "/%41" would stay "/%41" while "/A" becomes
        // "/a".
        if (isUnreserved(value)) return "it percent-encodes a character that needs no encoding";
        i += 2;
      } else if (!isSegmentChar(c)) {
        return std::string("it holds the character '") + c + "', which part names do not allow";
      }
    }
    start = end + 1;
  }
  return {};
}

PartName::PartName(const Uri& uri) {
  if (auto problem = partNameProblem(uri.str()); !problem.empty()) raiseInvalidPartName(uri.str(), problem);
  uri_ = uri;
  key_ = equivalenceKey(uri_.str());
}

PartName::PartName(std::u16string_view name) : PartName(Uri(percentEncodeNonAscii(name))) {}

std::string PartName::extension() const {
  const auto& s = uri_.str();
  const auto slash = s.rfind('/');
  const auto dot = s.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/c" has no extension, while
  // "/_rels/.rels" has "rels".
  return dot == std::string::npos || dot < slash ? std::string() : s.substr(dot + 1);
}

// Works on the key, so case does not matter. The folder must be exactly "_rels": "/a_rels/x.rels"
// does not qualify.
bool PartName::isRelationshipsPartName() const {
  const auto slash = key_.rfind('/');
  const auto folder = std::string_view(key_).substr(0, slash);
  return key_.ends_with(".rels") && (folder == "/_rels" || folder.ends_with("/_rels"));
}

// Turns "/word/document.xml" into "/word/_rels/document.xml.rels". The constructor checks the
// result again.
PartName PartName::relationshipsPartName() const {
  const auto& s = uri_.str();
  const auto slash = s.rfind('/');
  return PartName(Uri(s.substr(0, slash) + "/_rels/" + s.substr(slash + 1) + ".rels"));
}

PartName packageRelationshipsPartName() { return PartName(Uri("/_rels/.rels")); }

}  // namespace opc
