// Text arrays: UTF-16 code units, one per element.
#include <cstdlib>
#include <cstring>

#include "array_impl.hpp"
#include "libqri18n/utf.hpp"

namespace hv {
hvArray* createText(std::u16string_view text);  // array.cpp

namespace {
std::u16string_view units(const hvArray* a) { return {static_cast<const char16_t*>(hvGetData(a)), a->count}; }
}  // namespace
}  // namespace hv

// Narrow text is UTF-8 by convention, but a name may hold bytes that are not: those travel
// escaped (qri18n::fromNative), so that the name reaches the platform unchanged.
hvArray* hvCreateString(std::string_view utf8) { return hv::createText(qri18n::fromNative(utf8)); }
hvArray* hvCreateStringUTF16(std::u16string_view text) { return hv::createText(text); }
bool hvIsChar(const hvArray* a) { return a && a->classID == hvCHAR_CLASS; }

char* hvArrayToString(const hvArray* a) {
  if (!hvIsChar(a)) return nullptr;
  const std::string text = qri18n::toUtf8(hv::units(a));
  auto* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (!out) hv::raiseOutOfMemory(std::uint64_t{text.size() + 1});
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

char16_t* hvArrayToString_UTF16(const hvArray* a) {
  if (!hvIsChar(a)) return nullptr;
  auto* out = static_cast<char16_t*>(std::malloc((a->count + 1) * sizeof(char16_t)));
  if (!out) hv::raiseOutOfMemory(std::uint64_t{(a->count + 1) * sizeof(char16_t)});
  if (a->count) std::memcpy(out, hvGetData(a), a->count * sizeof(char16_t));
  out[a->count] = u'\0';
  return out;
}

void hvFree(void* text) { std::free(text); }

std::string get_string(const hvArray* a) {
  if (!hvIsChar(a)) hv::raiseNotText();
  return qri18n::toUtf8(hv::units(a));
}

std::u16string get_ustring(const hvArray* a) {
  if (!hvIsChar(a)) hv::raiseNotText();
  return std::u16string(hv::units(a));
}
