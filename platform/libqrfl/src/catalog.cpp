// Parsing the embedded catalog and filling in a message's arguments.
#include "libqrfl/catalog.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "libqrfl/exception.hpp"
#include "libqrfl/host_error.hpp"

namespace qrfl {
namespace detail {
// Parses the embedded message sources into a map from identifier to text and builds user-visible
// messages from it. formatMessage looks its identifier up through catalogText, which reads the map
// that catalogEntries fills once on first use, then swaps each numbered placeholder for the
// matching argument. An identifier without an entry falls back to its own name followed by its
// arguments.
const std::vector<std::string_view>& catalogSources();  // generated from catalog/*.msg
}

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::map<std::string, std::string, std::less<>> parseCatalog() {
  std::map<std::string, std::string, std::less<>> entries;
  for (std::string_view source : detail::catalogSources()) {
    while (!source.empty()) {
      const auto end = source.find('\n');
      const auto line = trim(source.substr(0, end));
      // On a last line without a newline, end is npos and npos + 1 would wrap to 0, removing
      // nothing and looping forever; the whole remainder is dropped instead.
      source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
      if (line.empty() || line.front() == '#') continue;
      const auto eq = line.find(" = ");
      if (eq == std::string_view::npos) continue;
      // emplace keeps an entry that is already there, so the first of two lines with the same
      // identifier wins.
      entries.emplace(std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 3))));
    }
  }
  return entries;
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& catalogEntries() {
  static const auto entries = parseCatalog();
  return entries;
}

std::optional<std::string_view> catalogText(std::string_view identifier) {
  const auto& entries = catalogEntries();
  // The returned view points into the static map, which is not changed after parsing, so callers
  // may keep it.
  if (const auto it = entries.find(identifier); it != entries.end()) return it->second;
  return std::nullopt;
}

int highestPlaceholder(std::string_view text) {
  int highest = 0;
  for (std::size_t i = text.find('{'); i != std::string_view::npos; i = text.find('{', i + 1)) {
    int n = 0;
    std::size_t j = i + 1;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') n = n * 10 + (text[j++] - '0');
    if (j > i + 1 && j < text.size() && text[j] == '}') highest = std::max(highest, n);
  }
  return highest;
}

std::string formatMessage(const BaseMsgID& msg) {
  const std::string id = msg.identifier();
  const auto text = catalogText(id);
  if (!text) {
    // An identifier without an entry still reaches the user, with its arguments.
    std::string out = id;
    for (std::size_t i = 0; i < msg.arguments.size(); ++i) out += (i ? ", " : " (") + argumentText(msg.arguments[i]);
    if (!msg.arguments.empty()) out += ")";
    return out;
  }
  std::string out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto open = rest.find('{');
    out += rest.substr(0, open);
    if (open == std::string_view::npos) break;
    rest.remove_prefix(open);
    std::size_t j = 1;
    std::size_t n = 0;
    while (j < rest.size() && rest[j] >= '0' && rest[j] <= '9') n = n * 10 + static_cast<std::size_t>(rest[j++] - '0');
    // With two arguments, {1} and {2} are replaced, while {0}, {3} and {} stay in the text as
    // written.
    if (j > 1 && j < rest.size() && rest[j] == '}' && n >= 1 && n <= msg.arguments.size()) {
      // The argument goes straight to out and is not scanned again, so braces inside it are left
      // alone.
      out += argumentText(msg.arguments[n - 1]);
      rest.remove_prefix(j + 1);
    } else {
      // Stepping over one brace only lets the search resume right behind it: in {{1} the second
      // brace still opens a placeholder.
      out += '{';
      rest.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace qrfl
