// Listing a TIFF file's directories: the main chain first, then each SubIFD by its offset.
#include "libqrtiffgwutils/directories.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <set>

#include "libqri18n/path.hpp"
#include "libqrtiffgwutils/messages.hpp"
#include "libqrtiffgwutils/qrtiffgwutils.hpp"

namespace qrtiffgwutils {
namespace {

// Runs when the unique_ptr in listDirectories goes away, so the handle is also closed when a raise
// leaves the function early.
struct TiffCloser {
  void operator()(TIFF* tiff) const noexcept { TIFFClose(tiff); }
};

template <typename T>
T tagOr(TIFF* tiff, ttag_t tag, T fallback) {
  // TIFFGetField is variadic and writes through the pointer unchecked, so T must have exactly the
  // width libtiff stores for this tag.
  T value{};
  return TIFFGetField(tiff, tag, &value) == 1 ? value : fallback;
}

// getCompressionScheme is empty for a scheme the linked libtiff cannot decode; the second lookup
// still names such a scheme if libtiff knows it.
std::string compressionName(std::uint16_t code) {
  if (std::string name = getCompressionScheme(code); !name.empty()) return name;
  const TIFFCodec* codec = TIFFFindCODEC(code);
  return codec && codec->name ? codec->name : std::string();
}

// The current directory's description; `subOffsets` gets the offsets of its SubIFDs.
TiffDirectory describe(TIFF* tiff, std::vector<std::uint64_t>& subOffsets) {
  TiffDirectory d;
  d.offset = TIFFCurrentDirOffset(tiff);
  d.width = tagOr<std::uint32_t>(tiff, TIFFTAG_IMAGEWIDTH, 0);
  d.length = tagOr<std::uint32_t>(tiff, TIFFTAG_IMAGELENGTH, 0);
  // TIFFGetFieldDefaulted: libtiff's defaults where a tag is absent, as the readers see them.
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &d.samplesPerPixel);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &d.bitsPerSample);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &d.sampleFormat);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &d.compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &d.planarConfig);
  // Zero is a valid photometric value, so a missing tag stays none instead of becoming 0.
  if (std::uint16_t photometric = 0; TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1)
    d.photometric = photometric;
  d.compressionName = compressionName(d.compression);
  if (TIFFIsTiled(tiff)) {
    d.tileWidth = tagOr<std::uint32_t>(tiff, TIFFTAG_TILEWIDTH, 0);
    d.tileLength = tagOr<std::uint32_t>(tiff, TIFFTAG_TILELENGTH, 0);
  } else {
    std::uint32_t rows = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    d.rowsPerStrip = rows;
  }
  std::uint16_t count = 0;
  std::uint64_t* offsets = nullptr;
  // Copied at once: libtiff's array goes with the directory.
  if (TIFFGetField(tiff, TIFFTAG_SUBIFD, &count, &offsets) == 1 && offsets) subOffsets.assign(offsets, offsets + count);
  return d;
}

// Walks one open handle, which it does not own. Both passes share seen_, so a SubIFD pointing back
// into the main chain is caught too.
class Lister {
 public:
  Lister(TIFF* tiff, std::u16string_view path) : tiff_(tiff), path_(path) {}

  std::vector<TiffDirectory> list() {
    std::vector<TiffDirectory> main;
    std::vector<std::vector<std::uint64_t>> subOffsets;
    std::uint32_t index = 1;
    // Opening already read the first directory, hence describe before TIFFReadDirectory. SubIFDs
    // wait until the chain ends, because selecting one moves the handle off the chain.
    do {
      QRTIFFcheckError();
      subOffsets.emplace_back();
      main.push_back(describe(tiff_, subOffsets.back()));
      main.back().index = index++;
      seen_.insert(main.back().offset);
    } while (TIFFReadDirectory(tiff_));
    // TIFFReadDirectory returns 0 both at the end of the chain and on failure; only the error
    // record tells them apart.
    QRTIFFcheckError();
    for (std::size_t i = 0; i < main.size(); ++i) main[i].subIfds = subDirectories(subOffsets[i]);
    return main;
  }

 private:
  std::vector<TiffDirectory> subDirectories(const std::vector<std::uint64_t>& offsets) {
    std::vector<TiffDirectory> found;
    for (const std::uint64_t offset : offsets) {
      // Inserting before descending bounds the recursion: if the SubIFD at 800 lists 800 again,
      // the second insert fails and raises. Two parents naming one offset raise as well.
      if (!seen_.insert(offset).second) raiseDirectoryLoop(std::u16string(path_), offset);
      const int selected = TIFFSetSubDirectory(tiff_, offset);
      // libtiff's own reason goes first; the plain cannot-open error is left for a failure that
      // recorded nothing.
      QRTIFFcheckError();
      if (!selected) raiseCannotOpen(std::u16string(path_));
      std::vector<std::uint64_t> nested;
      found.push_back(describe(tiff_, nested));
      found.back().subIfds = subDirectories(nested);
    }
    return found;
  }

  TIFF* tiff_;
  std::u16string_view path_;
  std::set<std::uint64_t> seen_;
};

}  // namespace

std::vector<TiffDirectory> listDirectories(std::u16string_view path) {
  TIFFSetErrorHandler(QRTIFFerrHandler);
  TIFFSetWarningHandler(nullptr);
  QRTIFFinitializeErrorStack();
  if (native_path_problem(path)) raiseCannotOpen(std::u16string(path));
  // A folder opens for reading, and would be reported as a file that is not TIFF.
  struct stat info {};
  if (::stat(make_native_access_form(make_native_form(path, true)).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    raiseOpenFailure(path, EISDIR);
  }
  // UOpen can return null without a failed system call; a stale errno would then name the wrong
  // cause, while 0 ends as cannotOpen.
  errno = 0;
  const std::unique_ptr<TIFF, TiffCloser> tiff(UOpen(path, "r"));
  if (!tiff) {
    // Saved first, since later calls may change errno. A file that opened but is not TIFF raises
    // libtiff's error on the next line.
    const int error = errno;
    QRTIFFcheckError();
    raiseOpenFailure(path, error);
  }
  return Lister(tiff.get(), path).list();
}

}  // namespace qrtiffgwutils
