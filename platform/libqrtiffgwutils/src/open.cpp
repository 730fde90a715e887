// Opening a TIFF file by UTF-16 path: the platform opens the file, libtiff reads it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "libqri18n/path.hpp"
#include "libqrtiffgwutils/qrtiffgwutils.hpp"

TIFF* UOpen(std::u16string_view path, const char* mode) {
  if (path.empty() || !mode) return nullptr;
  const auto native = make_native_access_form(make_native_form(path, true));
  const bool writing = std::strchr(mode, 'w') != nullptr;
  const bool appending = std::strchr(mode, 'a') != nullptr;
  const int flags = writing ? (O_RDWR | O_CREAT | O_TRUNC) : appending ? (O_RDWR | O_CREAT) : O_RDONLY;
  // Opened here rather than by TIFFOpen so that a file that is missing or not readable gives
  // the caller's own "cannot open" error, not libtiff's.
  const int fd = ::open(native.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  // Files are read, never mapped ("m"): a file cut short while it is read gives short reads,
  // not a signal.
  const std::string tiffMode = writing || appending ? std::string(mode) : std::string(mode) + "m";
  TIFF* tiff = TIFFFdOpen(fd, native.c_str(), tiffMode.c_str());
  // libtiff owns the descriptor only once the handle exists.
  if (!tiff) ::close(fd);
  return tiff;
}

namespace qrtiffgwutils {

void raiseOpenFailure(std::u16string_view path, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      raiseFileNotFound(std::u16string(path));
    case EACCES:
    case EPERM:
      raisePermissionDenied(std::u16string(path));
    case EISDIR:
      raiseIsADirectory(std::u16string(path));
    default:
      raiseCannotOpen(std::u16string(path));
  }
}

}  // namespace qrtiffgwutils
