// POSIX path operations on UTF-16 paths.
#include "libqri18n/path.hpp"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "libqri18n/utf.hpp"

std::u16string make_native_form(std::u16string_view path, bool resolveHome) {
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
  if (const char* problem = native_path_problem(path)) throw std::invalid_argument(problem);
  return std::filesystem::path(*qri18n::toNative(path));
}

std::u16string extract_filename(std::u16string_view path) {
  const auto slash = path.rfind(u'/');
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}
