// POSIX path operations on UTF-16 paths.
#include "libqri18n/path.hpp"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "libqri18n/utf.hpp"

namespace {

// Whether `path` is its own native form: no empty or "." component other than a lone "." or
// the root, and no trailing separator.
bool isNativeForm(std::u16string_view path) {
  if (path.empty() || path == u"." || path == u"/") return true;
  std::size_t start = path.front() == u'/' ? 1 : 0;
  for (;;) {
    const auto slash = path.find(u'/', start);
    const auto part = path.substr(start, slash == std::u16string_view::npos ? slash : slash - start);
    if (part.empty() || part == u".") return false;
    if (slash == std::u16string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

std::u16string make_native_form(std::u16string_view path, bool resolveHome) {
  // Most paths are given in native form already: they are kept as they are.
  if (!(resolveHome && path.starts_with(u'~')) && isNativeForm(path)) return std::u16string(path);
  std::u16string input(path);
  if (resolveHome && (input == u"~" || input.starts_with(u"~/"))) {
    if (const char* home = std::getenv("HOME"); home && *home) {
      input = qri18n::fromNative(home) + input.substr(1);
    }
  }
  const bool absolute = input.starts_with(u'/');
  std::vector<std::u16string_view> parts;
  std::u16string_view rest(input);
  while (!rest.empty()) {
    const auto slash = rest.find(u'/');
    const auto part = rest.substr(0, slash);
    if (!part.empty() && part != u".") parts.push_back(part);
    if (slash == std::u16string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::u16string out = absolute ? u"/" : u"";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += u'/';
    out += parts[i];
  }
  if (out.empty() && !input.empty()) out = u".";
  return out;
}

const char* native_path_problem(std::u16string_view path) {
  if (path.find(u'\0') != std::u16string_view::npos) return "the path holds a NUL character";
  if (!qri18n::toNative(path)) {
    return "the path holds an unpaired surrogate code unit that stands for no byte of a file name";
  }
  return nullptr;
}

std::filesystem::path make_native_access_form(std::u16string_view path) {
  // Converted once, the check and the form from the same conversion.
  if (path.find(u'\0') != std::u16string_view::npos) throw std::invalid_argument(native_path_problem(path));
  auto native = qri18n::toNative(path);
  if (!native) throw std::invalid_argument(native_path_problem(path));
  return std::filesystem::path(std::move(*native));
}

std::u16string extract_filename(std::u16string_view path) {
  const auto slash = path.rfind(u'/');
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}
