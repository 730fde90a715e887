// .npy and PNG writers for host arrays (see array_files.hpp).
#include "array_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "../deferred_signals.hpp"
#include "cli_messages.hpp"
#include "libqrsafewrite/messages.hpp"
#include "libqrsafewrite/safe_file.hpp"

namespace veltra {

// Writes host arrays and raw byte pieces to files and answers what a caller needs to know about a
// destination first. writeNpy builds a NumPy preamble and header in memory and passes them, with
// the array's own bytes, to commitFile, which does the writing: begin, the pieces in order, then
// commit. checkWritable opens the same kind of SafeFile but never begins it, so a caller can
// refuse a bad path before long work and compare the returned identities. In both, a WriteError
// becomes the cannotWriteOutput error carrying the path as the caller gave it.
void commitFile(const std::filesystem::path& path, const std::vector<std::string_view>& bytes) {
  try {
    std::optional<DeferredSignals> deferred(std::in_place);  // outlives the file's temporary
    qrsafewrite::SafeFile file(path, qrsafewrite::Use::output);
    if (file.direct()) deferred.reset();  // a stream has no temporary file, and may block
    file.begin();
    // The pieces are views, so the buffers behind them must stay alive until this function
    // returns.
    for (const auto b : bytes) file.write(b);
    file.commit();
  } catch (const qrsafewrite::WriteError& e) {
    raiseCannotWriteOutput(path.string(), e.what());
  }
}

namespace {

// The first character is the byte order (`|` where it does not matter, `<` for little-endian),
// then come the kind and the size in bytes, so uint16 gives `<u2`. The elements are written just
// as they lie in memory, which fits `<` on a little-endian machine. Null marks a class without an
// entry here, such as char, cell or struct, and writeNpy turns it into an error.
const char* npyDescr(hvClassID c) {
  switch (c) {
    case hvLOGICAL_CLASS:
      return "|b1";
    case hvINT8_CLASS:
      return "|i1";
    case hvUINT8_CLASS:
      return "|u1";
    case hvINT16_CLASS:
      return "<i2";
    case hvUINT16_CLASS:
      return "<u2";
    case hvINT32_CLASS:
      return "<i4";
    case hvUINT32_CLASS:
      return "<u4";
    case hvINT64_CLASS:
      return "<i8";
    case hvUINT64_CLASS:
      return "<u8";
    case hvSINGLE_CLASS:
      return "<f4";
    case hvDOUBLE_CLASS:
      return "<f8";
    default:
      return nullptr;
  }
}

std::vector<std::size_t> dimensions(const hvArray* a) {
  return {hvGetDimensions(a), hvGetDimensions(a) + hvGetNumberOfDimensions(a)};
}

}  // namespace

OutputTarget checkWritable(const std::filesystem::path& path) {
  try {
    const qrsafewrite::SafeFile file(path, qrsafewrite::Use::output);
    const OutputTarget named{file.identity(), file.isDevice()};
    if (file.direct()) return named;
    const std::filesystem::path& target = file.target();
    // A bare file name has an empty parent path, which open() would refuse, so the current folder
    // stands in for it.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // An unnamed file in the folder proves a file can be made there (a read-only file system
    // too) and leaves nothing behind; where the file system has none, the permissions answer.
    const qrsafewrite::Fd probe(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    // Kept at once, because later calls may overwrite errno.
    const int probeError = probe ? 0 : errno;
    const bool unsupported = probeError == EOPNOTSUPP || probeError == EISDIR || probeError == EINVAL;
    if (probeError != 0 && (!unsupported || ::access(folder.c_str(), W_OK | X_OK) != 0)) {
      // When the unnamed file is unsupported, access() was the last call to fail and errno holds
      // its reason; otherwise the reason is the one kept from open().
      const std::string why = std::strerror(unsupported ? errno : probeError);
      qrsafewrite::raiseNotWritable(path.string(), "no file can be created in its folder: " + why);
    }
    return named;
  } catch (const qrsafewrite::WriteError& e) {
    raiseCannotWriteOutput(path.string(), e.what());
  }
}

// Device and inode together identify a file, so with `--out x.npy > x.npy` both stat calls
// describe the same file and the answer is true. A path that does not exist yet fails stat() and
// gives false.
bool isStandardOutput(const std::filesystem::path& path) {
  if (path == "-") return true;
  struct stat out {};
  struct stat named {};
  return ::fstat(1, &out) == 0 && ::stat(path.c_str(), &named) == 0 && out.st_dev == named.st_dev &&
         out.st_ino == named.st_ino;
}

std::string className(const hvArray* a) {
  switch (hvGetClassID(a)) {
    case hvCELL_CLASS:
      return "cell";
    case hvSTRUCT_CLASS:
      return "struct";
    case hvLOGICAL_CLASS:
      return "logical";
    case hvCHAR_CLASS:
      return "char";
    case hvDOUBLE_CLASS:
      return "double";
    case hvSINGLE_CLASS:
      return "single";
    case hvINT8_CLASS:
      return "int8";
    case hvUINT8_CLASS:
      return "uint8";
    case hvINT16_CLASS:
      return "int16";
    case hvUINT16_CLASS:
      return "uint16";
    case hvINT32_CLASS:
      return "int32";
    case hvUINT32_CLASS:
      return "uint32";
    case hvINT64_CLASS:
      return "int64";
    case hvUINT64_CLASS:
      return "uint64";
    case hvFUNCTION_CLASS:
      return "function_handle";
    default:
      return "unknown";
  }
}

// The data follows the header without conversion or reordering, which is why the header declares
// fortran_order True.
void writeNpy(const std::filesystem::path& path, const hvArray* a) {
  const char* descr = npyDescr(hvGetClassID(a));
  if (!descr) throw std::runtime_error("arrays of class " + className(a) + " cannot be written as .npy");
  const auto dims = dimensions(a);
  std::string shape = "(";
  for (std::size_t i = 0; i < dims.size(); ++i) shape += (i ? ", " : "") + std::to_string(dims[i]);
  shape += dims.size() == 1 ? ",)" : ")";  // a one-element tuple keeps its comma
  std::string header = std::string("{'descr': '") + descr + "', 'fortran_order': True, 'shape': " + shape + ", }";
  // Magic, version and length take 10 bytes; the header ends in a newline at a multiple of 64.
  const std::size_t total = (10 + header.size() + 1 + 63) / 64 * 64;
  // For a 480 by 640 uint8 array the header text has 62 characters, so total is (10 + 62 + 1 + 63)
  // / 64 * 64 = 128 and 55 spaces are added. With the newline the header is then 118 bytes long.
  header.append(total - 10 - header.size() - 1, ' ');
  header += '\n';
  // Counts the padding and the newline but not the 10 bytes before the header; it is stored low
  // byte first.
  const auto headerLength = static_cast<std::uint16_t>(header.size());

  const char preamble[10] = {'\x93',
                             'N',
                             'U',
                             'M',
                             'P',
                             'Y',
                             1,
                             0,
                             static_cast<char>(headerLength & 0xFF),
                             static_cast<char>(headerLength >> 8)};
  // An array without elements yields a file of just the header, and its data pointer is not used.
  const std::size_t bytes = get_number_of_elements(a) * hvGetElementSize(a);
  commitFile(path, {{preamble, sizeof preamble}, header, {bytes ? static_cast<const char*>(hvGetData(a)) : "", bytes}});
}

}  // namespace veltra
