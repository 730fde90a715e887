// Writing host arrays to files another program can open: NumPy .npy files here, and through
// commitFile the PNG previews of preview.hpp. Each file goes through the safe file writer:
// written beside its destination and renamed into place, so that a failed write leaves no
// half-written file; a FIFO, a character device or "-" (standard output) is written straight into.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "libhv/hv.hpp"
#include "libqrsafewrite/safe_file.hpp"

namespace veltra {

// Whether writing to `path` writes to standard output ("-", /dev/stdout, or the file standard
// output was sent to): the command's report then goes to standard error.
bool isStandardOutput(const std::filesystem::path& path);

// Writes `bytes` (one piece after the other) to `path` through the safe file writer: a FIFO, a
// character device or "-" is written straight into, anything else replaced whole or left as it
// was, even when a signal comes during the write. Raises "VELTRA:cli:cannotWriteOutput" (a full
// disk, the file size limit, ...) or the safe file writer's refusals.
void commitFile(const std::filesystem::path& path, const std::vector<std::string_view>& bytes);

// The file an output would write, so that two outputs naming one file can be told.
struct OutputTarget {
  qrsafewrite::FileIdentity identity;
  bool device = false;  // a character device, which several outputs may share (/dev/null)
};

// Checks, before any long work, that `path` can be written: raises the safe file writer's
// refusals (not writable, not a regular file) or "VELTRA:cli:cannotWriteOutput". Writes nothing.
OutputTarget checkWritable(const std::filesystem::path& path);

// The host class name of an array ("uint8", "logical", ...).
std::string className(const hvArray* a);

// A NumPy format 1.0 file: the array's exact dtype, its dimensions as the shape, fortran_order
// True (the elements as the host stores them, column-major). Throws std::runtime_error, or
// raises the safe file writer's refusals.
void writeNpy(const std::filesystem::path& path, const hvArray* a);

}  // namespace veltra
