#include "decode_handle.hpp"

#include <cstdarg>
#include <cstdio>

namespace {

using State = DecodeHandle::State;

State& stateOf(thandle_t h) { return *static_cast<State*>(h); }

tmsize_t readAt(thandle_t h, void* buffer, tmsize_t size) { return stateOf(h).file.read(buffer, size); }
tmsize_t noWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t seekTo(thandle_t h, toff_t offset, int whence) { return stateOf(h).file.seek(offset, whence); }
int keepOpen(thandle_t) { return 0; }  // the descriptor belongs to the call's own handle
toff_t sizeOf(thandle_t h) { return stateOf(h).file.size(); }
int noMap(thandle_t, void**, toff_t*) { return 0; }
void noUnmap(thandle_t, void*, toff_t) {}

std::string format(const char* module, const char* fmt, va_list args) {
  char text[1024];
  const int n = std::vsnprintf(text, sizeof text, fmt ? fmt : "", args);
  return std::string(module ? module : "libtiff") + ": " + (n < 0 ? std::string("unknown error") : std::string(text));
}

int keepError(TIFF*, void* user, const char* module, const char* fmt, va_list args) {
  State& s = *static_cast<State*>(user);
  if (s.reason && s.reason->empty()) *s.reason = format(module, fmt, args);
  return 1;  // handled: the process-wide handler, which is not thread-safe, never sees it
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Options {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  ~Options() { TIFFOpenOptionsFree(options); }
};

}  // namespace

DecodeSource DecodeSource::of(TIFF* tiff) {
  DecodeSource source;
  source.fd = TIFFFileno(tiff);
  source.name = TIFFFileName(tiff);
  return source;
}

DecodeHandle::DecodeHandle(const DecodeSource& source) : source_(source), state_(std::make_unique<State>(source.fd)) {
  std::string opening;
  state_->reason = &opening;
  Options options;
  TIFFOpenOptionsSetErrorHandlerExtR(options.options, keepError, state_.get());
  TIFFOpenOptionsSetWarningHandlerExtR(options.options, dropWarning, nullptr);
  tiff_ = TIFFClientOpenExt(source.name.c_str(), "rm", state_.get(), readAt, noWrite, seekTo, keepOpen, sizeOf, noMap,
                            noUnmap, options.options);
  bool positioned = tiff_ != nullptr;
  if (positioned && source.byOffset) {
    positioned = TIFFSetSubDirectory(tiff_, source.offset) != 0;
  } else if (positioned && source.directory != 0) {
    positioned = TIFFSetDirectory(tiff_, source.directory) != 0;
  }
  if (positioned && source.storedOrder) TIFFSetField(tiff_, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  state_->reason = nullptr;
  if (!positioned) {
    openError_ = opening.empty() ? std::string("the directory could not be read again") : opening;
    if (tiff_) TIFFClose(tiff_);
    tiff_ = nullptr;
  }
}

bool DecodeHandle::restart() {
  if (!tiff_) return false;
  fileSize_ = state_->file.size();
  if (!used_) return true;
  used_ = false;
  std::string reason;
  state_->reason = &reason;
  bool ok = TIFFSetSubDirectory(tiff_, TIFFCurrentDirOffset(tiff_)) != 0;
  if (ok && source_.storedOrder) TIFFSetField(tiff_, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  state_->reason = nullptr;
  if (!ok) {
    openError_ = reason.empty() ? std::string("the directory could not be read again") : reason;
    TIFFClose(tiff_);
    tiff_ = nullptr;
  }
  return ok;
}

DecodeHandle::~DecodeHandle() {
  if (tiff_) TIFFClose(tiff_);
}
