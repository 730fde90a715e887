// The sinks the host's streams write to.
#include "libqrservices/vtsink.hpp"

namespace qrservices {

VTSink::~VTSink() = default;

void VTFileSink::write(std::string_view text) {
  // A failed write to a standard stream has nowhere better to be reported.
  static_cast<void>(std::fwrite(text.data(), 1, text.size(), file_));
  static_cast<void>(std::fflush(file_));
}

void VTStringSink::write(std::string_view text) {
  std::lock_guard lock(mutex_);
  text_.append(text);
}

std::string VTStringSink::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void VTStringSink::clear() {
  std::lock_guard lock(mutex_);
  text_.clear();
}

}  // namespace qrservices
