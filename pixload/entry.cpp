// pixload's entry: one request in, the image, its colormap and an info record out, through the
// pixtiff library. The file is opened, read and closed within the call; nothing is kept between
// calls. Directories are counted from one, and the image is column-major, as the host's are.
#include <algorithm>
#include <bit>
#include <limits>
#include <new>
#include <stdexcept>

#include "conversions.hpp"
#include "libqri18n/path.hpp"
#include "libqrtiffgwutils/qrtiffgwutils.hpp"
#include "library_errors.hpp"
#include "pixtiff/pixtiff.hpp"
#include "request_region.hpp"
#include "veltra/module.hpp"

namespace {

// The requested directory: by offset when the request has one, else by one-based index.
std::shared_ptr<const pixtiff::Description> selectDirectory(pixtiff::File& file,
                                                            const std::shared_ptr<const pixtiff::Description>& first,
                                                            const hvArray* request) {
  if (const hvArray* offset = hvGetField(request, 0, "offset")) {
    return file.describe(pixload::toUnsigned64(hvGetScalar(offset)));
  }
  const std::int32_t index = pixload::toSigned32(hvGetScalar(hvGetField(request, 0, "index")));
  if (index > 65536) pixload::throwIndexNotInRange();
  // Index 1 is directory 0; index 0 (and anything that wraps) asks for directory 65535.
  const auto directory = static_cast<std::uint16_t>(static_cast<std::uint32_t>(index) - 1U);
  if (directory == 0) return first;
  if (!file.offsetOf(directory)) pixload::throwInvalidDirIndex(index);
  return file.describeIndex(directory);
}

hvArrayPtr createOutput(const pixtiff::Description& d, const PixelRegion& region) {
  const std::size_t dims[3] = {region.numOutRows, region.numOutCols, d.outputSamples()};
  // Zero-filled: elements of a strip or tile that cannot be read are simply not written. A
  // large array is fresh memory from the kernel, so the zeros cost nothing until data arrives.
  const int classID = d.outputClass();
  if (classID == hvLOGICAL_CLASS) return hvArrayPtr(hvCreateLogicalArray(3, dims));
  return hvArrayPtr(hvCreateNumericArray(3, dims, static_cast<hvClassID>(classID), hvREAL));
}

hvArrayPtr readColormap(const pixtiff::Description& d, const std::u16string& name) {
  if (d.photometric != PHOTOMETRIC_PALETTE) return hvArrayPtr(hvCreateDoubleMatrix(0, 0, hvREAL));
  if (d.colormapError) pixtiff::throwLibtiffError(d.colormapError->first, d.colormapError->second);
  if (!d.colormapFound) pixload::throwMissingColormap(name);
  const std::size_t n = d.colormap.size() / 3;
  const std::size_t dims[2] = {n, 3};
  hvArrayPtr colormap(hvCreateNumericArray(2, dims, hvUINT16_CLASS, hvREAL));
  std::copy(d.colormap.begin(), d.colormap.end(), static_cast<std::uint16_t*>(hvGetData(colormap.get())));
  return colormap;
}

hvArrayPtr makeInfo(const pixtiff::Description& d) {
  const char* names[] = {"Photo", "BitsPerSample"};
  hvArrayPtr record(hvCreateStructMatrix(1, 1, 2, names));
  // The quiet NaN with the sign bit set: what callers compare "no tag" against.
  const double photo =
      d.photometric ? static_cast<double>(*d.photometric) : std::bit_cast<double>(std::uint64_t{0xFFF8000000000000ULL});
  hvSetField(record.get(), 0, "Photo", hvCreateDoubleScalar(photo));
  // What the module reports for YCbCr: the 8 bits of the converted RGB.
  const unsigned bits = d.photometric == PHOTOMETRIC_YCBCR ? 8 : d.bitsPerSample;
  hvSetField(record.get(), 0, "BitsPerSample", hvCreateDoubleScalar(bits));
  return record;
}

// Hands the warnings the library kept to the host, in the order they arose.
void flushWarnings(std::vector<pixtiff::Warning>& warnings) {
  for (const pixtiff::Warning& w : warnings) hvWarningMsgId(w);
  warnings.clear();
}

}  // namespace

extern "C" void gwFunction(int outCount, hvArray* outputs[], int inCount, const hvArray* inputs[]) {
  QRTIFFinitializeErrorStack();

  const hvArray* request = inCount > 0 ? inputs[0] : nullptr;
  const hvArray* filename = hvGetField(request, 0, "filename");
  const std::u16string path = get_ustring(filename);
  const auto native = make_native_form(path, true);
  const std::u16string name = extract_filename(native);
  std::vector<pixtiff::Warning> warnings;
  std::string reason;
  hvArrayPtr results[3];
  try {
    const std::shared_ptr<pixtiff::File> file =
        path.empty() ? nullptr : pixtiff::File::open(make_native_access_form(native), name);
    if (!file) pixload::throwUnableToOpenFile(path);
    try {
      // libtiff reads the first directory when it opens a file: one it cannot read is refused
      // whichever directory is asked for.
      const auto first = file->describeFirst();
      if (!first) pixload::throwUnableToOpenFile(path);
      const auto d = selectDirectory(*file, first, request);
      pixtiff::checkDescription(*d, warnings);
      TiffImageInfo bounds;
      bounds.imageWidth = d->width;
      bounds.imageLength = d->length;
      PixelRegion region;
      parsePixelRegion(hvGetField(request, 0, "pixelregion"), bounds, region);
      pixtiff::validateDescription(*d, warnings);
      results[0] = createOutput(*d, region);
      pixtiff::Output out{hvGetData(results[0].get()), region.numOutRows, region.numOutCols,
                          d->outputSamples(),          d->elementBytes(), pixtiff::Order::columnMajor};
      pixtiff::ReadOptions options;
      options.warnings = &warnings;
      options.reason = &reason;
      options.checked = true;
      pixtiff::read(*file, {d}, {region.rowStart, region.rowIncr, region.rowStop + 1},
                    {region.colStart, region.colIncr, region.colStop + 1}, out, options);
      flushWarnings(warnings);
      results[1] = readColormap(*d, file->name());
      results[2] = makeInfo(*d);
    } catch (const std::length_error&) {
      pixload::throwValidateOutOfMemory();
    } catch (const std::bad_alloc&) {
      // A buffer the file's tags size beyond memory (a tile 2^31 pixels wide) is bad input too:
      // it gets the module's error, not the allocator's bare text.
      pixload::throwOutOfMemory(name);
    }
  } catch (const qrfl::IMsgIDException& error) {
    flushWarnings(warnings);
    // Kept as libtiff's reason for the call, so that a caller can show it beside the error.
    if (!reason.empty()) QRTIFFrecordReason(reason);
    do_legacy_hv_error(error);
    throw;
  } catch (...) {
    flushWarnings(warnings);
    throw;
  }
  // The host always provides at least one slot, and as many as the caller asked for.
  const int slots = std::min(std::max(outCount, 1), 3);
  for (int i = 0; i < slots; ++i) outputs[i] = results[i].release();
}
