// pixload row-major in the peer table: the reader library as a C++ caller uses it, per read:
// open the file, describe its first directory, read the region in row-major order into a fresh
// host array: zero-filled, as the library writes only what it decodes, unless the library says
// the read writes every byte (pixtiff::writesEveryByte). An image of separate planes
// is read in planar order, each sample's plane row-major: the file's own layout, which is what
// tifffile (samples first) and GDAL (band-interleaved) give for it; its checksum is taken after
// the samples are put together, as the peers' are.
#include <cstring>
#include <stdexcept>
#include <vector>

#include "libhv/hv.hpp"
#include "peer_common.hpp"
#include "pixtiff/pixtiff.hpp"

namespace peers {
namespace {

struct RowMajorImage {
  hvArrayPtr array;
  std::shared_ptr<const pixtiff::Description> description;
  std::size_t bytes = 0;
  pixtiff::Order order = pixtiff::Order::rowMajor;
};

pixtiff::Order orderFor(const pixtiff::Description& d) {
  return d.planarConfig == 2 && d.outputSamples() > 1 ? pixtiff::Order::planar : pixtiff::Order::rowMajor;
}

// The image's bytes with the samples of a pixel together, as the checksums take them.
std::vector<std::uint8_t> interleaved(const RowMajorImage& image, std::size_t samples) {
  const auto* data = static_cast<const std::uint8_t*>(hvGetData(image.array.get()));
  if (image.order != pixtiff::Order::planar) return {data, data + image.bytes};
  const std::size_t element = image.description->elementBytes();
  const std::size_t pixels = image.bytes / element / samples;
  std::vector<std::uint8_t> out(image.bytes);
  for (std::size_t s = 0; s < samples; ++s) {
    for (std::size_t i = 0; i < pixels; ++i) {
      std::memcpy(&out[(i * samples + s) * element], data + (s * pixels + i) * element, element);
    }
  }
  return out;
}

RowMajorImage readRegion(const std::filesystem::path& file, const benchcases::Region& r) {
  const auto f = pixtiff::File::open(file.string(), file.filename().u16string());
  if (!f) throw std::runtime_error("cannot open " + file.string());
  RowMajorImage image;
  image.description = f->describeIndex(0);
  const pixtiff::Range rows{r.rowStart, r.step, std::uint64_t{r.rowStop} + 1};
  const pixtiff::Range cols{r.colStart, r.step, std::uint64_t{r.colStop} + 1};
  const pixtiff::Description& d = *image.description;
  pixtiff::Output out{nullptr, rows.count(), cols.count(), d.outputSamples(), d.elementBytes(), orderFor(d)};
  image.order = out.order;
  image.bytes = out.pageElements() * out.elementBytes;
  const std::size_t dims[2] = {image.bytes, 1};
  const bool everyByte = pixtiff::writesEveryByte({image.description}, rows, cols, out.order);
  image.array.reset(everyByte ? hvCreateUninitNumericArray(2, dims, hvUINT8_CLASS, hvREAL)
                              : hvCreateNumericArray(2, dims, hvUINT8_CLASS, hvREAL));
  out.data = hvGetData(image.array.get());
  pixtiff::ReadOptions options;
  options.order = out.order;
  options.outputZeroed = !everyByte;
  pixtiff::read(*f, {image.description}, rows, cols, out, options);
  return image;
}

}  // namespace

void runPixtiffRowMajor(const benchcases::Case& c, const std::filesystem::path& file, int repeat) {
  for (const benchcases::Region& r : benchcases::regions(c.layout)) {
    Outcome o{"pixload-row", c.name, r.name};
    try {
      o.ms = timeReads(repeat, [&] { return readRegion(file, r); });
      const RowMajorImage image = readRegion(file, r);
      const std::vector<std::uint8_t> bytes = interleaved(image, image.description->outputSamples());
      o.sums = sumsOf(bytes.data(), bytes.size(), c.layout.bits == 1);
      o.dtype = image.description->dtypeName();
      o.shape = {std::size_t(r.rows()), std::size_t(r.cols()), image.description->outputSamples()};
    } catch (const std::exception& e) {
      o.ok = false;
      o.note = e.what();
    } catch (...) {
      o.ok = false;
      o.note = "the read failed";
    }
    print(o);
  }
}

}  // namespace peers
