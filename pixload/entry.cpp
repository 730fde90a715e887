// pixload's entry: one request in, the image, its colormap and an info record out. The file is
// opened, read and closed within the call; nothing is kept between calls.
#include <algorithm>
#include <bit>
#include <limits>
#include <new>
#include <stdexcept>

#include "conversions.hpp"
#include "current_file.hpp"
#include "libqri18n/path.hpp"
#include "libqrtiffgwutils/qrtiffgwutils.hpp"
#include "messages.hpp"
#include "pixtiff/sample_class.hpp"
#include "readers.hpp"
#include "veltra/module.hpp"

namespace {

TIFF* openTiffFile(const hvArray* filenameArray) {
  // "m": never mapped, so a file cut short or overwritten while it is read gives read errors,
  // not a signal.
  TIFF* tiff = UOpen(get_ustring(filenameArray), "rm");
  if (!tiff) QRTIFFcheckError();
  QRTIFFsuppressWarning();
  return tiff;
}

void closeTiffFile(TIFF* tiff) {
  currentFileName().clear();
  TIFFClose(tiff);
}

// Closes the file and empties the current file name on every way out of the call.
class OpenFile {
 public:
  explicit OpenFile(TIFF* tiff) : tiff_(tiff) {}
  ~OpenFile() { closeTiffFile(tiff_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  TIFF* get() const { return tiff_; }

 private:
  TIFF* tiff_;
};

// Makes the requested directory current; returns how the readers' own handles find it.
DecodeSource selectDirectory(TIFF* tiff, const hvArray* request) {
  DecodeSource source = DecodeSource::of(tiff);
  if (const hvArray* offset = hvGetField(request, 0, "offset")) {
    // A failure shows up on the error record, raised once the tags have been read.
    source.byOffset = true;
    source.offset = pixload::toUnsigned64(hvGetScalar(offset));
    TIFFSetSubDirectory(tiff, source.offset);
    return source;
  }
  const std::int32_t index = pixload::toSigned32(hvGetScalar(hvGetField(request, 0, "index")));
  if (index > 65536) pixload::raiseIndexNotInRange();
  // Index 1 is directory 0; index 0 (and anything that wraps) asks for directory 65535.
  const auto directory = static_cast<std::uint16_t>(static_cast<std::uint32_t>(index) - 1U);
  source.directory = directory;
  if (directory == 0) return source;  // the first directory is current once the file is open
  if (!TIFFSetDirectory(tiff, directory)) {
    QRTIFFcheckError();
    pixload::raiseInvalidDirIndex(index);
  }
  return source;
}

hvArrayPtr dispatch(const TiffImageInfo& info, const PixelRegion& region) {
  if (info.photometric == PHOTOMETRIC_YCBCR) {
    return info.isTiled ? readRgbaTiles(info, region) : readRgbaStrips(info, region);
  }
  if (info.isTiled) {
    return info.planarConfig == PLANARCONFIG_CONTIG ? readTilesContig(info, region) : readTilesSeparate(info, region);
  }
  return info.planarConfig == PLANARCONFIG_CONTIG ? readStripsContig(info, region) : readStripsSeparate(info, region);
}

// Half-precision samples come back from the readers as raw 16-bit patterns.
hvArrayPtr widenHalfPrecision(const hvArray* halves, const PixelRegion& region, const TiffImageInfo& info) {
  const std::size_t dims[3] = {(region.rowStop - region.rowStart) / region.rowIncr + 1,
                               (region.colStop - region.colStart) / region.colIncr + 1, info.samplesPerPixel};
  hvArrayPtr singles(hvCreateUninitNumericArray(3, dims, hvSINGLE_CLASS, hvREAL));
  const auto* in = static_cast<const std::uint16_t*>(hvGetData(halves));
  auto* out = static_cast<float*>(hvGetData(singles.get()));
  const std::size_t count = std::min(get_number_of_elements(halves), get_number_of_elements(singles.get()));
  qrtiffgwutils::widenHalves(out, in, count);
  return singles;
}

hvArrayPtr readImage(TiffImageInfo& info, const hvArray* pixelregionArray) {
  PixelRegion region;
  parsePixelRegion(pixelregionArray, info, region);
  validateImageInfo(info);
  // libtiff converts YCbCr to 8-bit RGB; validation has already required 8 bits.
  if (info.photometric == PHOTOMETRIC_YCBCR) info.bitsPerSample = 8;
  hvArrayPtr image = dispatch(info, region);
  // What libtiff reported while the readers read, they dealt with (zeros, and the warning of
  // unreadable data): no later step may raise it.
  QRTIFFinitializeErrorStack();
  QRTIFFsuppressWarning();
  if (pixtiff::isHalfFloat(info.bitsPerSample, info.sampleFormat)) {
    return widenHalfPrecision(image.get(), region, info);
  }
  return image;
}

hvArrayPtr readColormap(TIFF* tiff, const TiffImageInfo& info) {
  if (info.photometric != PHOTOMETRIC_PALETTE) return hvArrayPtr(hvCreateDoubleMatrix(0, 0, hvREAL));
  std::uint16_t* red = nullptr;
  std::uint16_t* green = nullptr;
  std::uint16_t* blue = nullptr;
  const int found = TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue);
  QRTIFFcheckError();
  // Without the tag libtiff leaves the pointers unset.
  if (found != 1 || !red || !green || !blue) pixload::raiseMissingColormap(currentFileName());
  const std::size_t n = std::size_t{1} << info.bitsPerSample;  // at most 2^16: validated
  const std::size_t dims[2] = {n, 3};
  hvArrayPtr colormap(hvCreateNumericArray(2, dims, hvUINT16_CLASS, hvREAL));
  auto* out = static_cast<std::uint16_t*>(hvGetData(colormap.get()));
  std::copy_n(red, n, out);
  std::copy_n(green, n, out + n);
  std::copy_n(blue, n, out + 2 * n);
  return colormap;
}

hvArrayPtr makeInfo(const TiffImageInfo& info) {
  const char* names[] = {"Photo", "BitsPerSample"};
  hvArrayPtr record(hvCreateStructMatrix(1, 1, 2, names));
  // The quiet NaN with the sign bit set: what callers compare "no tag" against.
  const double photo = info.photometric == 65535 ? std::bit_cast<double>(std::uint64_t{0xFFF8000000000000ULL})
                                                 : static_cast<double>(info.photometric);
  hvSetField(record.get(), 0, "Photo", hvCreateDoubleScalar(photo));
  hvSetField(record.get(), 0, "BitsPerSample", hvCreateDoubleScalar(info.bitsPerSample));
  return record;
}

}  // namespace

extern "C" void gwFunction(int outCount, hvArray* outputs[], int inCount, const hvArray* inputs[]) {
  TIFFSetErrorHandler(QRTIFFerrHandler);
  TIFFSetWarningHandler(nullptr);
  QRTIFFinitializeErrorStack();

  const hvArray* request = inCount > 0 ? inputs[0] : nullptr;
  const hvArray* filename = hvGetField(request, 0, "filename");
  TIFF* tiff = openTiffFile(filename);
  if (!tiff) pixload::raiseUnableToOpenFile(get_ustring(filename));
  const OpenFile file(tiff);
  currentFileName() = extract_filename(make_native_form(get_ustring(filename), true));

  hvArrayPtr results[3];
  try {
    const DecodeSource source = selectDirectory(tiff, request);
    QRTIFFsuppressWarning();
    TiffImageInfo info;
    readImageInfo(tiff, info);
    info.decodeSource = source;
    results[0] = readImage(info, hvGetField(request, 0, "pixelregion"));
    results[1] = readColormap(tiff, info);
    results[2] = makeInfo(info);
  } catch (const std::length_error&) {
    pixload::raiseValidateOutOfMemory();
  } catch (const std::bad_alloc&) {
    // A buffer the file's tags size beyond memory (a tile 2^31 pixels wide) is bad input too:
    // it gets the module's error, not the allocator's bare text.
    pixload::raiseOutOfMemory(currentFileName());
  }
  // The host always provides at least one slot, and as many as the caller asked for.
  const int slots = std::min(std::max(outCount, 1), 3);
  for (int i = 0; i < slots; ++i) outputs[i] = results[i].release();
}
