// Reference resolution (RFC 3986, section 5) for paths inside a package.
#include "pkgmodel/uri.hpp"

#include <vector>

namespace opc {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

std::string encodeIri(std::string_view utf8) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 0xF];
    }
  }
  return out;
}

bool hasScheme(std::string_view reference) {
  if (reference.empty() || !isAlpha(reference[0])) return false;
  for (std::size_t i = 1; i < reference.size(); ++i) {
    const char c = reference[i];
    if (c == ':') return true;
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

std::string removeDotSegments(std::string_view input) {
  // The algorithm of RFC 3986, 5.2.4, on an input buffer and an output buffer.
  std::string in(input);
  std::string out;
  std::string_view rest(in);
  while (!rest.empty()) {
    if (rest.starts_with("../")) {
      rest.remove_prefix(3);
    } else if (rest.starts_with("./")) {
      rest.remove_prefix(2);
    } else if (rest.starts_with("/./")) {
      rest.remove_prefix(2);
    } else if (rest == "/.") {
      rest = "/";
    } else if (rest.starts_with("/../") || rest == "/..") {
      // Replace the prefix by "/" and drop the last output segment; at the root there is none.
      const bool last = rest == "/..";
      rest.remove_prefix(3);
      const auto slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
      if (last) {
        out += '/';
        break;
      }
    } else if (rest == "." || rest == "..") {
      break;
    } else {
      const auto next = rest.find('/', rest[0] == '/' ? 1 : 0);
      const auto piece = rest.substr(0, next);
      out.append(piece);
      rest.remove_prefix(piece.size());
    }
  }
  return out;
}

std::string resolveReference(std::string_view base, std::string_view reference) {
  if (hasScheme(reference) || reference.starts_with("//")) return std::string(reference);
  // Query and fragment stay with the resolved path; part names refuse them later.
  const auto tail = reference.find_first_of("?#");
  const std::string_view path = reference.substr(0, tail);
  const std::string_view suffix = tail == std::string_view::npos ? std::string_view{} : reference.substr(tail);
  std::string merged;
  if (path.empty()) {
    merged = std::string(base);
  } else if (path[0] == '/') {
    merged = std::string(path);
  } else {
    const auto slash = base.rfind('/');
    merged = std::string(base.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
    if (merged.empty()) merged = "/";
    merged.append(path);
  }
  return removeDotSegments(merged) + std::string(suffix);
}

std::string relativeReference(std::string_view base, std::string_view target) {
  auto from = segments(base);
  from.pop_back();  // the base's own last segment is not a folder
  const auto to = segments(target);
  // Both start with the empty segment before the leading "/".
  std::size_t common = 0;
  while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
  std::string out;
  for (std::size_t i = common; i < from.size(); ++i) out += "../";
  for (std::size_t i = common; i < to.size(); ++i) {
    out.append(to[i]);
    if (i + 1 < to.size()) out += '/';
  }
  // A first segment with a colon would read as a scheme; an empty reference as the base itself.
  const auto firstSlash = out.find('/');
  if (out.empty() || out.substr(0, firstSlash).find(':') != std::string::npos) out = "./" + out;
  return out;
}

}  // namespace opc
