// Out-of-line members of the typed-error interfaces.
#include "libqrfl/exception.hpp"

#include "libqri18n/utf.hpp"

namespace qrfl {

// Routes the interfaces' text conversions through qri18n; the default ToUstringImpl converts
// whatever the derived class returns from what().
IException::~IException() noexcept = default;

std::u16string IException::convert_str(const std::string& text) const { return qri18n::toUtf16(text); }

std::string IException::convert_str(const std::u16string& text) const { return qri18n::toUtf8(text); }

std::u16string IException::ToUstringImpl() const { return qri18n::toUtf16(what()); }

}  // namespace qrfl
