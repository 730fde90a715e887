// Decode handles: opened at the read's directory (or the read's own, on the calling thread),
// restarted between jobs.
#include "decode_handle.hpp"

#include "handle_state.hpp"

namespace {
const char* const kCouldNotReread = "the directory could not be read again";
}

DecodeHandle::DecodeHandle(const DecodeSource& source, bool borrow) : source_(source) {
  if (borrow && source.callHandle && source.callHandle->tiff) {
    borrowed_ = source.callHandle;
    // Whatever the read's handle did before (sizes, strip numbers) is no decoding.
    if (source.storedOrder) {
      TIFFSetField(borrowed_->tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
      borrowed_->state->fresh = false;
    }
    if (source.ownPredictor) {
      // libtiff sets its predictor up at the first decode after a directory is read: one that
      // may have decoded since is read again at the first job, and adjusted then.
      if (borrowed_->state && borrowed_->state->fresh) {
        adjust();
      } else {
        used_ = true;
      }
    }
    return;
  }
  own_ = source.file->acquire(source.offset, source.storedOrder);
  if (!own_.tiff) {
    const auto e = own_.takeError();
    openError_ = e ? e->first + ": " + e->second : std::string(kCouldNotReread);
    return;
  }
  own_.takeError();  // what the directory gave was reported when it was described
  // A handle from the pool decoded nothing since its directory was read (see File::acquire).
  adjust();
}

bool DecodeHandle::adjust() {
  if (!source_.ownPredictor) return true;
  if (handle().state) handle().state->fresh = false;  // no longer the directory as the file has it
  if (TIFFSetField(get(), TIFFTAG_PREDICTOR, PREDICTOR_NONE)) return true;
  openError_ = kCouldNotReread;
  close();
  return false;
}

DecodeHandle::~DecodeHandle() { source_.file->release(std::move(own_)); }

void DecodeHandle::used() {
  used_ = true;
  if (handle().state) handle().state->fresh = false;
}

void DecodeHandle::reportTo(std::string* reason) {
  if (handle().state) handle().state->reason = reason;
}

bool DecodeHandle::restart() {
  if (!get()) return false;
  fileSize_ = source().size();
  if (!used_) return true;
  used_ = false;
  if (handle().state) handle().state->fresh = !source_.storedOrder;
  std::string reason;
  reportTo(&reason);
  bool ok = TIFFSetSubDirectory(get(), TIFFCurrentDirOffset(get())) != 0;
  if (ok && source_.storedOrder) TIFFSetField(get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  reportTo(nullptr);
  if (ok) return adjust();
  openError_ = reason.empty() ? std::string(kCouldNotReread) : reason;
  close();
  return false;
}

void DecodeHandle::close() {
  if (borrowed_) {
    *borrowed_ = pixtiff::File::Handle();
  } else {
    own_ = pixtiff::File::Handle();
  }
}
