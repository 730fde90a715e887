// The TIFF reader library under the pixload module, the directory listing, the benchmarks and
// the Python package: a file opened once, one description per directory, and reads of a region
// of one directory or of a stack of directories into either memory order.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libqrfl/base_msg_id.hpp"

typedef struct tiff TIFF;

namespace pixtiff {

class ByteSource;
struct DirectoryBytes;
class MetaBlocks;

// What a reading thread of the library found to warn about; the caller shows or keeps them.
using Warning = qrfl::BaseMsgID;

// One image file directory, read once from its tags and checked as it is read.
struct Description {
  std::optional<std::uint32_t> index;  // zero-based position in the main chain; none for a SubIFD
  std::uint64_t offset = 0;
  std::uint64_t width = 0;
  std::uint64_t length = 0;
  std::uint64_t depth = 1;  // ImageDepth
  std::uint16_t samplesPerPixel = 1;
  std::uint16_t bitsPerSample = 1;
  std::uint16_t sampleFormat = 1;
  std::optional<std::uint16_t> photometric;  // none without the tag
  std::uint16_t compression = 1;
  std::string compressionName;  // libtiff's name; empty when it has none
  bool compressionSupported = false;
  std::uint16_t planarConfig = 1;
  std::uint16_t fillOrder = 1;
  bool tiled = false;
  std::uint32_t tileWidth = 0, tileLength = 0;  // tiled images
  std::uint32_t rowsPerStripTag = 0;            // stripped images: the tag, defaulted as libtiff does
  std::uint64_t rowsPerStrip = 0;  // stripped images: the tag clamped to the image (0 or past it: the length)
  std::uint32_t subfileType = 0;   // NewSubfileType
  std::vector<std::uint64_t> subIfds;
  // Red, then green, then blue, 2^bitsPerSample entries each; empty when the tag is absent or
  // could not be read (readColormapOk false).
  std::vector<std::uint16_t> colormap;
  bool colormapFound = false;

  // What a read of it warns before it reads (missing photometric, LogL/LogLuv), in order.
  std::vector<Warning> readWarnings;
  // libtiff's first error while the directory was read ("routine", "text"), raised by a read
  // (after the compression check) and by the listing.
  std::optional<std::pair<std::string, std::string>> libtiffError;
  // libtiff's first error while the colormap was fetched: raised by a module read after the
  // pixels, where the module fetches it.
  std::optional<std::pair<std::string, std::string>> colormapError;

  // Described from the library's own parse of the tags (a directory it reads exactly as libtiff
  // does), not by libtiff: then the chunks' offsets and byte counts (strips or tiles, plane
  // after plane) come with it, and a read of a small uncompressed page needs no libtiff handle.
  bool ownParse = false;
  std::vector<std::uint64_t> chunkOffsets;
  std::vector<std::uint64_t> chunkByteCounts;

  // Rows and columns a page reads as: samples are 3 for YCbCr (converted to RGB).
  std::uint16_t outputSamples() const;
  // Bits per output sample: 8 for YCbCr, 32 for half floats (widened), else bitsPerSample.
  unsigned outputBits() const;
  // The host class of the output (libhv's numbering: 3 logical, 6 double, 7 single, 8 int8, ...).
  int outputClass() const;
  // numpy's name of the output's element type.
  const char* dtypeName() const;
  // Bytes of one output element.
  unsigned elementBytes() const;
  bool halfFloat() const { return bitsPerSample == 16 && sampleFormat == 3; }
  // Rows and columns of one tile or strip.
  std::pair<std::uint64_t, std::uint64_t> chunkShape() const;
};

// One axis of a region: zero-based, stop exclusive, step at least 1.
struct Range {
  std::uint64_t start = 0;
  std::uint64_t step = 1;
  std::uint64_t stop = 0;
  std::uint64_t count() const { return stop > start ? (stop - start - 1) / step + 1 : 0; }
};

// Within a page: column-major (the host's order), row-major (numpy's default, samples of a
// pixel together), or planar: sample-major, each sample's plane contiguous and row-major within
// (tifffile's shape for separate-plane pages; for them each row is a plain copy of the file's).
enum class Order { columnMajor, rowMajor, planar };

// Progress of a read: (done, total) chunks. Called on the calling thread, which decodes too:
// between its jobs (a job is at most 1/64 of a page's chunks, or one small page) and every
// ~10 ms once it waits for the other lanes; false cancels the read.
using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

struct ReadOptions {
  Order order = Order::columnMajor;
  // Threads beside the calling one; negative: VELTRA_PIXLOAD_THREADS, else the library's choice.
  int threads = -1;
  Progress progress;
  // Where warnings go as they arise (also on failure); null: only into the result.
  std::vector<Warning>* warnings = nullptr;
  // libtiff's reason for the failure of a read that raised unableToReadFile, when it had one.
  std::string* reason = nullptr;
  // The caller ran checkDescription and validateDescription on every page already (the
  // module does, around the parsing of its region).
  bool checked = false;
  // Small uncompressed pages described by the library's own parse are read by positioned reads
  // straight into the output; false reads every page through libtiff (the differential tests).
  bool direct = true;
  // The output holds zeros already (as Output asks); false: the read writes zeros where it
  // reads nothing (a series read straight into the output then writes no byte twice).
  bool outputZeroed = true;
};

// Where a read writes: `pages` pages of rows x cols x samples elements of `elementBytes` each,
// page after page; within a page, column-major ((r, c, s) at r + rows (c + cols s)), row-major
// (((r cols + c) samples + s)) or planar ((s rows + r) cols + c). The memory must hold zeros
// where nothing is read: a read writes only what it decodes.
struct Output {
  void* data = nullptr;
  std::uint64_t rows = 0, cols = 0, samples = 0;
  unsigned elementBytes = 1;
  Order order = Order::columnMajor;
  std::uint64_t pageElements() const { return rows * cols * samples; }
};

struct ReadResult {
  std::vector<Warning> warnings;
};

// A TIFF file opened for reading: one descriptor (or a caller's memory block), read by
// positioned reads, never mapped. Directories are found once and kept; every method may be
// called from several threads at once.
class File {
 public:
  // Opens the file at `nativePath` (the system's bytes); `displayName` names it in messages.
  // Null when it cannot be opened (errno says why): the caller raises its own error.
  static std::shared_ptr<File> open(const std::string& nativePath, std::u16string displayName);
  // The same, but throws why it cannot: fileNotFound, permissionDenied, isADirectory or
  // cannotOpen, the identifiers every open outside the module's own shares.
  static std::shared_ptr<File> openChecked(const std::string& nativePath, std::u16string displayName);
  // A whole file in memory, kept alive by the caller as long as the File lives.
  static std::shared_ptr<File> fromMemory(const void* data, std::size_t size, std::u16string displayName);

  File(std::shared_ptr<ByteSource> source, std::u16string displayName);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const std::u16string& name() const { return name_; }
  const ByteSource& source() const { return *source_; }
  bool bigTiff() const { return bigTiff_; }
  bool byteSwapped() const { return swapped_; }
  std::uint64_t size() const;

  // The offset of main-chain directory `index` (zero-based), walking the chain only as far as
  // needed, once. None past the chain's end (or a loop); a link that leads out of the file is
  // libtiff's error, raised when an index past it is asked for.
  std::optional<std::uint64_t> offsetOf(std::uint32_t index);
  // Directories in the main chain: walks it to its end.
  std::uint32_t pageCount();

  // The description of the directory at `offset`, read once; raises libtiffError when libtiff
  // cannot read a directory there.
  std::shared_ptr<const Description> describe(std::uint64_t offset);
  // The first directory, which libtiff reads when it opens a file: libtiff's error when it
  // cannot read it; null when libtiff has no reason (the caller's "cannot open").
  std::shared_ptr<const Description> describeFirst();
  // Main-chain directory `index`, zero-based; raises invalidDirIndex (one-based) past the end.
  std::shared_ptr<const Description> describeIndex(std::uint32_t index);
  // describe() of each of `offsets`, in their order, with what describe() raises for the first
  // that cannot be described; many at once are described side by side on several threads.
  std::vector<std::shared_ptr<const Description>> describeAll(const std::vector<std::uint64_t>& offsets);
  // Whether directories are described from the library's own parse of their tags where it
  // decides as libtiff does (the default), or always through libtiff (the differential tests).
  // Set before the first description.
  void setOwnParse(bool own) { ownParse_ = own; }
  // The description libtiff gives of the directory at `offset`, never kept: what the own parse
  // is compared with.
  std::shared_ptr<const Description> describeThroughLibtiff(std::uint64_t offset);

  // A libtiff handle on the directory at `offset`: its own place in the file, its own error
  // record (never libtiff's process-wide one). Null with `error` set when it cannot be opened.
  struct HandleState;
  struct Handle {
    TIFF* tiff = nullptr;
    std::unique_ptr<HandleState> state;
    Handle() = default;
    Handle(Handle&&) noexcept;
    Handle& operator=(Handle&&) noexcept;
    ~Handle();
    // The first error libtiff reported on it since the last call ("routine", "text").
    std::optional<std::pair<std::string, std::string>> takeError();
  };
  Handle handleAt(std::uint64_t offset, bool storedOrder = false) const;
  // The same, on a handle kept from an earlier use when there is one; release() keeps it.
  Handle acquire(std::uint64_t offset, bool storedOrder = false) const;
  void release(Handle&& handle) const;

 private:
  void walkTo(std::uint32_t index);
  void showOnly(HandleState& state, std::uint64_t offset) const;
  // Where the directory at `offset` keeps its link to the next, when its count can be read.
  std::optional<std::uint64_t> linkOf(std::uint64_t offset) const;
  // The number of strips or tiles the directory at `offset` declares (0 when it cannot tell).
  std::uint64_t chunkCount(std::uint64_t offset) const;
  bool manyChunks(std::uint64_t offset) const;  // chunkCount() > kEagerChunks, looked at once
  // Directories of more chunks than this load their offsets as a read needs them.
  static constexpr std::uint64_t kEagerChunks = std::uint64_t{1} << 16;
  static constexpr std::uint64_t kMostEntries = 4096;  // entries of a directory looked at for that
  // Null when libtiff cannot open the directory and gives no reason.
  std::shared_ptr<const Description> tryDescribe(std::uint64_t offset);
  std::shared_ptr<Description> throughLibtiff(std::uint64_t offset);
  // The description of the directory at `offset` as tryDescribe makes it, not kept; its tags
  // read `through` a reader of the caller's (null: readMeta), bounded by `fileSize` (none: the
  // size now); `seen` gets the bytes the own parse rested on (empty when it did not describe it).
  std::shared_ptr<Description> freshDescription(
      std::uint64_t offset, const std::function<std::size_t(void*, std::size_t, std::uint64_t)>* through = nullptr,
      std::optional<std::uint64_t> fileSize = std::nullopt, DirectoryBytes* seen = nullptr);
  // Keeps `d` (its index set from the chain) unless one of its offset is kept already; the kept one.
  std::shared_ptr<const Description> keep(std::shared_ptr<Description> d);
  // The chain position of the directory at `offset`, when the walk has reached it (mutex_ held).
  std::optional<std::uint32_t> chainIndex(std::uint64_t offset) const;
  // Reads of directories and their values: through a few blocks kept from read to read, each
  // read at a directory, so that a directory and its values cost one system call, and a chain
  // of directories written side by side few (MetaBlocks). Image data never goes through them.
  std::size_t readMeta(void* into, std::size_t n, std::uint64_t at) const;

  std::shared_ptr<ByteSource> source_;
  std::u16string name_;
  std::string nativeName_;  // libtiff's name of the file, in its messages
  bool bigTiff_ = false;
  bool swapped_ = false;
  bool validHeader_ = false;
  std::uint64_t firstOffset_ = 0;
  bool ownParse_ = true;

  std::mutex mutex_;  // guards what follows
  std::vector<std::uint64_t> chain_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> seen_;  // chain_'s offsets, sorted, with their positions
  bool chainEnded_ = false;
  std::optional<std::pair<std::string, std::string>> chainError_;  // why the chain ended, when broken
  std::uint64_t nextLink_ = 0;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<const Description>>> descriptions_;  // sorted by offset

  mutable std::mutex metaMutex_;
  mutable std::unique_ptr<MetaBlocks> metaBlocks_;  // made by the first readMeta

  static constexpr std::size_t kIdleHandles = 64;
  mutable std::mutex poolMutex_;
  mutable std::vector<Handle> idle_;  // handles open on the file, free for another directory
  mutable std::vector<std::pair<std::uint64_t, bool>> manyChunks_;  // sorted by offset
};

// What a read of `d` warns and refuses before it looks at the region: the description's
// warnings (into the read's warnings), an unsupported compression, libtiff's error on the
// directory. read() calls it unless told the caller did.
void checkDescription(const Description& d, std::vector<Warning>& warnings);

// The bit depths, sample formats and palettes the readers refuse, and the warnings of data
// returned untransformed (into `warnings`). read() calls it unless told the caller did.
void validateDescription(const Description& d, std::vector<Warning>& warnings);

// Reads rows x cols of the directories `pages` (all of one shape) into `out`, which must match
// (rows.count(), cols.count(), outputSamples, pages.size(), elementBytes, order). Errors are
// thrown as the module's typed errors.
ReadResult read(File& file, const std::vector<std::shared_ptr<const Description>>& pages, Range rows, Range cols,
                const Output& out, const ReadOptions& options = {});

// Whether a read of rows x cols of `pages` in `order` writes every byte of its output (small
// uncompressed pages read straight into it), so that the output need not hold zeros first
// (ReadOptions::outputZeroed false costs nothing then).
bool writesEveryByte(const std::vector<std::shared_ptr<const Description>>& pages, Range rows, Range cols, Order order);

// A directory of the listing: what a caller needs to pick it and to know what reading it gives.
struct ListedDirectory {
  std::shared_ptr<const Description> description;
  std::vector<ListedDirectory> subIfds;
};
// Every directory of `file`: the main chain, each with its SubIFD tree. Raises libtiff's first
// error of a directory, and directoryLoop for a SubIFD that leads back to one already listed.
std::vector<ListedDirectory> listDirectories(File& file);
// The same for the file at `nativePath`; cannotOpen (with `path`) when it cannot be opened.
std::vector<ListedDirectory> listDirectories(const std::string& nativePath, const std::u16string& path);

// Throws the cancellation error of a read whose progress callback said stop.
[[noreturn]] void throwCancelled();

}  // namespace pixtiff
