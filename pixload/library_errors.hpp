// How the library reports: errors thrown as the typed errors of their identifiers (the module's
// entry hands them to the host, the Python binding to Python), warnings kept for the caller.
#pragma once

#include <cerrno>
#include <string>
#include <utility>

#include "libqrfl/exception.hpp"
#include "libqrfl/msgid.hpp"
#include "libqrtiffgwutils/messages.hpp"
#include "messages.hpp"
#include "read_context.hpp"

namespace pixtiff {

// libtiff's error ("routine", "text") under the TIFF helpers' identifier.
[[noreturn]] inline void throwLibtiffError(std::string routine, std::string text) {
  using Tag = VELTRA::tiffgwutils::libtiffError;
  throw qrfl::Exception<Tag>(qrfl::makeBaseMsgID<Tag>(std::move(routine), std::move(text)));
}

[[noreturn]] inline void throwDirectoryLoop(std::u16string file, std::uint64_t offset) {
  using Tag = VELTRA::tiffgwutils::directoryLoop;
  throw qrfl::Exception<Tag>(qrfl::makeBaseMsgID<Tag>(std::move(file), offset));
}

[[noreturn]] inline void throwCannotOpen(std::u16string file) {
  using Tag = VELTRA::tiffgwutils::cannotOpen;
  throw qrfl::Exception<Tag>(qrfl::makeBaseMsgID<Tag>(std::move(file)));
}

template <typename Tag>
[[noreturn]] void throwFileError(std::u16string file) {
  throw qrfl::Exception<Tag>(qrfl::makeBaseMsgID<Tag>(std::move(file)));
}

// Why a file could not be opened (errno), under the identifiers every open outside the module's
// own shares: a missing file is fileNotFound wherever it is opened.
[[noreturn]] inline void throwOpenFailure(std::u16string file, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      throwFileError<VELTRA::tiffgwutils::fileNotFound>(std::move(file));
    case EACCES:
    case EPERM:
      throwFileError<VELTRA::tiffgwutils::permissionDenied>(std::move(file));
    case EISDIR:
      throwFileError<VELTRA::tiffgwutils::isADirectory>(std::move(file));
    default:
      throwCannotOpen(std::move(file));
  }
}

[[noreturn]] inline void throwInvalidDirIndex(std::int64_t oneBased) { pixload::throwInvalidDirIndex(oneBased); }

// The name of the file the read of this thread reads, for messages.
inline std::u16string readFileName() {
  const ReadContext* c = ReadContext::current();
  return c ? c->fileName : std::u16string();
}

// Keeps the warning `Tag` for the caller of the read on this thread.
template <typename Tag, typename... Args>
void warn(Args&&... args) {
  ReadContext* c = ReadContext::current();
  if (c && c->warnings) c->warnings->push_back(qrfl::makeBaseMsgID<Tag>(std::forward<Args>(args)...));
}

}  // namespace pixtiff
