// The per-call record of libtiff's errors, and raising the recorded error to the caller.
#include <cstdio>
#include <string>
#include <vector>

#include "libqrtiffgwutils/qrtiffgwutils.hpp"

namespace {

struct RecordedError {
  std::string module;
  std::string text;
};

// libtiff may report an error per strip of a damaged file; the first few are enough.
constexpr std::size_t kMaxRecorded = 16;

std::vector<RecordedError>& record() {
  static std::vector<RecordedError> errors;
  return errors;
}

}  // namespace

void QRTIFFerrHandler(const char* module, const char* format, va_list args) {
  auto& errors = record();
  if (errors.size() >= kMaxRecorded) return;
  char text[1024];
  const int n = std::vsnprintf(text, sizeof text, format ? format : "", args);
  errors.push_back({module ? module : "libtiff", n < 0 ? std::string("unknown error") : std::string(text)});
}

void QRTIFFinitializeErrorStack() { record().clear(); }

void QRTIFFcheckError() {
  auto& errors = record();
  if (errors.empty()) return;
  RecordedError first = std::move(errors.front());
  errors.clear();
  qrtiffgwutils::raiseLibtiffError(std::move(first.module), std::move(first.text));
}

void QRTIFFrecordReason(std::string reason) {
  auto& errors = record();
  if (errors.size() < kMaxRecorded) errors.push_back({"", std::move(reason)});
}

std::optional<std::string> QRTIFFfirstRecordedError() {
  const auto& errors = record();
  if (errors.empty()) return std::nullopt;
  const RecordedError& first = errors.front();
  return first.module.empty() ? first.text : first.module + ": " + first.text;
}

void QRTIFFsuppressWarning() {}
