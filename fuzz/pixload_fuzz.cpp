// Fuzz target for pixload: the input is a TIFF file, and its trailer chooses the request's
// "index", "offset" and "pixelregion". Every input must end in a result or a host error, with
// the file closed and no array left behind.
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <span>

#include "pixload_input.hpp"
#include "support/fuzz_host.hpp"

namespace {

// What the selected image's full read would allocate, as its tags declare it. A few hundred
// bytes can declare gigabytes, which the module then allocates and fills as it should; such
// inputs only slow the search down, so the search leaves them out (kept inputs and the tests
// still run them).
constexpr unsigned __int128 kOutputBudget = 64u << 20;

unsigned __int128 declaredOutputBytes(const std::filesystem::path& file, const vfuzz::PixloadTrailer& p) {
  const TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
  const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
  unsigned __int128 bytes = 0;
  if (TIFF* tiff = TIFFOpen(file.c_str(), "r")) {
    bool selected = true;
    if (const auto offset = p.offsetValue()) {
      // As in the module: a failed move leaves whatever directory libtiff then holds current.
      TIFFSetSubDirectory(tiff, static_cast<std::uint64_t>(*offset));
    } else if (const double index = p.indexValue(); index != 1) {
      selected = TIFFSetDirectory(tiff, static_cast<std::uint16_t>(static_cast<std::int64_t>(index) - 1));
    }
    std::uint32_t width = 0, length = 0;
    std::uint16_t samples = 1, bits = 1, photometric = 0, format = 1;
    if (selected) {
      TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &length);
      TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
      TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
      TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
      TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
      const unsigned __int128 pixels = static_cast<unsigned __int128>(width) * length;
      // YCbCr comes back as RGBA; half floats are widened to singles beside the halves.
      bytes = photometric == PHOTOMETRIC_YCBCR ? pixels * 4 : pixels * samples * std::max<unsigned>(bits, 8) / 8;
      if (bits == 16 && format == SAMPLEFORMAT_IEEEFP) bytes *= 3;
    }
    TIFFClose(tiff);
  }
  TIFFSetErrorHandler(errors);
  TIFFSetWarningHandler(warnings);
  return bytes;
}

void checkResult(const gw::CallResult& result) {
  if (result.outputs.size() != 3) vfuzz::fail("pixload: not three results");
  for (const auto& out : result.outputs) {
    if (!out) vfuzz::fail("pixload: a result slot left empty");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vfuzz::initHost({"pixload"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vfuzz::Trailer trailer(std::span(data, size), vfuzz::PixloadTrailer::size);
  const auto p = vfuzz::PixloadTrailer::read(trailer);
  const auto file = vfuzz::workDir() / "input.tif";
  vfuzz::writeFile(file, trailer.body());
  if (!vfuzz::replaying() && declaredOutputBytes(file, p) > kOutputBudget) return -1;

  const vfuzz::Hygiene hygiene;
  {
    const hvArrayPtr request = pixrequest::requestArray(p.request(file));

    const auto outcome = vfuzz::call("pixload", 3, {request.get()});
    if (outcome.result) checkResult(*outcome.result);
  }
  hygiene.check("pixload");
  return 0;
}
