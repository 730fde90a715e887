// The description of one directory: its tags read once, as the readers and the listing both
// use them, and what the readers accept. One function for both.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include "libqrtiffgwutils/qrtiffgwutils.hpp"
#include "library_errors.hpp"
#include "pixtiff/tags.hpp"
#include "readers.hpp"
#include "tiff_image_info.hpp"

namespace pixtiff {
namespace {

template <typename T>
T tagOr(TIFF* tiff, ttag_t tag, T fallback) {
  // T must be exactly the type libtiff stores for the tag: TIFFGetField is variadic, so the
  // compiler cannot catch a 16-bit variable passed where 32 bits are written.
  T value{};
  return TIFFGetField(tiff, tag, &value) == 1 ? value : fallback;
}

std::string compressionName(std::uint16_t code) {
  // The pixtiff name wins, then the one of libtiff's codec table. A code that neither knows gives
  // an empty string, not an error.
  if (std::string name = getCompressionScheme(code); !name.empty()) return name;
  const TIFFCodec* codec = TIFFFindCODEC(code);
  return codec && codec->name ? codec->name : std::string();
}

}  // namespace

// Reads the tags through libtiff on the directory the handle is on now. A missing tag ends as a
// default or a warning in the result, never as an exception raised here; validateDescription is
// where a description gets refused.
Description readDescription(File::Handle& handle) {
  TIFF* tiff = handle.tiff;
  Description d;
  d.width = tagOr<std::uint32_t>(tiff, TIFFTAG_IMAGEWIDTH, 0);
  d.length = tagOr<std::uint32_t>(tiff, TIFFTAG_IMAGELENGTH, 0);
  std::uint32_t depth = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEDEPTH, &depth);
  d.depth = depth;
  if (std::uint16_t photometric = 0; TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1) {
    d.photometric = photometric;
  } else {
    // The field stays empty here, so the comparisons with photometric values below are false, and
    // validateDescription later puts 65535 in its place.
    d.readWarnings.push_back(qrfl::makeBaseMsgID<VELTRA::pictdata::pixload::missingPhotometricTag>());
  }
  if (d.photometric == PHOTOMETRIC_LOGL || d.photometric == PHOTOMETRIC_LOGLUV) {
    d.readWarnings.push_back(qrfl::makeBaseMsgID<VELTRA::pictdata::pixload::loglLogluvImage>());
  }
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &d.compression);
  d.compressionSupported = !getCompressionScheme(d.compression).empty();
  d.compressionName = compressionName(d.compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &d.samplesPerPixel);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &d.bitsPerSample);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &d.sampleFormat);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &d.planarConfig);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &d.fillOrder);
  d.subfileType = tagOr<std::uint32_t>(tiff, TIFFTAG_SUBFILETYPE, 0);
  d.tiled = TIFFIsTiled(tiff) == 1;
  if (d.tiled) {
    d.tileWidth = tagOr<std::uint32_t>(tiff, TIFFTAG_TILEWIDTH, 0);
    d.tileLength = tagOr<std::uint32_t>(tiff, TIFFTAG_TILELENGTH, 0);
  } else {
    std::uint32_t rows = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    d.rowsPerStripTag = rows;
    // The raw tag is kept beside the usable number. An image of 600 rows whose tag says
    // 4294967295, or 0, gets 600 rows per strip here, while rowsPerStripTag still shows what was
    // stored.
    d.rowsPerStrip = rows == 0 || rows > d.length ? d.length : rows;
  }
  std::uint16_t count = 0;
  std::uint64_t* offsets = nullptr;
  // Copied at once: libtiff's array goes with the directory.
  if (TIFFGetField(tiff, TIFFTAG_SUBIFD, &count, &offsets) == 1 && offsets) d.subIfds.assign(offsets, offsets + count);
  // Anything libtiff reported while the directory was read.
  d.libtiffError = handle.takeError();
  if (d.bitsPerSample <= 16) {
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 1 && red && green && blue) {
      // The limit of 16 bits above keeps this at 65536 entries or fewer per colour. The three
      // colours are stored one after the other, so for 8 bits the green of index 5 is at 256 + 5 =
      // 261.
      const std::size_t n = std::size_t{1} << d.bitsPerSample;
      d.colormap.reserve(3 * n);
      d.colormap.insert(d.colormap.end(), red, red + n);
      d.colormap.insert(d.colormap.end(), green, green + n);
      d.colormap.insert(d.colormap.end(), blue, blue + n);
      d.colormapFound = true;
    }
    d.colormapError = handle.takeError();
  }
  return d;
}

namespace {

// Tags libtiff reads with rules of their own (per-sample values, codec set-up, pseudo-tags,
// values it checks against others): a directory with any of them is left to libtiff.
bool readBySpecialRules(std::uint16_t code) {
  // Listing a tag here has effects further on. ColorMap sends palette images to libtiff, which is
  // why describeFromTags fills no colormap; ExtraSamples does the same for images that declare an
  // alpha channel; and without ImageDepth the depth can only be 1.
  switch (code) {
    case TIFFTAG_OSUBFILETYPE:
    case TIFFTAG_MINSAMPLEVALUE:
    case TIFFTAG_MAXSAMPLEVALUE:
    case TIFFTAG_GROUP3OPTIONS:
    case TIFFTAG_GROUP4OPTIONS:
    case TIFFTAG_TRANSFERFUNCTION:
    case TIFFTAG_COLORMAP:
    case TIFFTAG_HALFTONEHINTS:
    case TIFFTAG_BADFAXLINES:
    case TIFFTAG_CLEANFAXDATA:
    case TIFFTAG_CONSECUTIVEBADFAXLINES:
    case TIFFTAG_INKSET:
    case TIFFTAG_NUMBEROFINKS:
    case TIFFTAG_DOTRANGE:
    case TIFFTAG_EXTRASAMPLES:
    case TIFFTAG_SMINSAMPLEVALUE:
    case TIFFTAG_SMAXSAMPLEVALUE:
    case TIFFTAG_JPEGTABLES:
    case TIFFTAG_YCBCRCOEFFICIENTS:
    case TIFFTAG_YCBCRSUBSAMPLING:
    case TIFFTAG_YCBCRPOSITIONING:
    case TIFFTAG_REFERENCEBLACKWHITE:
    case TIFFTAG_IMAGEDEPTH:
    case TIFFTAG_TILEDEPTH:
      return true;
    default:
      return code >= TIFFTAG_JPEGPROC && code <= TIFFTAG_JPEGACTABLES;  // old-style JPEG
  }
}

// Compressions whose codecs read no tags of their own beyond the predictor at a directory read.
bool plainCodec(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
      // A codec libtiff knows by number may still be left out of its build, and then the directory
      // goes to libtiff as well.
      return TIFFIsCODECConfigured(compression) == 1;
    default:
      return false;
  }
}

// Written without a + b - 1, which could wrap for large a. 600 rows in strips of 256 give 2 + 1 =
// 3. The divisor must not be 0, so callers check theirs first.
constexpr std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// libtiff's directory reads refuse tables of more entries than this.
constexpr std::uint64_t kLibtiffMostEntries = 4096;
// More chunks than this are loaded as a read needs them (pixtiff::File), which is libtiff's.
constexpr std::uint64_t kMostOwnChunks = std::uint64_t{1} << 16;
// A list of kMostOwnChunks offsets of 8 bytes takes 512 KiB and so stays under this limit.
constexpr std::uint64_t kMostOwnValueBytes = std::uint64_t{1} << 20;
// libtiff cuts one uncompressed strip into strips of about this many bytes.
constexpr std::uint64_t kChopStripBytes = 8192;

}  // namespace

// Works in two steps: the walk gathers values and notes whether one was refused, then the checks
// below compare them with each other. An empty result is no error; it means that libtiff must read
// this directory. A check that is loosened must still give what readDescription would give for the
// same directory. Success sets ownParse and fills the chunk arrays, which describeAsKnown builds
// on.
std::optional<Description> describeFromTags(const std::function<std::size_t(void*, std::size_t, std::uint64_t)>& read,
                                            std::uint64_t fileSize, std::uint64_t offset, bool bigTiff,
                                            bool byteSwapped, DirectoryBytes* seen) {
  // The values the description needs, gathered as the decoder walks the table; any entry read
  // by rules not kept here, or of a form they do not take, leaves the directory to libtiff.
  std::optional<std::uint64_t> width, length, bits, samples, photometric, compression, rowsPerStrip, tileWidth,
      tileLength, predictor;
  // These are the values that hold when the tag is absent. The optionals above have none, so that
  // a missing required tag can be told from a stored one.
  std::uint64_t sampleFormat = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, fillOrder = FILLORDER_MSB2LSB,
                subfileType = 0;
  // Kept for a check after the walk: BitsPerSample (258) comes before SamplesPerPixel (277) in a
  // sorted table, so the number of samples is not known yet when its entry is visited.
  std::uint64_t bitsCount = 0, formatCount = 0;
  std::optional<std::vector<std::uint64_t>> stripOffsets, stripCounts, tileOffsets, tileCounts;
  std::vector<std::uint64_t> subIfds;
  std::size_t entries = 0;
  std::uint16_t previous = 0;
  bool refused = false;

  // One unsigned number of an integer type, or none.
  const auto scalar = [&](const RawEntry& e) -> std::optional<std::uint64_t> {
    const auto type = static_cast<TagType>(e.type);
    if (e.count != 1 || (type != TagType::shortInt && type != TagType::longInt)) return std::nullopt;
    return unsignedAt(e, 0, byteSwapped);
  };
  // One value per sample, all the same (libtiff keeps one).
  const auto perSample = [&](const RawEntry& e) -> std::optional<std::uint64_t> {
    // Three samples of 8, 8, 8 bits give 8, while 5, 6, 5 give none. The count is tested first
    // because element 0 is read without a further check.
    if (static_cast<TagType>(e.type) != TagType::shortInt || e.count == 0) return std::nullopt;
    const std::uint64_t first = unsignedAt(e, 0, byteSwapped);
    for (std::uint64_t i = 1; i < e.count; ++i) {
      if (unsignedAt(e, i, byteSwapped) != first) return std::nullopt;
    }
    return first;
  };
  const auto offsets = [&](const RawEntry& e) -> std::optional<std::vector<std::uint64_t>> {
    const auto type = static_cast<TagType>(e.type);
    // The 8-byte type counts only in a BigTIFF file; in a classic one it refuses the directory.
    if (type != TagType::shortInt && type != TagType::longInt && !(bigTiff && type == TagType::long8)) {
      return std::nullopt;
    }
    std::vector<std::uint64_t> values(e.count);
    for (std::uint64_t i = 0; i < e.count; ++i) values[i] = unsignedAt(e, i, byteSwapped);
    return values;
  };
  // Once refused is set nothing clears it, and visit then skips the remaining entries, so a later
  // good value cannot hide an earlier bad one.
  const auto take = [&](std::optional<std::uint64_t>& into, std::optional<std::uint64_t> value) {
    into = value;
    refused = refused || !value;
  };
  const auto takeArray = [&](std::optional<std::vector<std::uint64_t>>& into,
                             std::optional<std::vector<std::uint64_t>> value) {
    into = std::move(value);
    refused = refused || !into;
  };
  const auto visit = [&](const RawEntry& e) {
    // Out of order or twice: libtiff sorts and drops, with its warnings.
    if (refused || (entries++ > 0 && e.code <= previous) || readBySpecialRules(e.code)) {
      refused = true;
      return;
    }
    // Each code must exceed this one. The first entry is exempt through the entry count, since
    // previous starts at 0 without standing for a tag.
    previous = e.code;
    std::optional<std::uint64_t> value;
    switch (e.code) {
      case TIFFTAG_SUBFILETYPE:
        take(value, scalar(e));
        subfileType = value.value_or(0);
        break;
      case TIFFTAG_IMAGEWIDTH:
        take(width, scalar(e));
        break;
      case TIFFTAG_IMAGELENGTH:
        take(length, scalar(e));
        break;
      case TIFFTAG_BITSPERSAMPLE:
        take(bits, perSample(e));
        bitsCount = e.count;
        break;
      case TIFFTAG_COMPRESSION:
        take(compression, scalar(e));
        break;
      case TIFFTAG_PHOTOMETRIC:
        take(photometric, scalar(e));
        break;
      case TIFFTAG_FILLORDER:
        take(value, scalar(e));
        fillOrder = value.value_or(0);
        break;
      case TIFFTAG_STRIPOFFSETS:
        takeArray(stripOffsets, offsets(e));
        break;
      case TIFFTAG_ORIENTATION:
        take(value, scalar(e));
        // The order of the conditions matters: when the value was not taken, refused is already
        // true and the empty optional is not dereferenced.
        refused = refused || *value < ORIENTATION_TOPLEFT || *value > ORIENTATION_LEFTBOT;
        break;
      case TIFFTAG_SAMPLESPERPIXEL:
        take(samples, scalar(e));
        break;
      case TIFFTAG_ROWSPERSTRIP:
        take(rowsPerStrip, scalar(e));
        break;
      case TIFFTAG_STRIPBYTECOUNTS:
        takeArray(stripCounts, offsets(e));
        break;
      case TIFFTAG_PLANARCONFIG:
        take(value, scalar(e));
        planar = value.value_or(0);
        break;
      case TIFFTAG_PREDICTOR:
        take(predictor, scalar(e));
        break;
      case TIFFTAG_TILEWIDTH:
        take(tileWidth, scalar(e));
        break;
      case TIFFTAG_TILELENGTH:
        take(tileLength, scalar(e));
        break;
      case TIFFTAG_TILEOFFSETS:
        takeArray(tileOffsets, offsets(e));
        break;
      case TIFFTAG_TILEBYTECOUNTS:
        takeArray(tileCounts, offsets(e));
        break;
      case TIFFTAG_SUBIFD: {
        const auto type = static_cast<TagType>(e.type);
        // libtiff hands out the number of sub-directories in 16 bits, as readDescription receives
        // it, so a longer list is left to it.
        if (e.count > 0xFFFF || !(type == TagType::longInt || type == TagType::ifd ||
                                  (bigTiff && (type == TagType::long8 || type == TagType::ifd8)))) {
          refused = true;
          break;
        }
        subIfds.resize(e.count);
        for (std::uint64_t i = 0; i < e.count; ++i) subIfds[i] = unsignedAt(e, i, byteSwapped);
        break;
      }
      case TIFFTAG_SAMPLEFORMAT:
        take(value, perSample(e));
        sampleFormat = value.value_or(0);
        formatCount = e.count;
        break;
      default:
        break;  // informational: libtiff keeps it, and nothing here depends on it
    }
  };
  // A note from the decoder counts as much as a refusal, even when the walk finished and every
  // value was taken.
  std::vector<qrfl::BaseMsgID> notes;
  try {
    // Bounded well below the decoder's own limits: a table that declares more chunks than the
    // own parse takes, or a value of megabytes (a long description), is libtiff's to read.
    visitTags(read, offset, {bigTiff, byteSwapped, fileSize}, visit, &notes,
              {kMostOwnValueBytes, 4 * kMostOwnValueBytes}, seen);
  } catch (const qrfl::IMsgIDException&) {
    return std::nullopt;  // libtiff says why
  }
  if (refused || !notes.empty() || entries == 0 || entries > kLibtiffMostEntries) return std::nullopt;

  // What libtiff requires, defaults with a warning, or refuses.
  if (!width || !length || *width == 0 || *length == 0 || !bits || !photometric || !compression) return std::nullopt;
  const std::uint64_t spp = samples.value_or(1);
  // These ranges make the narrowing casts into the description lossless and bound the row
  // arithmetic: below 2^32 pixels, 2^16 samples and at most 2^6 bits multiply to less than 2^54.
  if (spp == 0 || spp > 0xFFFF || *bits == 0 || *bits > 64 || *width > 0xFFFFFFFFu || *length > 0xFFFFFFFFu ||
      *compression > 0xFFFF) {
    return std::nullopt;
  }
  // Both tags need one value for each sample. A formatCount of 0 means the tag is absent and its
  // default holds, but an RGB image with a single BitsPerSample value goes to libtiff.
  if (bitsCount != spp || (formatCount != 0 && formatCount != spp)) return std::nullopt;
  // Only grey and RGB pass, and RGB must state its samples: without the tag spp would be the
  // default of 1. Palette and YCbCr images therefore never have ownParse set.
  if (*photometric != PHOTOMETRIC_MINISWHITE && *photometric != PHOTOMETRIC_MINISBLACK &&
      !(*photometric == PHOTOMETRIC_RGB && samples && spp >= 3)) {
    return std::nullopt;
  }
  if (sampleFormat < SAMPLEFORMAT_UINT || sampleFormat > SAMPLEFORMAT_IEEEFP) return std::nullopt;
  if (sampleFormat == SAMPLEFORMAT_IEEEFP && *bits != 16 && *bits != 32 && *bits != 64) return std::nullopt;
  if ((planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE) ||
      (fillOrder != FILLORDER_MSB2LSB && fillOrder != FILLORDER_LSB2MSB)) {
    return std::nullopt;
  }
  const auto code = static_cast<std::uint16_t>(*compression);
  if (!plainCodec(code)) return std::nullopt;
  if (predictor && (code == COMPRESSION_NONE || code == COMPRESSION_PACKBITS || *predictor < 1 || *predictor > 3)) {
    return std::nullopt;
  }
  // One tile tag is enough to call the image tiled. The branch below then asks for all four and
  // for no strip tag, so a directory that mixes the layouts is not settled by a guess.
  const bool tiled = tileWidth || tileLength || tileOffsets || tileCounts;
  const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
  // With separate planes a row holds one sample per pixel. 100 RGB pixels of 8 bits take 300 bytes
  // when interleaved and 100 in each plane.
  const std::uint64_t rowBytes = ceilDiv(*width * (planes == 1 ? spp : 1) * *bits, 8);
  std::uint64_t chunks = 0;
  std::vector<std::uint64_t>* chunkOffsets = nullptr;
  std::vector<std::uint64_t>* chunkCounts = nullptr;
  std::uint64_t rowsTag = 0;
  if (tiled) {
    if (!tileWidth || !tileLength || !tileOffsets || !tileCounts || stripOffsets || stripCounts || rowsPerStrip) {
      return std::nullopt;
    }
    if (*tileWidth == 0 || *tileLength == 0 || *tileWidth % 16 != 0 || *tileLength % 16 != 0 ||
        *tileWidth > 0xFFFFFFFFu || *tileLength > 0xFFFFFFFFu) {
      return std::nullopt;
    }
    // Tiles at the right and bottom edges count whole. A 1000 by 600 image in tiles of 256 has 4 *
    // 3 = 12 of them, or 36 when three samples are in separate planes.
    chunks = ceilDiv(*width, *tileWidth) * ceilDiv(*length, *tileLength) * planes;
    chunkOffsets = &*tileOffsets;
    chunkCounts = &*tileCounts;
  } else {
    if (!stripOffsets || !stripCounts) return std::nullopt;
    // Without the tag the whole image is one strip. The smaller of this number and the length is
    // used below, so the huge default still gives a strip count of 1 per plane.
    rowsTag = rowsPerStrip.value_or(0xFFFFFFFFu);
    if (rowsTag == 0 || rowsTag > 0xFFFFFFFFu) return std::nullopt;
    chunks = ceilDiv(*length, std::min(rowsTag, *length)) * planes;
    // libtiff cuts a single uncompressed strip into strips of about 8 KiB as it reads the
    // directory, unless its rows are already that few: left to it.
    if (code == COMPRESSION_NONE && planes == 1 && chunks == 1 &&
        (rowBytes > kChopStripBytes || kChopStripBytes / rowBytes < rowsTag)) {
      // With rows of 300 bytes, 8192 / 300 = 27 rows fit, so a strip tagged with 600 rows ends
      // here and one tagged with 27 does not. The tag is compared and not the image length, so a
      // single uncompressed strip without RowsPerStrip always ends here.
      return std::nullopt;
    }
    chunkOffsets = &*stripOffsets;
    chunkCounts = &*stripCounts;
  }
  if (chunks == 0 || chunks > kMostOwnChunks || chunkOffsets->size() != chunks || chunkCounts->size() != chunks) {
    return std::nullopt;
  }
  // Every chunk in the file, of at least what it decodes to when uncompressed; libtiff would
  // otherwise estimate byte counts, or a read tell why not, which are libtiff's to say.
  const std::uint64_t chunkRows = tiled ? *tileLength : std::min(rowsTag, *length);
  const std::uint64_t chunkRowBytes = tiled ? ceilDiv(*tileWidth * (planes == 1 ? spp : 1) * *bits, 8) : rowBytes;
  for (std::uint64_t k = 0; k < chunks; ++k) {
    const std::uint64_t at = (*chunkOffsets)[k], n = (*chunkCounts)[k];
    // The offset is compared with the file size before the subtraction, which would otherwise wrap
    // and let a chunk beyond the end through.
    if (at == 0 || n == 0 || at > fileSize || n > fileSize - at) return std::nullopt;
    if (bigTiff && n > 0x7FFFFFFFu) return std::nullopt;  // libtiff cuts those up too
    if (code == COMPRESSION_NONE) {
      // Strips are numbered plane after plane, so the index is first reduced to its place within
      // the plane. With 600 rows, strips of 256 and 3 planes there are 9 strips; number 5 is 5 % 3
      // = 2, starts at row 512 and holds 88 rows. Tiles are stored at full size, so they need no
      // such cut.
      const std::uint64_t first = tiled ? 0 : (k % (chunks / planes)) * chunkRows;
      const std::uint64_t rows = tiled ? chunkRows : std::min(chunkRows, *length - first);
      if (n < rows * chunkRowBytes) return std::nullopt;
    }
  }
  if (code == COMPRESSION_NONE && !tiled && planes == 1 && chunks > 2 && (*chunkCounts)[0] != (*chunkCounts)[1]) {
    return std::nullopt;  // libtiff takes the byte counts for wrong and estimates them
  }

  Description d;
  d.offset = offset;
  d.width = *width;
  d.length = *length;
  d.depth = 1;
  d.photometric = static_cast<std::uint16_t>(*photometric);
  d.compression = code;
  d.compressionSupported = !getCompressionScheme(code).empty();
  d.compressionName = compressionName(code);
  d.samplesPerPixel = static_cast<std::uint16_t>(spp);
  d.bitsPerSample = static_cast<std::uint16_t>(*bits);
  d.sampleFormat = static_cast<std::uint16_t>(sampleFormat);
  d.planarConfig = static_cast<std::uint16_t>(planar);
  d.fillOrder = static_cast<std::uint16_t>(fillOrder);
  d.subfileType = static_cast<std::uint32_t>(subfileType);
  d.tiled = tiled;
  if (tiled) {
    d.tileWidth = static_cast<std::uint32_t>(*tileWidth);
    d.tileLength = static_cast<std::uint32_t>(*tileLength);
  } else {
    d.rowsPerStripTag = static_cast<std::uint32_t>(rowsTag);
    d.rowsPerStrip = rowsTag > d.length ? d.length : rowsTag;
  }
  d.subIfds = std::move(subIfds);
  d.ownParse = true;
  // The pointers lead into the optionals gathered above, so this empties those. Nothing may read
  // them after this point.
  d.chunkOffsets = std::move(*chunkOffsets);
  d.chunkByteCounts = std::move(*chunkCounts);
  return d;
}

// Serves files whose directories differ only in where their pixels lie. It compares the stored
// bytes with those of a directory already described and decodes just the chunk offsets. The byte
// order and BigTIFF flag must be those `known` was read with. Any difference gives an empty
// result, so the caller can still describe the directory in full.
std::optional<Description> describeAsKnown(const Description& known, const DirectoryBytes& knownBytes,
                                           const std::function<std::size_t(void*, std::size_t, std::uint64_t)>& read,
                                           std::uint64_t fileSize, std::uint64_t offset, bool bigTiff,
                                           bool byteSwapped) {
  if (!known.ownParse || knownBytes.table.empty()) return std::nullopt;
  const std::size_t countBytes = bigTiff ? 8 : 2;
  const std::size_t entryBytes = bigTiff ? 20 : 12;
  const std::size_t headBytes = bigTiff ? 12 : 8;  // code, type and count
  const std::size_t inlineBytes = bigTiff ? 8 : 4;
  const std::vector<std::uint8_t>& knownTable = knownBytes.table;
  const std::size_t tableBytes = knownTable.size();
  if (offset > fileSize || fileSize - offset < tableBytes) return std::nullopt;
  // Spares an allocation for usual tables: 42 classic entries take 2 + 42 * 12 = 506 bytes, 25
  // BigTIFF entries 8 + 25 * 20 = 508.
  std::uint8_t small[512];
  std::vector<std::uint8_t> large;
  std::uint8_t* table = small;
  if (tableBytes > sizeof small) {
    large.resize(tableBytes);
    table = large.data();
  }
  // All of it read as the walk reads it: exactly, or not at all.
  if (!readExactly(read, table, tableBytes, offset) || std::memcmp(table, knownTable.data(), countBytes) != 0) {
    return std::nullopt;
  }
  const std::uint16_t chunkCode = known.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS;
  const std::size_t chunks = known.chunkOffsets.size();
  std::vector<std::uint64_t> chunkOffsets;
  std::vector<std::uint8_t> value;
  std::size_t knownValue = 0;  // where the next out-of-line value of `known` starts in knownBytes.values
  // A number of `n` bytes as stored.
  const auto number = [&](const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Picks the most significant byte first, whichever order the file has. StripOffsets, 273, is
      // stored as 11 01 in hexadecimal in a little-endian file and is read from the end; a
      // big-endian file has 01 11, read from the start.
      const std::size_t at = (std::endian::native == std::endian::little) != byteSwapped ? n - 1 - i : i;
      v = (v << 8) | p[at];
    }
    return v;
  };
  for (std::size_t at = countBytes; at < tableBytes; at += entryBytes) {
    const std::uint8_t* entry = table + at;
    const std::uint8_t* knownEntry = knownTable.data() + at;
    // The same tag, type and count: the known directory's walk kept every entry, so its type
    // is one TIFF defines and its value within the limits.
    if (std::memcmp(entry, knownEntry, headBytes) != 0) return std::nullopt;
    const auto code = static_cast<std::uint16_t>(number(entry, 2));
    const auto type = static_cast<std::uint16_t>(number(entry + 2, 2));
    const std::uint64_t count = number(entry + 4, bigTiff ? 8 : 4);
    const std::uint64_t valueBytes = count * tagTypeSize(type);
    const std::uint8_t* field = entry + headBytes;
    const std::uint8_t* bytes = field;  // this directory's value, in its entry or read into `value`
    if (valueBytes > inlineBytes) {
      const std::uint64_t from = number(field, inlineBytes);
      if (knownValue + valueBytes > knownBytes.values.size()) return std::nullopt;
      const std::uint8_t* knownBytesOfValue = knownBytes.values.data() + knownValue;
      // Moved on before the shortcut and the comparisons below, so that the next out-of-line value
      // is matched with its own bytes even when this one is skipped.
      knownValue += valueBytes;
      if (from > fileSize || fileSize - from < valueBytes) return std::nullopt;
      // An equal position needs no read. The chunk offsets are excepted because they have to be
      // decoded in any case, even if both directories share one array.
      if (code != chunkCode && from == number(knownEntry + headBytes, inlineBytes)) continue;  // the same bytes
      value.resize(valueBytes);
      if (!readExactly(read, value.data(), valueBytes, from)) return std::nullopt;
      if (code != chunkCode && std::memcmp(value.data(), knownBytesOfValue, valueBytes) != 0) return std::nullopt;
      bytes = value.data();
    } else if (code != chunkCode && std::memcmp(field, knownEntry + headBytes, inlineBytes) != 0) {
      return std::nullopt;
    }
    if (code == chunkCode) {
      if (count != chunks) return std::nullopt;
      chunkOffsets.resize(chunks);
      // Only a view: `bytes` points into the table or into `value`, which the next out-of-line
      // entry overwrites, so the offsets are decoded here at once.
      const RawEntry offsets{code, type, count, bytes, static_cast<std::size_t>(valueBytes)};
      for (std::size_t k = 0; k < chunks; ++k) {
        // The known byte counts can be used before this directory's own entry for them is reached:
        // if that entry differs, the loop returns nothing and these offsets are dropped.
        const std::uint64_t where = unsignedAt(offsets, k, byteSwapped), n = known.chunkByteCounts[k];
        // As describeFromTags requires of every chunk.
        if (where == 0 || where > fileSize || n > fileSize - where) return std::nullopt;
        chunkOffsets[k] = where;
      }
    }
  }
  // Both must come out even: all the known out-of-line bytes were matched, and the entry with the
  // chunk offsets was met.
  if (knownValue != knownBytes.values.size() || chunkOffsets.size() != chunks) return std::nullopt;
  Description d = known;
  // The index copied along belongs to the known directory, not to this one.
  d.index.reset();
  d.offset = offset;
  d.chunkOffsets = std::move(chunkOffsets);
  return d;
}

// YCbCr counts as 3 samples of 8 bits in the output, whatever the tags say; outputBits and
// outputClass make the same exception, and the three must agree.
std::uint16_t Description::outputSamples() const { return photometric == PHOTOMETRIC_YCBCR ? 3 : samplesPerPixel; }

unsigned Description::outputBits() const {
  if (photometric == PHOTOMETRIC_YCBCR) return 8;
  // Half floats come out widened to 32 bits, so outputClass sees them as single precision and its
  // 16-bit case needs no float variant.
  if (halfFloat()) return 32;
  return bitsPerSample;
}

int Description::outputClass() const {
  // Works from the output bits, so odd depths go to the next wider type: unsigned 12-bit samples
  // give class 11, and a half float arrives as 32 bits and gives class 7.
  const unsigned bits = outputBits();
  const bool ycbcr = photometric == PHOTOMETRIC_YCBCR;
  const bool isSigned = !ycbcr && sampleFormat == SAMPLEFORMAT_INT;
  const bool isFloat = !ycbcr && sampleFormat == SAMPLEFORMAT_IEEEFP;
  // libhv's class numbers.
  if (bits == 1) return 3;
  if (bits <= 8) return isSigned ? 8 : 9;
  if (bits <= 16) return isSigned ? 10 : 11;
  if (bits <= 32) return isSigned ? 12 : isFloat ? 7 : 13;
  return isSigned ? 14 : isFloat ? 6 : 15;
}

const char* Description::dtypeName() const {
  switch (outputClass()) {
    case 3:
      return "bool";
    case 6:
      return "float64";
    case 7:
      return "float32";
    case 8:
      return "int8";
    case 9:
      return "uint8";
    case 10:
      return "int16";
    case 11:
      return "uint16";
    case 12:
      return "int32";
    case 13:
      return "uint32";
    case 14:
      return "int64";
    default:
      return "uint64";
  }
}

unsigned Description::elementBytes() const {
  const unsigned bits = outputBits();
  // One bit still takes a whole byte per element; 12 bits take 2 bytes and 24 bits take 4.
  return bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 32 ? 4 : 8;
}

// Rows come first, then columns. The last strip of an image can hold fewer rows than this says.
std::pair<std::uint64_t, std::uint64_t> Description::chunkShape() const {
  if (tiled) return {tileLength, tileWidth};
  return {rowsPerStrip, width};
}

void validateDescription(const Description& d, std::vector<Warning>& warnings) {
  const std::uint64_t bits = d.bitsPerSample;
  // 65535 stands for a missing tag and equals none of the values tested below, so such an image
  // passes the photometric checks.
  const std::uint16_t photometric = d.photometric.value_or(65535);
  // Depths up to 32 and exactly 64 pass. All refusals come before the warnings, so a description
  // that throws leaves `warnings` as it was.
  if (bits > 32 && bits != 64) pixload::throwUnsupportedBitDepth(bits);
  if (photometric == PHOTOMETRIC_YCBCR && bits != 8) pixload::throwRgbaBitDepth(bits);
  if (d.sampleFormat == 0 || d.sampleFormat > 4) pixload::throwUnsupportedSampleFormat(d.sampleFormat);
  // A palette of 2^bits entries: more than 16 bits would ask for an absurd colormap.
  if (photometric == PHOTOMETRIC_PALETTE && bits > 16) pixload::throwUnsupportedPaletteBitDepth(bits);

  if (photometric == PHOTOMETRIC_MINISWHITE && bits > 8) {
    warnings.push_back(qrfl::makeBaseMsgID<VELTRA::pictdata::pixload::notPhotoTransformed>());
  }
  if (d.depth > 1) warnings.push_back(qrfl::makeBaseMsgID<VELTRA::pictdata::pixload::zDepthIgnored>(d.depth));
}

}  // namespace pixtiff
