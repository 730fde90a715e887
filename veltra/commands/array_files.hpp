// Writing host arrays to files a person or another program can open: NumPy .npy files and PNG
// previews. Each file goes through the safe file writer: written beside its destination and
// renamed into place, so that a failed write leaves no half-written file; a FIFO, a character
// device or "-" (standard output) is written straight into.
#pragma once

#include <filesystem>
#include <string>

#include "libhv/hv.hpp"

namespace veltra {

// Whether writing to `path` writes to standard output ("-", /dev/stdout, or the file standard
// output was sent to): the command's report then goes to standard error.
bool isStandardOutput(const std::filesystem::path& path);

// Checks, before any long work, that `path` can be written: raises the safe file writer's
// refusals (not writable, not a regular file) or throws std::runtime_error. Writes nothing.
void checkWritable(const std::filesystem::path& path);

// The host class name of an array ("uint8", "logical", ...).
std::string className(const hvArray* a);

// A NumPy format 1.0 file: the array's exact dtype, its dimensions as the shape, fortran_order
// True (the elements as the host stores them, column-major). Throws std::runtime_error, or
// raises the safe file writer's refusals.
void writeNpy(const std::filesystem::path& path, const hvArray* a);

// An 8-bit PNG of an image [rows, cols, samples]: grey for one sample, grey and alpha for two,
// RGB for three, RGBA for four or more (the first four); a palette image through its uint16
// colormap [N, 3]; logical as black and white. uint8 images of 8 bits are written as stored;
// every other class or depth is scaled to 0..255 over the image's finite range.
void writePngPreview(const std::filesystem::path& path, const hvArray* image, const hvArray* colormap,
                     double bitsPerSample);

}  // namespace veltra
