// libvips in the peer table: each region as a libvips user reads it into memory: open the
// file, extract_area for a crop, subsample for a step, write_to_memory for the pixels. Both
// access modes are tried and the faster one is timed and reported; libvips keeps its default concurrency
// (the processors this process may run on) and its operation cache is off, so that no read is
// answered from an earlier one.
#include <vips/vips.h>

#include <stdexcept>

#include "peer_common.hpp"

namespace peers {
namespace {

struct Memory {
  std::unique_ptr<void, void (*)(void*)> data{nullptr, g_free};
  std::size_t size = 0;
};

struct ImageRef {
  VipsImage* image = nullptr;
  ~ImageRef() {
    if (image) g_object_unref(image);
  }
};

Memory readRegion(const std::filesystem::path& file, const benchcases::Region& r, VipsAccess access, bool whole) {
  ImageRef in, crop, step;
  in.image = vips_image_new_from_file(file.c_str(), "access", access, nullptr);
  if (!in.image) throw std::runtime_error(vips_error_buffer());
  VipsImage* at = in.image;
  if (!whole && r.step == 1) {
    if (vips_extract_area(at, &crop.image, int(r.colStart), int(r.rowStart), int(r.colStop - r.colStart + 1),
                          int(r.rowStop - r.rowStart + 1), nullptr))
      throw std::runtime_error(vips_error_buffer());
    at = crop.image;
  }
  if (r.step > 1) {
    if (vips_subsample(at, &step.image, int(r.step), int(r.step), nullptr))
      throw std::runtime_error(vips_error_buffer());
    at = step.image;
  }
  Memory m;
  m.data.reset(vips_image_write_to_memory(at, &m.size));
  if (!m.data) throw std::runtime_error(vips_error_buffer());
  return m;
}

std::string dtypeOf(VipsBandFormat f) {
  switch (f) {
    case VIPS_FORMAT_UCHAR:
      return "uint8";
    case VIPS_FORMAT_USHORT:
      return "uint16";
    case VIPS_FORMAT_FLOAT:
      return "float32";
    default:
      return "vipsformat" + std::to_string(int(f));
  }
}

}  // namespace

void runVips(const benchcases::Case& c, const std::filesystem::path& file, int repeat) {
  if (VIPS_INIT("peers_bench")) throw std::runtime_error("libvips does not start");
  vips_cache_set_max(0);
  vips_cache_set_max_mem(0);
  vips_cache_set_max_files(0);
  for (const benchcases::Region& r : benchcases::regions(c.layout)) {
    const bool whole = r.whole(c.layout);
    Outcome o{"vips", c.name, r.name};
    try {
      // Each access mode warmed and timed once; the faster is then timed `repeat` times.
      double fastest = -1;
      VipsAccess best = VIPS_ACCESS_RANDOM;
      for (VipsAccess access : {VIPS_ACCESS_RANDOM, VIPS_ACCESS_SEQUENTIAL}) {
        try {
          const double ms = timeReads(1, [&] { return readRegion(file, r, access, whole); }).front();
          if (fastest < 0 || ms < fastest) fastest = ms, best = access;
        } catch (const std::exception&) {
          vips_error_clear();  // the other mode may read it
        }
      }
      o.variant = best == VIPS_ACCESS_RANDOM ? "access=random" : "access=sequential";
      o.ms = timeReads(
          repeat, [&] { return readRegion(file, r, best, whole); }, false);
      const Memory m = readRegion(file, r, best, whole);
      o.sums = sumsOf(static_cast<const std::uint8_t*>(m.data.get()), m.size, c.layout.bits == 1);
      ImageRef probe;
      probe.image = vips_image_new_from_file(file.c_str(), nullptr);
      o.dtype = dtypeOf(vips_image_get_format(probe.image));
      o.shape = {std::size_t(r.rows()), std::size_t(r.cols()), std::size_t(vips_image_get_bands(probe.image))};
    } catch (const std::exception& e) {
      o.ok = false;
      o.note = e.what();
      vips_error_clear();
    }
    print(o);
  }
}

}  // namespace peers
