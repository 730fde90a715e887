// .npy and PNG writers for host arrays (see array_files.hpp).
#include "array_files.hpp"

#include <png.h>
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
#include "libqrsafewrite/messages.hpp"
#include "libqrsafewrite/safe_file.hpp"

namespace veltra {
namespace {

// Writes `bytes` to `path` through the safe file writer: a FIFO, a character device or "-" is
// written straight into, anything else replaced whole or left as it was, even when a signal
// comes during the write.
void commitFile(const std::filesystem::path& path, const std::vector<std::string_view>& bytes) {
  try {
    std::optional<DeferredSignals> deferred(std::in_place);  // outlives the file's temporary
    qrsafewrite::SafeFile file(path, qrsafewrite::Use::output);
    if (file.direct()) deferred.reset();  // a stream has no temporary file, and may block
    file.begin();
    for (const auto b : bytes) file.write(b);
    file.commit();
  } catch (const qrsafewrite::WriteError& e) {
    throw std::runtime_error("cannot write " + path.string() + ": " + e.what());
  }
}

const char* npyDescr(hvClassID c) {
  switch (c) {
    case hvLOGICAL_CLASS: return "|b1";
    case hvINT8_CLASS: return "|i1";
    case hvUINT8_CLASS: return "|u1";
    case hvINT16_CLASS: return "<i2";
    case hvUINT16_CLASS: return "<u2";
    case hvINT32_CLASS: return "<i4";
    case hvUINT32_CLASS: return "<u4";
    case hvINT64_CLASS: return "<i8";
    case hvUINT64_CLASS: return "<u8";
    case hvSINGLE_CLASS: return "<f4";
    case hvDOUBLE_CLASS: return "<f8";
    default: return nullptr;
  }
}

std::vector<std::size_t> dimensions(const hvArray* a) {
  return {hvGetDimensions(a), hvGetDimensions(a) + hvGetNumberOfDimensions(a)};
}

}  // namespace

void checkWritable(const std::filesystem::path& path) {
  try {
    const qrsafewrite::SafeFile file(path, qrsafewrite::Use::output);
    if (file.direct()) return;
    const std::filesystem::path& target = file.target();
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // An unnamed file in the folder proves a file can be made there (a read-only file system
    // too) and leaves nothing behind; where the file system has none, the permissions answer.
    const qrsafewrite::Fd probe(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    const int probeError = probe ? 0 : errno;
    const bool unsupported = probeError == EOPNOTSUPP || probeError == EISDIR || probeError == EINVAL;
    if (probeError != 0 && (!unsupported || ::access(folder.c_str(), W_OK | X_OK) != 0)) {
      const std::string why = std::strerror(unsupported ? errno : probeError);
      qrsafewrite::raiseNotWritable(path.string(), "no file can be created in its folder: " + why);
    }
  } catch (const qrsafewrite::WriteError& e) {
    throw std::runtime_error("cannot write " + path.string() + ": " + e.what());
  }
}

bool isStandardOutput(const std::filesystem::path& path) {
  if (path == "-") return true;
  struct stat out {};
  struct stat named {};
  return ::fstat(1, &out) == 0 && ::stat(path.c_str(), &named) == 0 && out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

std::string className(const hvArray* a) {
  switch (hvGetClassID(a)) {
    case hvCELL_CLASS: return "cell";
    case hvSTRUCT_CLASS: return "struct";
    case hvLOGICAL_CLASS: return "logical";
    case hvCHAR_CLASS: return "char";
    case hvDOUBLE_CLASS: return "double";
    case hvSINGLE_CLASS: return "single";
    case hvINT8_CLASS: return "int8";
    case hvUINT8_CLASS: return "uint8";
    case hvINT16_CLASS: return "int16";
    case hvUINT16_CLASS: return "uint16";
    case hvINT32_CLASS: return "int32";
    case hvUINT32_CLASS: return "uint32";
    case hvINT64_CLASS: return "int64";
    case hvUINT64_CLASS: return "uint64";
    case hvFUNCTION_CLASS: return "function_handle";
    default: return "unknown";
  }
}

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
  header.append(total - 10 - header.size() - 1, ' ');
  header += '\n';
  const auto headerLength = static_cast<std::uint16_t>(header.size());

  const char preamble[10] = {'\x93', 'N', 'U', 'M', 'P', 'Y', 1, 0, static_cast<char>(headerLength & 0xFF),
                             static_cast<char>(headerLength >> 8)};
  const std::size_t bytes = get_number_of_elements(a) * hvGetElementSize(a);
  commitFile(path, {{preamble, sizeof preamble}, header, {bytes ? static_cast<const char*>(hvGetData(a)) : "", bytes}});
}

void writePngPreview(const std::filesystem::path& path, const hvArray* image, const hvArray* colormap,
                     double bitsPerSample) {
  const hvClassID cls = hvGetClassID(image);
  if (!npyDescr(cls)) throw std::runtime_error("arrays of class " + className(image) + " have no preview");
  const auto dims = dimensions(image);
  const std::size_t rows = dims[0];
  const std::size_t cols = dims.size() > 1 ? dims[1] : 1;
  const std::size_t samples = dims.size() > 2 ? dims[2] : 1;
  if (rows == 0 || cols == 0 || rows > 0x7FFFFFFF || cols > 0x7FFFFFFF)
    throw std::runtime_error("an image of this size has no preview");
  const std::size_t plane = rows * cols;
  const bool palette = !hvIsEmpty(colormap) && samples == 1 && hvGetClassID(colormap) == hvUINT16_CLASS;

  std::size_t channels = std::min<std::size_t>(samples, 4);
  if (palette) channels = 3;
  std::vector<std::uint8_t> pixels(plane * channels);

  if (palette) {
    const std::size_t entries = hvGetM(colormap);
    const auto* map = static_cast<const std::uint16_t*>(hvGetData(colormap));
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t c = 0; c < cols; ++c) {
        const auto index = static_cast<std::size_t>(std::max(0.0, hvGetElementAsDouble(image, r + rows * c)));
        for (std::size_t k = 0; k < 3; ++k) {
          const std::uint16_t v = index < entries ? map[index + k * entries] : 0;
          pixels[(r * cols + c) * 3 + k] = static_cast<std::uint8_t>((v + 128U) / 257U);
        }
      }
    }
  } else {
    // Scale over the image's finite range unless the samples already are 8-bit values.
    const bool asStored = cls == hvUINT8_CLASS && bitsPerSample == 8;
    double low = 0, high = 255;
    if (cls == hvLOGICAL_CLASS) {
      high = 1;
    } else if (!asStored) {
      low = std::numeric_limits<double>::infinity();
      high = -low;
      for (std::size_t i = 0; i < plane * channels; ++i) {
        const double v = hvGetElementAsDouble(image, i);
        if (std::isfinite(v)) {
          low = std::min(low, v);
          high = std::max(high, v);
        }
      }
      if (!(low <= high)) low = high = 0;
    }
    const double scale = high > low ? 255.0 / (high - low) : 0.0;
    for (std::size_t s = 0; s < channels; ++s) {
      for (std::size_t c = 0; c < cols; ++c) {
        for (std::size_t r = 0; r < rows; ++r) {
          const double v = hvGetElementAsDouble(image, r + rows * c + plane * s);
          double scaled = std::isnan(v) ? 0.0 : (v - low) * scale;
          scaled = std::clamp(scaled, 0.0, 255.0);
          pixels[(r * cols + c) * channels + s] = static_cast<std::uint8_t>(std::lround(scaled));
        }
      }
    }
  }

  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(cols);
  png.height = static_cast<png_uint_32>(rows);
  png.format = channels == 1 ? PNG_FORMAT_GRAY : channels == 2 ? PNG_FORMAT_GA : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  // Encoded in memory first, so that the file (or stream) gets a whole PNG or nothing.
  png_alloc_size_t size = 0;
  const auto stride = static_cast<png_int_32>(cols * channels);
  std::vector<char> encoded;
  int ok = png_image_write_get_memory_size(png, size, 0, pixels.data(), stride, nullptr);
  if (ok) {
    encoded.resize(size);
    ok = png_image_write_to_memory(&png, encoded.data(), &size, 0, pixels.data(), stride, nullptr);
  }
  const std::string why = png.message;
  png_image_free(&png);
  if (!ok) throw std::runtime_error("cannot write " + path.string() + ": " + why);
  commitFile(path, {{encoded.data(), size}});
}

}  // namespace veltra
