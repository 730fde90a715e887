// Decode handles: opened at the read's directory, restarted between jobs.
#include "decode_handle.hpp"

#include "handle_state.hpp"

namespace {
const char* const kCouldNotReread = "the directory could not be read again";
}

DecodeHandle::DecodeHandle(const DecodeSource& source) : source_(source) {
  handle_ = source.file->handleAt(source.offset, source.storedOrder);
  if (!handle_.tiff) {
    const auto e = handle_.takeError();
    openError_ = e ? e->first + ": " + e->second : std::string(kCouldNotReread);
    return;
  }
  handle_.takeError();  // what the directory gave was reported when it was described
}

void DecodeHandle::reportTo(std::string* reason) {
  if (handle_.state) handle_.state->reason = reason;
}

bool DecodeHandle::restart() {
  if (!handle_.tiff) return false;
  fileSize_ = source().size();
  if (!used_) return true;
  used_ = false;
  std::string reason;
  reportTo(&reason);
  bool ok = TIFFSetSubDirectory(handle_.tiff, TIFFCurrentDirOffset(handle_.tiff)) != 0;
  if (ok && source_.storedOrder) TIFFSetField(handle_.tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  reportTo(nullptr);
  if (!ok) {
    openError_ = reason.empty() ? std::string(kCouldNotReread) : reason;
    handle_ = pixtiff::File::Handle();
  }
  return ok;
}
