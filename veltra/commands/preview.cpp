// The preview writer of preview.hpp: each band of rows is gathered from the column-major planes
// into pixels of the photometric model, each sample brought to a byte on the way (as stored, or
// scaled), on the threads of the banded PNG encoder.
#include "preview.hpp"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "array_files.hpp"
#include "png_encoder.hpp"

namespace veltra {
namespace {

enum class Model { grey, whiteIsZero, rgb, cmyk, palette };

struct Layout {
  Model model = Model::grey;
  unsigned colourSamples = 1;  // samples read for the colour
  bool alpha = false;          // the next sample is shown as alpha
  unsigned channels = 1;       // of the PNG
};

Layout layoutOf(double photometric, std::size_t samples, bool hasPalette) {
  Layout l;
  if (photometric == PHOTOMETRIC_PALETTE && hasPalette) {
    l.model = Model::palette;
  } else if (photometric == PHOTOMETRIC_SEPARATED && samples >= 4) {
    l.model = Model::cmyk;
    l.colourSamples = 4;
  } else if (photometric == PHOTOMETRIC_MINISWHITE && samples < 3) {
    l.model = Model::whiteIsZero;
  } else if (photometric == PHOTOMETRIC_MINISBLACK && samples < 3) {
    l.model = Model::grey;
  } else if (samples >= 3) {
    l.model = Model::rgb;
    l.colourSamples = 3;
  }
  l.alpha = samples > l.colourSamples;
  const unsigned colourChannels = l.model == Model::grey || l.model == Model::whiteIsZero ? 1 : 3;
  l.channels = colourChannels + (l.alpha ? 1 : 0);
  return l;
}

// Calls `f` with a null pointer of the element type of class `c`.
template <typename F>
void withElementType(hvClassID c, F&& f) {
  switch (c) {
    case hvLOGICAL_CLASS:
      return f(static_cast<const std::uint8_t*>(nullptr));  // 0 or 1
    case hvINT8_CLASS:
      return f(static_cast<const std::int8_t*>(nullptr));
    case hvUINT8_CLASS:
      return f(static_cast<const std::uint8_t*>(nullptr));
    case hvINT16_CLASS:
      return f(static_cast<const std::int16_t*>(nullptr));
    case hvUINT16_CLASS:
      return f(static_cast<const std::uint16_t*>(nullptr));
    case hvINT32_CLASS:
      return f(static_cast<const std::int32_t*>(nullptr));
    case hvUINT32_CLASS:
      return f(static_cast<const std::uint32_t*>(nullptr));
    case hvINT64_CLASS:
      return f(static_cast<const std::int64_t*>(nullptr));
    case hvUINT64_CLASS:
      return f(static_cast<const std::uint64_t*>(nullptr));
    case hvSINGLE_CLASS:
      return f(static_cast<const float*>(nullptr));
    case hvDOUBLE_CLASS:
      return f(static_cast<const double*>(nullptr));
    default:
      throw std::runtime_error("an array of this class has no preview");
  }
}

// Sample `s` of element `i` (column-major, plane after plane) as the byte shown: as stored
// for 8-bit uint8 images, black and white for logical ones, else scaled over `low`..`high`.
// Brought to bytes where the rows are gathered, on the encoder's threads.
struct StoredBytes {
  const std::uint8_t* data;
  std::size_t plane;
  std::uint8_t operator()(unsigned s, std::size_t i) const { return data[plane * s + i]; }
};

struct LogicalBytes {
  const std::uint8_t* data;  // 0 or 1, read as bytes
  std::size_t plane;
  std::uint8_t operator()(unsigned s, std::size_t i) const { return data[plane * s + i] ? 255 : 0; }
};

template <typename T>
struct ScaledBytes {
  const T* data;
  std::size_t plane;
  double low, scale;
  std::uint8_t operator()(unsigned s, std::size_t i) const {
    const double v = static_cast<double>(data[plane * s + i]);
    return static_cast<std::uint8_t>(std::isnan(v) ? 0 : std::lround(std::clamp((v - low) * scale, 0.0, 255.0)));
  }
};

// The lowest and highest finite value among the first `n` elements (0 and 0 when none is).
template <typename T>
std::pair<double, double> finiteRange(const T* data, std::size_t n) {
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = static_cast<double>(data[i]);
    if (std::isfinite(v)) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  if (!(low <= high)) low = high = 0;
  return {low, high};
}

// 255 * (x / 255) * (y / 255), rounded: an ink's coverage through black's.
constexpr std::uint8_t productOf(unsigned x, unsigned y) { return static_cast<std::uint8_t>((x * y + 127) / 255); }

// Gathers rows [first, first + count) into `out` as `Pixel` makes each pixel from the byte
// planes: columns in the outer loop, so each plane is read down a column, in order.
template <typename Pixel>
void gather(std::size_t rows, std::size_t cols, unsigned channels, std::size_t first, std::size_t count,
            std::uint8_t* out, Pixel pixel) {
  const std::size_t rowBytes = cols * channels;
  for (std::size_t c = 0; c < cols; ++c) {
    std::uint8_t* column = out + c * channels;
    const std::size_t at = first + rows * c;
    for (std::size_t r = 0; r < count; ++r) pixel(at + r, column + r * rowBytes);
  }
}

// The rows of the preview in the model `l`, each pixel made from the bytes `byte(s, i)` gives.
template <typename Bytes>
RowSource pixelSource(const Layout& l, std::size_t rows, std::size_t cols, Bytes byte) {
  const unsigned ch = l.channels;
  const bool alpha = l.alpha;
  switch (l.model) {
    case Model::grey:
    case Model::whiteIsZero: {
      const std::uint8_t flip = l.model == Model::whiteIsZero ? 0xFF : 0;
      return [=](std::size_t first, std::size_t count, std::uint8_t* out) {
        if (alpha) {
          gather(rows, cols, ch, first, count, out, [&](std::size_t i, std::uint8_t* px) {
            px[0] = byte(0, i) ^ flip;
            px[1] = byte(1, i);
          });
        } else {
          gather(rows, cols, ch, first, count, out,
                 [&](std::size_t i, std::uint8_t* px) { px[0] = byte(0, i) ^ flip; });
        }
      };
    }
    case Model::rgb:
      return [=](std::size_t first, std::size_t count, std::uint8_t* out) {
        if (alpha) {
          gather(rows, cols, ch, first, count, out, [&](std::size_t i, std::uint8_t* px) {
            px[0] = byte(0, i);
            px[1] = byte(1, i);
            px[2] = byte(2, i);
            px[3] = byte(3, i);
          });
        } else {
          gather(rows, cols, ch, first, count, out, [&](std::size_t i, std::uint8_t* px) {
            px[0] = byte(0, i);
            px[1] = byte(1, i);
            px[2] = byte(2, i);
          });
        }
      };
    case Model::cmyk:
      return [=](std::size_t first, std::size_t count, std::uint8_t* out) {
        gather(rows, cols, ch, first, count, out, [&](std::size_t i, std::uint8_t* px) {
          const unsigned white = 255U - byte(3, i);
          px[0] = productOf(255U - byte(0, i), white);
          px[1] = productOf(255U - byte(1, i), white);
          px[2] = productOf(255U - byte(2, i), white);
          if (alpha) px[3] = byte(4, i);
        });
      };
    case Model::palette:
      break;  // by the colormap, in writePngPreview
  }
  throw std::logic_error("no pixel source for a palette");
}

}  // namespace

void writePngPreview(const std::filesystem::path& path, const hvArray* image, const hvArray* colormap,
                     double bitsPerSample, double photometric) {
  const hvClassID cls = hvGetClassID(image);
  if (cls == hvCELL_CLASS || cls == hvSTRUCT_CLASS || cls == hvCHAR_CLASS || cls == hvFUNCTION_CLASS) {
    throw std::runtime_error("arrays of class " + className(image) + " have no preview");
  }
  const std::size_t ndims = hvGetNumberOfDimensions(image);
  const std::size_t* dims = hvGetDimensions(image);
  const std::size_t rows = dims[0];
  const std::size_t cols = ndims > 1 ? dims[1] : 1;
  std::size_t samples = 1;
  for (std::size_t d = 2; d < ndims; ++d) samples *= dims[d];
  if (rows == 0 || cols == 0 || rows > 0x7FFFFFFF || cols > 0x7FFFFFFF) {
    throw std::runtime_error("an image of this size has no preview");
  }
  const bool hasPalette =
      !hvIsEmpty(colormap) && samples == 1 && hvGetClassID(colormap) == hvUINT16_CLASS && hvGetN(colormap) == 3;
  const Layout l = layoutOf(photometric, samples, hasPalette);
  const std::size_t plane = rows * cols;
  RowSource source;

  if (l.model == Model::palette) {
    // The colormap as bytes, looked up by the index each pixel holds.
    const std::size_t entries = hvGetM(colormap);
    const auto* map = static_cast<const std::uint16_t*>(hvGetData(colormap));
    std::vector<std::uint8_t> rgb(entries * 3);
    for (std::size_t e = 0; e < entries; ++e) {
      for (std::size_t k = 0; k < 3; ++k)
        rgb[e * 3 + k] = static_cast<std::uint8_t>((map[e + k * entries] + 128U) / 257U);
    }
    withElementType(cls, [&]<typename T>(const T*) {
      const T* in = static_cast<const T*>(hvGetData(image));
      source = [=, rgb = std::move(rgb)](std::size_t first, std::size_t count, std::uint8_t* out) {
        gather(rows, cols, 3, first, count, out, [&](std::size_t i, std::uint8_t* px) {
          const double v = static_cast<double>(in[i]);
          const std::size_t index = v >= 0 && v < static_cast<double>(entries) ? static_cast<std::size_t>(v) : entries;
          if (index < entries) {
            std::copy_n(rgb.data() + index * 3, 3, px);
          } else {
            std::fill_n(px, 3, std::uint8_t{0});
          }
        });
      };
    });
    commitFile(path, encodePng(cols, rows, 3, source).pieces());
    return;
  }

  const unsigned shown = l.colourSamples + (l.alpha ? 1 : 0);
  const auto encodeWith = [&](auto bytes) {
    commitFile(path, encodePng(cols, rows, l.channels, pixelSource(l, rows, cols, bytes)).pieces());
  };
  if (cls == hvUINT8_CLASS && bitsPerSample == 8) {
    encodeWith(StoredBytes{static_cast<const std::uint8_t*>(hvGetData(image)), plane});
  } else if (cls == hvLOGICAL_CLASS) {
    encodeWith(LogicalBytes{static_cast<const std::uint8_t*>(hvGetData(image)), plane});
  } else {
    withElementType(cls, [&]<typename T>(const T*) {
      const T* data = static_cast<const T*>(hvGetData(image));
      // Over the finite range of the samples shown.
      const auto [low, high] = finiteRange(data, plane * shown);
      encodeWith(ScaledBytes<T>{data, plane, low, high > low ? 255.0 / (high - low) : 0.0});
    });
  }
}

}  // namespace veltra
