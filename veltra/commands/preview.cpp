// The preview writer of preview.hpp: the samples shown are first brought to bytes (as stored, or
// scaled), then each band of rows is gathered from the column-major planes into pixels of the
// photometric model and handed to the banded PNG encoder.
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
    case hvLOGICAL_CLASS: return f(static_cast<const bool*>(nullptr));
    case hvINT8_CLASS: return f(static_cast<const std::int8_t*>(nullptr));
    case hvUINT8_CLASS: return f(static_cast<const std::uint8_t*>(nullptr));
    case hvINT16_CLASS: return f(static_cast<const std::int16_t*>(nullptr));
    case hvUINT16_CLASS: return f(static_cast<const std::uint16_t*>(nullptr));
    case hvINT32_CLASS: return f(static_cast<const std::int32_t*>(nullptr));
    case hvUINT32_CLASS: return f(static_cast<const std::uint32_t*>(nullptr));
    case hvINT64_CLASS: return f(static_cast<const std::int64_t*>(nullptr));
    case hvUINT64_CLASS: return f(static_cast<const std::uint64_t*>(nullptr));
    case hvSINGLE_CLASS: return f(static_cast<const float*>(nullptr));
    case hvDOUBLE_CLASS: return f(static_cast<const double*>(nullptr));
    default: throw std::runtime_error("an array of this class has no preview");
  }
}

// The first `count` samples of every pixel as bytes, plane after plane (column-major, like the
// image): the planes themselves when they already are bytes to show as stored.
class BytePlanes {
 public:
  BytePlanes(const hvArray* image, std::size_t plane, unsigned count, double bitsPerSample) : plane_(plane) {
    const hvClassID cls = hvGetClassID(image);
    if (cls == hvUINT8_CLASS && bitsPerSample == 8) {
      data_ = static_cast<const std::uint8_t*>(hvGetData(image));
      return;
    }
    owned_.resize(plane * count);
    withElementType(cls, [&]<typename T>(const T*) {
      const T* in = static_cast<const T*>(hvGetData(image));
      const std::size_t n = plane * count;
      if constexpr (std::is_same_v<T, bool>) {
        for (std::size_t i = 0; i < n; ++i) owned_[i] = in[i] ? 255 : 0;
      } else {
        // Scaled over the finite range of the samples shown.
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (std::size_t i = 0; i < n; ++i) {
          const double v = static_cast<double>(in[i]);
          if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
          }
        }
        if (!(low <= high)) low = high = 0;
        const double scale = high > low ? 255.0 / (high - low) : 0.0;
        for (std::size_t i = 0; i < n; ++i) {
          const double v = static_cast<double>(in[i]);
          const double scaled = std::isnan(v) ? 0.0 : std::clamp((v - low) * scale, 0.0, 255.0);
          owned_[i] = static_cast<std::uint8_t>(std::lround(scaled));
        }
      }
    });
    data_ = owned_.data();
  }
  const std::uint8_t* plane(unsigned s) const { return data_ + plane_ * s; }

 private:
  std::size_t plane_;
  std::vector<std::uint8_t> owned_;
  const std::uint8_t* data_ = nullptr;
};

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
  const bool hasPalette = !hvIsEmpty(colormap) && samples == 1 && hvGetClassID(colormap) == hvUINT16_CLASS &&
                          hvGetN(colormap) == 3;
  const Layout l = layoutOf(photometric, samples, hasPalette);
  const std::size_t plane = rows * cols;
  RowSource source;

  if (l.model == Model::palette) {
    // The colormap as bytes, looked up by the index each pixel holds.
    const std::size_t entries = hvGetM(colormap);
    const auto* map = static_cast<const std::uint16_t*>(hvGetData(colormap));
    std::vector<std::uint8_t> rgb(entries * 3);
    for (std::size_t e = 0; e < entries; ++e) {
      for (std::size_t k = 0; k < 3; ++k) rgb[e * 3 + k] = static_cast<std::uint8_t>((map[e + k * entries] + 128U) / 257U);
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
  const BytePlanes bytes(image, plane, shown, bitsPerSample);
  const std::uint8_t* p0 = bytes.plane(0);
  const std::uint8_t* p1 = shown > 1 ? bytes.plane(1) : nullptr;
  const std::uint8_t* p2 = shown > 2 ? bytes.plane(2) : nullptr;
  const std::uint8_t* p3 = shown > 3 ? bytes.plane(3) : nullptr;
  const std::uint8_t* p4 = shown > 4 ? bytes.plane(4) : nullptr;
  const bool alpha = l.alpha;
  const unsigned ch = l.channels;
  switch (l.model) {
    case Model::grey:
    case Model::whiteIsZero: {
      const std::uint8_t flip = l.model == Model::whiteIsZero ? 0xFF : 0;
      source = [=](std::size_t first, std::size_t count, std::uint8_t* out) {
        if (alpha) {
          gather(rows, cols, ch, first, count, out, [&](std::size_t i, std::uint8_t* px) {
            px[0] = p0[i] ^ flip;
            px[1] = p1[i];
          });
        } else {
          gather(rows, cols, ch, first, count, out, [&](std::size_t i, std::uint8_t* px) { px[0] = p0[i] ^ flip; });
        }
      };
      break;
    }
    case Model::rgb:
      source = [=](std::size_t first, std::size_t count, std::uint8_t* out) {
        if (alpha) {
          gather(rows, cols, ch, first, count, out, [&](std::size_t i, std::uint8_t* px) {
            px[0] = p0[i];
            px[1] = p1[i];
            px[2] = p2[i];
            px[3] = p3[i];
          });
        } else {
          gather(rows, cols, ch, first, count, out, [&](std::size_t i, std::uint8_t* px) {
            px[0] = p0[i];
            px[1] = p1[i];
            px[2] = p2[i];
          });
        }
      };
      break;
    case Model::cmyk:
      source = [=](std::size_t first, std::size_t count, std::uint8_t* out) {
        gather(rows, cols, ch, first, count, out, [&](std::size_t i, std::uint8_t* px) {
          const unsigned white = 255U - p3[i];
          px[0] = productOf(255U - p0[i], white);
          px[1] = productOf(255U - p1[i], white);
          px[2] = productOf(255U - p2[i], white);
          if (alpha) px[3] = p4[i];
        });
      };
      break;
    case Model::palette: break;  // above
  }
  commitFile(path, encodePng(cols, rows, ch, source).pieces());
}

}  // namespace veltra
