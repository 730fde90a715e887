// pixtiff::File: the file's header read once, the main chain walked as far as a caller needs
// (once), descriptions kept by offset, and libtiff handles opened straight at a directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "byte_source.hpp"
#include "handle_state.hpp"
#include "lanes.hpp"
#include "library_errors.hpp"
#include "meta_blocks.hpp"
#include "pixtiff/pixtiff.hpp"
#include "pixtiff/tags.hpp"
#include "tiff_image_info.hpp"
#include "worker_pool.hpp"

namespace pixtiff {
namespace {

// Reads up to this size go through the block; larger ones (strips, tiles) go straight into
// libtiff's buffer, so their bytes are copied no more than before.
constexpr std::size_t kBlockBytes = std::size_t{4} << 10;
// Must not exceed kBlockBytes: a small read is served from a single block that begins no later
// than the read does, so a larger limit would cut such reads short.
constexpr std::size_t kSmallRead = std::size_t{1} << 10;

// The client data libtiff hands to these callbacks is the address of the handle's HandleState, as
// passed in handleAt; the state therefore has to stay at one address while the TIFF is open.
File::HandleState& stateOf(thandle_t h) { return *static_cast<File::HandleState*>(h); }
tmsize_t readProc(thandle_t h, void* buffer, tmsize_t size) { return stateOf(h).read(buffer, size); }
tmsize_t noWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t seekProc(thandle_t h, toff_t offset, int whence) { return stateOf(h).seek(offset, whence); }
int keepOpen(thandle_t) { return 0; }  // the source belongs to the File
toff_t sizeProc(thandle_t h) { return stateOf(h).source->size(); }
// Returning 0 declines memory mapping, so libtiff fetches its bytes through readProc. Mapped bytes
// would bypass the patches that HandleState::read lays over them.
int noMap(thandle_t, void**, toff_t*) { return 0; }
void noUnmap(thandle_t, void*, toff_t) {}

// Text beyond 1023 characters is cut by vsnprintf, a null format gives an empty string, and a
// formatting failure gives "unknown error".
std::string formatted(const char* fmt, va_list args) {
  char text[1024];
  const int n = std::vsnprintf(text, sizeof text, fmt ? fmt : "", args);
  return n < 0 ? std::string("unknown error") : std::string(text);
}

// Keeps the first message and drops later ones. With a reason string attached the message goes
// there and firstError stays empty; code that tests firstError, as acquire does, must detach the
// reason beforehand.
int keepError(TIFF*, void* user, const char* module, const char* fmt, va_list args) {
  File::HandleState& s = *static_cast<File::HandleState*>(user);
  const char* routine = module ? module : "libtiff";
  if (s.reason) {
    if (s.reason->empty()) *s.reason = std::string(routine) + ": " + formatted(fmt, args);
  } else if (!s.firstError) {
    s.firstError.emplace(routine, formatted(fmt, args));
  }
  return 1;  // handled: the process-wide handler, which is not thread-safe, never sees it
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Owns the options for the length of the open call; libtiff copies the handlers into the TIFF, so
// they can be freed once the open returns.
struct Options {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  ~Options() { TIFFOpenOptionsFree(options); }
};

// Reads an unsigned field of up to 8 bytes, most significant byte first. On a little-endian
// machine the bytes 2A 00 with swapped false are taken from index 1 down to 0, giving 42; 00 2A
// with swapped true are taken from index 0 up, also giving 42.
std::uint64_t decode(const std::uint8_t* p, unsigned bytes, bool swapped) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) {
    const unsigned at = swapped ? i : bytes - 1 - i;  // big-endian on a little-endian machine
    v = (v << 8) | p[at];
  }
  return v;
}

// Takes the file's own byte order, where decode takes whether it differs from the machine's. The
// value 8 in 4 big-endian bytes becomes 00 00 00 08, since i = 0 lands at index 3.
void encode(std::uint8_t* p, std::uint64_t v, unsigned bytes, bool bigEndian) {
  for (unsigned i = 0; i < bytes; ++i) {
    const unsigned at = bigEndian ? bytes - 1 - i : i;
    p[at] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

}  // namespace

// Returns the number of bytes delivered, which is short at the end of the source, and moves the
// position by that number rather than by the size asked for.
tmsize_t File::HandleState::read(void* buffer, tmsize_t size) {
  if (size <= 0) return 0;
  const auto wanted = static_cast<std::size_t>(size);
  auto* out = static_cast<char*>(buffer);
  const std::uint64_t at = position;
  std::size_t done = 0;
  if (source->buffered() && wanted <= kSmallRead) {
    // The whole request has to lie in the block; one that straddles its end refills the block from
    // the request's own start. With a full block at 0, 16 bytes at 4090 end at 4106, past 4096, so
    // the new block starts at 4090.
    const bool inBlock = at >= blockStart && at + wanted <= blockStart + blockBytes;
    if (!inBlock) {
      if (!block) block = std::make_unique<char[]>(kBlockBytes);
      blockStart = at;
      blockBytes = source->readAt(block.get(), kBlockBytes, at);
    }
    const std::uint64_t from = at - blockStart;
    // The block may hold less than kBlockBytes near the end of the source, so the copy is limited
    // to what it has, down to nothing.
    done = from < blockBytes ? std::min<std::size_t>(wanted, blockBytes - static_cast<std::size_t>(from)) : 0;
    if (done) std::memcpy(out, block.get() + from, done);
  } else {
    done = source->readAt(out, wanted, at);
  }
  // The header's first-directory field reads as this handle's directory.
  for (const Patch& patch : patches) {
    // Patches go onto the caller's buffer and not into the block, so showOnly can change them
    // without the block being read again. The test is per byte because a read may cover part of a
    // patch; an empty patch has 0 bytes and changes nothing.
    for (unsigned i = 0; i < patch.bytes; ++i) {
      const std::uint64_t p = patch.at + i;
      if (p >= at && p < at + done) out[p - at] = static_cast<char>(patch.value[i]);
    }
  }
  position += done;
  return static_cast<tmsize_t>(done);
}

// The offset is unsigned and sums wrap, which is how a step back works: from position 100, an
// offset of 2^64 - 10 gives 90. The result is not checked against the source's size.
toff_t File::HandleState::seek(toff_t offset, int whence) {
  switch (whence) {
    case SEEK_SET:
      position = offset;
      break;
    case SEEK_CUR:
      position += offset;
      break;
    case SEEK_END:
      position = source->size() + offset;
      break;
    default:
      return static_cast<toff_t>(-1);
  }
  return position;
}

// The source is left with a null tiff, so its destructor closes nothing. The state moves by
// pointer and keeps the address libtiff holds.
File::Handle::Handle(Handle&& other) noexcept
    : tiff(std::exchange(other.tiff, nullptr)), state(std::move(other.state)) {}
// The TIFF already held is closed before its state is replaced, because that state is the client
// data libtiff passes to the callbacks.
File::Handle& File::Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    if (tiff) TIFFClose(tiff);
    tiff = std::exchange(other.tiff, nullptr);
    state = std::move(other.state);
  }
  return *this;
}
// The body runs before the members are destroyed, so the state still exists while libtiff closes.
File::Handle::~Handle() {
  if (tiff) TIFFClose(tiff);
}
// Moves the error out and clears it, so a second call returns nothing until another error is kept.
std::optional<std::pair<std::string, std::string>> File::Handle::takeError() {
  if (!state) return std::nullopt;
  return std::exchange(state->firstError, std::nullopt);
}

// Returns null on failure without saying why, and does not tell a folder apart; openChecked throws
// in both cases.
std::shared_ptr<File> File::open(const std::string& nativePath, std::u16string displayName) {
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto file = std::make_shared<File>(std::make_shared<FdSource>(fd), std::move(displayName));
  file->nativeName_ = nativePath;
  return file;
}

std::shared_ptr<File> File::openChecked(const std::string& nativePath, std::u16string displayName) {
  // A folder opens for reading, and would otherwise be taken for a file that is not TIFF (the
  // module keeps that answer; the other opens say what it is). Told apart by the descriptor, so
  // that the path is looked up once; a folder that cannot be opened is still a folder.
  struct stat info {};
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because the stat call below may overwrite errno.
    const int error = errno;
    if (::stat(nativePath.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      throwOpenFailure(std::move(displayName), EISDIR);
    throwOpenFailure(std::move(displayName), error);
  }
  auto source = std::make_shared<FdSource>(fd);  // closes it on every way out
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) throwOpenFailure(std::move(displayName), EISDIR);
  auto file = std::make_shared<File>(std::move(source), std::move(displayName));
  file->nativeName_ = nativePath;
  return file;
}

std::shared_ptr<File> File::fromMemory(const void* data, std::size_t size, std::u16string displayName) {
  auto file = std::make_shared<File>(std::make_shared<MemorySource>(data, size), std::move(displayName));
  // There is no path here; handleAt passes this to libtiff merely as the name of what it opens.
  file->nativeName_ = "<memory>";
  return file;
}

// Does not throw for a header it does not recognise: validHeader_ stays false, the chain counts as
// ended with no directories, and describeFirst later lets libtiff state the error.
File::File(std::shared_ptr<ByteSource> source, std::u16string displayName)
    : source_(std::move(source)), name_(std::move(displayName)) {
  std::uint8_t header[16] = {};
  // Through the kept blocks: a writer that puts the first directory right after the header
  // has it read with the header, in one system call.
  const std::size_t got = readMeta(header, sizeof header, 0);
  // A classic header takes 8 bytes and a BigTIFF one 16, so a short read can still be a valid
  // classic file. The two order marks have to match: II or MM.
  if (got >= 8 && (header[0] == 'I' || header[0] == 'M') && header[1] == header[0]) {
    const bool bigEndian = header[0] == 'M';
    swapped_ = bigEndian != (std::endian::native == std::endian::big);
    const auto version = decode(header + 2, 2, swapped_);
    if (version == 42) {
      validHeader_ = true;
      firstOffset_ = decode(header + 4, 4, swapped_);
    } else if (version == 43 && got >= 16) {
      validHeader_ = true;
      bigTiff_ = true;
      firstOffset_ = decode(header + 8, 8, swapped_);
    }
  }
  nextLink_ = firstOffset_;
  if (!validHeader_) chainEnded_ = true;
}

File::~File() = default;

std::uint64_t File::size() const { return source_->size(); }

// Extends chain_ until it holds the index or the chain ends, resuming at nextLink_. The caller
// holds mutex_. chain_ keeps the offsets in chain order; seen_ keeps them sorted by offset with
// their index, for the loop test and chainIndex. Once chainEnded_ is set, later calls read nothing
// more.
void File::walkTo(std::uint32_t index) {
  const unsigned countBytes = bigTiff_ ? 8 : 2;
  const unsigned entryBytes = bigTiff_ ? 20 : 12;
  const unsigned linkBytes = bigTiff_ ? 8 : 4;
  const auto readField = [&](std::uint8_t* into, unsigned n, std::uint64_t at) { return readMeta(into, n, at) == n; };
  while (chain_.size() <= index && !chainEnded_) {
    const std::uint64_t at = nextLink_;
    const auto place =
        std::lower_bound(seen_.begin(), seen_.end(), at, [](const auto& e, std::uint64_t o) { return e.first < o; });
    if (at == 0 || (place != seen_.end() && place->first == at)) {
      chainEnded_ = true;  // the end, or a loop: no directory beyond
      break;
    }
    std::uint8_t field[8];
    if (!readField(field, countBytes, at)) {
      chainError_.emplace("TIFFAdvanceDirectory", "Can not read TIFF directory count");
      chainEnded_ = true;
      break;
    }
    const std::uint64_t count = decode(field, countBytes, swapped_);
    // The link follows the entries. A classic directory at 8 with 10 entries has it at 8 + 2 + 10
    // * 12 = 130; a BigTIFF one at 16 has it at 16 + 8 + 10 * 20 = 224.
    const std::uint64_t linkAt = at + countBytes + count * entryBytes;
    // The 32-bit limit on the count keeps count * entryBytes within 64 bits. A directory whose
    // link cannot be read is not added to the chain.
    if (count > 0xFFFFFFFFu || !readField(field, linkBytes, linkAt)) {
      chainError_.emplace("TIFFAdvanceDirectory", "Error fetching directory link");
      chainEnded_ = true;
      break;
    }
    // The chain's size before the push is this directory's index. The insertion point found for
    // the loop test is still valid, as seen_ has not changed since.
    seen_.insert(place, {at, static_cast<std::uint32_t>(chain_.size())});
    chain_.push_back(at);
    nextLink_ = decode(field, linkBytes, swapped_);
  }
}

// An empty result means the chain ended, or looped back, before the index. If it broke off on a
// read error instead, that error is thrown, but directories found before the break are still
// returned.
std::optional<std::uint64_t> File::offsetOf(std::uint32_t index) {
  std::lock_guard lock(mutex_);
  walkTo(index);
  if (index < chain_.size()) return chain_[index];
  if (chainError_) throwLibtiffError(chainError_->first, chainError_->second);
  return std::nullopt;
}

std::uint32_t File::pageCount() {
  std::lock_guard lock(mutex_);
  // Walks to the end of the chain. The largest index minus one stops the walk at UINT32_MAX
  // directories, which the return type can still hold. A broken chain does not throw here: the
  // directories before the break are counted.
  walkTo(UINT32_MAX - 1);
  return static_cast<std::uint32_t>(chain_.size());
}

// Gives the position of the directory's link field, not the offset stored in it; empty when the
// count cannot be read or exceeds 32 bits.
std::optional<std::uint64_t> File::linkOf(std::uint64_t offset) const {
  const unsigned countBytes = bigTiff_ ? 8 : 2;
  std::uint8_t field[8];
  if (!readAll(*source_, field, countBytes, offset)) return std::nullopt;
  const std::uint64_t count = decode(field, countBytes, swapped_);
  if (count > 0xFFFFFFFFu) return std::nullopt;
  return offset + countBytes + count * (bigTiff_ ? 20 : 12);
}

// Patches what the handle reads so that the chain is the header, the directory it was opened at,
// then the requested one, then the end. For a handle opened at 8 and now wanted at 500, the header
// points to 8, the link of 8 reads 500 and the link of 500 reads 0. The file itself is untouched,
// and libtiff has no long chain to follow.
void File::showOnly(HandleState& s, std::uint64_t offset) const {
  for (auto& p : s.patches) p = {};
  if (!validHeader_) return;
  // Set once per handle: libtiff read the header when it opened, so later calls keep the first
  // directory it saw and change just the links after it.
  if (!s.openedAt) s.openedAt = offset;
  // Recovers the file's byte order from swapped_: on a little-endian machine, swapped means
  // big-endian.
  const bool bigEndian = swapped_ != (std::endian::native == std::endian::big);
  const unsigned linkBytes = bigTiff_ ? 8 : 4;
  const auto patch = [&](HandleState::Patch& p, std::uint64_t at, std::uint64_t value) {
    p.at = at;
    p.bytes = linkBytes;
    encode(p.value, value, linkBytes, bigEndian);
  };
  patch(s.patches[0], bigTiff_ ? 8 : 4, *s.openedAt);
  if (const auto link = linkOf(*s.openedAt)) patch(s.patches[1], *link, offset == *s.openedAt ? 0 : offset);
  if (offset != *s.openedAt) {
    if (const auto link = linkOf(offset)) patch(s.patches[2], *link, 0);
  }
}

// Learns the number of strips or tiles from the count field of their offsets entry, without
// loading the offsets. Returns 0 when the directory's count cannot be read.
std::uint64_t File::chunkCount(std::uint64_t offset) const {
  const unsigned countBytes = bigTiff_ ? 8 : 2;
  const unsigned entryBytes = bigTiff_ ? 20 : 12;
  std::uint8_t field[8];
  if (!readAll(*source_, field, countBytes, offset)) return 0;
  // Limits the buffer allocated below, whatever count the file claims.
  const std::uint64_t count = std::min<std::uint64_t>(decode(field, countBytes, swapped_), kMostEntries);
  std::vector<std::uint8_t> entries(count * entryBytes);
  const std::size_t got = source_->readAt(entries.data(), entries.size(), offset + countBytes);
  std::uint64_t chunks = 0;
  // Entries cut off by the end of the file are skipped, since an entry is decoded only if its
  // bytes were read in full.
  for (std::size_t at = 0; at + entryBytes <= got; at += entryBytes) {
    const auto tag = decode(&entries[at], 2, swapped_);
    if (tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_TILEOFFSETS) {
      // The count follows the 2-byte tag and 2-byte type, hence + 4. Should several such entries
      // exist, the largest count decides.
      chunks = std::max(chunks, decode(&entries[at + 4], bigTiff_ ? 8 : 4, swapped_));
    }
  }
  return chunks;
}

// Locks poolMutex_ itself, so callers must not hold it. The lock is dropped while the directory is
// read; two threads may then both do the count, and the second search, with a new iterator, keeps
// the list sorted and free of duplicates.
bool File::manyChunks(std::uint64_t offset) const {
  {
    std::lock_guard lock(poolMutex_);
    const auto it = std::lower_bound(manyChunks_.begin(), manyChunks_.end(), offset,
                                     [](const auto& e, std::uint64_t o) { return e.first < o; });
    if (it != manyChunks_.end() && it->first == offset) return it->second;
  }
  const bool many = chunkCount(offset) > kEagerChunks;
  std::lock_guard lock(poolMutex_);
  const auto it = std::lower_bound(manyChunks_.begin(), manyChunks_.end(), offset,
                                   [](const auto& e, std::uint64_t o) { return e.first < o; });
  if (it == manyChunks_.end() || it->first != offset) manyChunks_.insert(it, {offset, many});
  return many;
}

File::Handle File::acquire(std::uint64_t offset, bool storedOrder) const {
  // A directory of very many chunks gets a handle of its own that loads their offsets as it
  // needs them: libtiff would otherwise copy both whole arrays into every handle, and a crop
  // would read them all.
  if (manyChunks(offset)) return handleAt(offset, storedOrder);
  // Tries an idle handle before opening one. The handle now belongs to the caller, so no other
  // thread can use it until release puts it back. Its tiff may be null on return, with libtiff's
  // reason in takeError.
  Handle handle;
  {
    std::lock_guard lock(poolMutex_);
    if (!idle_.empty()) {
      handle = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  // An idle handle already at this directory is used as it is, provided its orientation has not
  // been overwritten and need not be now.
  if (handle.tiff && handle.state->fresh && TIFFCurrentDirOffset(handle.tiff) == offset && !storedOrder) {
    handle.state->firstError.reset();
    return handle;
  }
  if (handle.tiff) {
    // Another directory on a handle already open: libtiff's set-up (its tag tables, sorted on
    // every open) is paid once.
    showOnly(*handle.state, offset);
    // Both are cleared before the switch: an old error would make it look failed, and an attached
    // reason would divert new errors from firstError, which the test below relies on.
    handle.state->firstError.reset();
    handle.state->reason = nullptr;
    handle.state->fresh = true;
    if (TIFFSetSubDirectory(handle.tiff, offset) && !handle.state->firstError) {
      // Overrides the orientation in the handle's memory alone. Clearing fresh makes the next
      // acquire read the directory again instead of taking the override for the file's own value.
      if (storedOrder) {
        TIFFSetField(handle.tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        handle.state->fresh = false;  // no longer the directory as the file has it
      }
      return handle;
    }
  }
  // A directory libtiff refuses is opened afresh, so that its errors are what opening says.
  return handleAt(offset, storedOrder);
}

// Moves the handle into the pool only if there is room and it is not lazy; otherwise it stays with
// the caller and is closed when the caller's object goes.
void File::release(Handle&& handle) const {
  if (!handle.tiff || handle.state->lazy) return;
  // The reason points at a string of the reader's that may not outlive the call, so an idle handle
  // must not keep it.
  handle.state->reason = nullptr;
  std::lock_guard lock(poolMutex_);
  if (idle_.size() < kIdleHandles) idle_.push_back(std::move(handle));
}

File::Handle File::handleAt(std::uint64_t offset, bool storedOrder) const {
  Handle handle;
  // On the heap, because libtiff keeps this address while the Handle itself is moved about.
  handle.state = std::make_unique<HandleState>();
  HandleState& s = *handle.state;
  s.source = source_.get();
  // Has to come before the open: libtiff reads the header and its first directory while opening,
  // and the patched header makes that the directory at this offset.
  showOnly(s, offset);
  s.lazy = manyChunks(offset);
  Options options;
  TIFFOpenOptionsSetErrorHandlerExtR(options.options, keepError, &s);
  TIFFOpenOptionsSetWarningHandlerExtR(options.options, dropWarning, nullptr);
  // The m turns mapping off; the O makes libtiff load strip and tile offsets on demand. If the
  // open fails, tiff is null and the state still carries the error for takeError.
  handle.tiff = TIFFClientOpenExt(nativeName_.c_str(), s.lazy ? "rmO" : "rm", &s, readProc, noWrite, seekProc, keepOpen,
                                  sizeProc, noMap, noUnmap, options.options);
  if (handle.tiff && storedOrder) {
    TIFFSetField(handle.tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    s.fresh = false;
  }
  return handle;
}

// Does not return null: a directory that yields neither a description nor an error of its own
// becomes an error here.
std::shared_ptr<const Description> File::describe(std::uint64_t offset) {
  auto d = tryDescribe(offset);
  if (!d) throwLibtiffError("TIFFReadDirectory", "Failed to read directory at offset " + std::to_string(offset));
  return d;
}

// The lock is not held while the directory is parsed, so two threads may describe the same one;
// keep settles which result is shared.
std::shared_ptr<const Description> File::tryDescribe(std::uint64_t offset) {
  {
    std::lock_guard lock(mutex_);
    const auto it = std::lower_bound(descriptions_.begin(), descriptions_.end(), offset,
                                     [](const auto& e, std::uint64_t o) { return e.first < o; });
    if (it != descriptions_.end() && it->first == offset) return it->second;
  }
  auto description = freshDescription(offset);
  if (!description) return nullptr;
  return keep(std::move(description));
}

// Makes a description without keeping it or giving it an index, which is left to keep. The lanes
// of describeAll pass their own reader and the file size; without them, reads go through the
// shared, locked blocks.
std::shared_ptr<Description> File::freshDescription(std::uint64_t offset, const ReadAt* through,
                                                    std::optional<std::uint64_t> fileSize, DirectoryBytes* seen) {
  // Read by the library where it reads the directory as libtiff would; libtiff otherwise.
  if (ownParse_ && validHeader_) {
    const ReadAt shared = [this](void* into, std::size_t n, std::uint64_t at) { return readMeta(into, n, at); };
    if (auto own = describeFromTags(through ? *through : shared, fileSize ? *fileSize : source_->size(), offset,
                                    bigTiff_, swapped_, seen)) {
      return std::make_shared<Description>(std::move(*own));
    }
  }
  if (seen) seen->table.clear();  // no description of the own parse to compare with
  return throughLibtiff(offset);
}

// Fills in the index and publishes the description under one lock; after that it is shared as
// const. The index stays empty if the walk has not reached this offset. Callers must use the
// returned pointer, which may be another thread's description.
std::shared_ptr<const Description> File::keep(std::shared_ptr<Description> description) {
  const std::uint64_t offset = description->offset;
  std::lock_guard lock(mutex_);
  description->index = chainIndex(offset);
  const auto it = std::lower_bound(descriptions_.begin(), descriptions_.end(), offset,
                                   [](const auto& e, std::uint64_t o) { return e.first < o; });
  if (it != descriptions_.end() && it->first == offset) return it->second;  // another thread was first
  descriptions_.insert(it, std::make_pair(offset, std::shared_ptr<const Description>(description)));
  return description;
}

// Results are in the order of the offsets. An offset given twice may be described twice, but keep
// returns the same object for both.
std::vector<std::shared_ptr<const Description>> File::describeAll(const std::vector<std::uint64_t>& offsets) {
  std::vector<std::shared_ptr<const Description>> found(offsets.size());
  std::vector<std::size_t> missing;
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      const auto it = std::lower_bound(descriptions_.begin(), descriptions_.end(), offsets[i],
                                       [](const auto& e, std::uint64_t o) { return e.first < o; });
      if (it != descriptions_.end() && it->first == offsets[i]) {
        found[i] = it->second;
      } else {
        missing.push_back(i);
      }
    }
  }
  // Side by side in jobs of pages, each thread's made into a list of its own and kept at once.
  constexpr std::size_t kJobPages = 64;
  // Rounds up: 130 missing pages make (130 + 63) / 64 = 3 jobs, of 64, 64 and 2 pages. A single
  // page skips the lanes and goes to the loop at the end.
  const std::size_t jobs = (missing.size() + kJobPages - 1) / kJobPages;
  if (missing.size() > 1) {
    std::vector<std::shared_ptr<Description>> fresh(missing.size());
    std::atomic<bool> failed{false};
    const auto threads =
        static_cast<unsigned>(std::min<std::size_t>({usableProcessors() - 1, jobs - 1, std::size_t{15}}));
    // The file's size once for all of them, as one description takes it once.
    const std::uint64_t fileSize = source_->size();
    runLanes(threads, jobs, [&](unsigned, const std::function<bool(std::size_t&)>& next) {
      // Blocks of the lane's own, so that lanes do not wait for one another on metaMutex_.
      MetaBlocks blocks(*source_);
      const ReadAt read = [&blocks](void* into, std::size_t n, std::uint64_t at) { return blocks.read(into, n, at); };
      // The last directory this lane described from its tags, and the bytes that took: a
      // directory that repeats them but for its chunks' offsets describes as it does. Where
      // directories keep differing, only a few of every job's pages are compared.
      std::shared_ptr<const Description> known;
      DirectoryBytes knownBytes, seen;
      constexpr unsigned kMostMisses = 8;
      unsigned misses = 0;
      std::size_t job = 0;
      while (!failed.load(std::memory_order_relaxed) && next(job)) {
        // After 8 misses in a row comparing stops; this brings the count down to 6 at the next
        // job, so two more pages are tried. A match sets it back to 0.
        misses = std::min(misses, kMostMisses - 2);  // this page and the next compared again
        for (std::size_t k = job * kJobPages; k < std::min(missing.size(), (job + 1) * kJobPages); ++k) {
          const std::uint64_t offset = offsets[missing[k]];
          try {
            const bool compare = misses < kMostMisses;
            std::optional<Description> same;
            if (known && compare)
              same = describeAsKnown(*known, knownBytes, read, fileSize, offset, bigTiff_, swapped_);
            if (same) {
              misses = 0;
              fresh[k] = std::make_shared<Description>(std::move(*same));
            } else {
              // Counts a miss only where a comparison took place: not for the first page, which
              // has nothing to compare with, nor while comparing is suspended.
              misses += known && compare;
              fresh[k] = freshDescription(offset, &read, fileSize, compare ? &seen : nullptr);
              // Only a description from the own parse with its bytes recorded can serve as the
              // model; one made through libtiff leaves the previous model in place.
              if (compare && fresh[k] && fresh[k]->ownParse && !seen.table.empty()) {
                known = fresh[k];
                std::swap(knownBytes, seen);
              }
            }
          } catch (...) {
            // The exception is not carried out of the lane; the empty slot marks the failure, and
            // the other lanes stop before their next job.
            fresh[k] = nullptr;
          }
          if (!fresh[k]) {
            failed = true;  // described one by one below, for describe()'s own error
            return;
          }
        }
      }
    });
    if (!failed) {
      // Kept after the lanes have finished, so nothing from a failed run enters the shared list.
      for (std::size_t k = 0; k < missing.size(); ++k) found[missing[k]] = keep(std::move(fresh[k]));
      return found;
    }
  }
  // Also the way for a single missing page. After a failure the lanes' results are discarded, and
  // the first offset in order that cannot be described throws.
  for (const std::size_t i : missing) found[i] = describe(offsets[i]);
  return found;
}

// The caller holds mutex_. It looks only at what has been walked, so an empty result means either
// not reached yet or not in the main chain, as for a sub-directory.
std::optional<std::uint32_t> File::chainIndex(std::uint64_t offset) const {
  const auto it =
      std::lower_bound(seen_.begin(), seen_.end(), offset, [](const auto& e, std::uint64_t o) { return e.first < o; });
  if (it != seen_.end() && it->first == offset) return it->second;
  return std::nullopt;
}

// Has a mutex of its own because walkTo calls it with mutex_ held. The order is mutex_ first, then
// metaMutex_; taking them the other way round could deadlock.
std::size_t File::readMeta(void* into, std::size_t n, std::uint64_t at) const {
  std::lock_guard lock(metaMutex_);
  if (!metaBlocks_) metaBlocks_ = std::make_unique<MetaBlocks>(*source_);
  return metaBlocks_->read(into, n, at);
}

// Returns null only when libtiff gave no handle and no error. If reading the description throws,
// the handle is closed instead of going back to the pool.
std::shared_ptr<Description> File::throughLibtiff(std::uint64_t offset) {
  Handle handle = acquire(offset);
  if (!handle.tiff) {
    if (auto e = handle.takeError()) throwLibtiffError(e->first, e->second);
    return nullptr;
  }
  auto description = std::make_shared<Description>(readDescription(handle));
  release(std::move(handle));
  description->offset = offset;
  return description;
}

// Bypasses the kept descriptions both ways: it neither looks one up nor stores its result, so each
// call goes to libtiff anew.
std::shared_ptr<const Description> File::describeThroughLibtiff(std::uint64_t offset) {
  auto d = throughLibtiff(offset);
  if (!d) throwLibtiffError("TIFFReadDirectory", "Failed to read directory at offset " + std::to_string(offset));
  std::lock_guard lock(mutex_);
  d->index = chainIndex(offset);
  return d;
}

std::shared_ptr<const Description> File::describeFirst() {
  if (validHeader_ && firstOffset_ != 0) {
    // tryDescribe returns null where describe would throw its general error, which lets the caller
    // report that the file cannot be opened. Errors that libtiff itself gave still throw.
    if (!offsetOf(0) || !tryDescribe(firstOffset_)) return nullptr;
    return describeIndex(0);
  }
  // Let libtiff say what is wrong with the header.
  Handle handle = handleAt(0);
  if (auto e = handle.takeError()) throwLibtiffError(e->first, e->second);
  return nullptr;
}

std::shared_ptr<const Description> File::describeIndex(std::uint32_t index) {
  const std::optional<std::uint64_t> offset = offsetOf(index);
  // The error counts directories from one, hence the + 1, widened first so that the largest index
  // does not wrap.
  if (!offset) throwInvalidDirIndex(static_cast<std::int64_t>(index) + 1);
  auto d = describe(*offset);
  if (!d->index) {
    // Described by offset before the chain reached it.
    auto copy = std::make_shared<Description>(*d);
    copy->index = index;
    return copy;
  }
  return d;
}

}  // namespace pixtiff

namespace pixtiff {
namespace {

// Lists the main chain, then follows sub-directories depth first. seen_ spans the whole listing,
// so an offset met twice is an error even when two different parents share it; this also
// guarantees that the recursion ends.
class Lister {
 public:
  explicit Lister(File& file) : file_(file) {}

  std::vector<ListedDirectory> list() {
    std::vector<ListedDirectory> main;
    for (std::uint32_t i = 0;; ++i) {
      // An empty offset ends the list; a chain broken by a read error throws from here.
      const std::optional<std::uint64_t> offset = file_.offsetOf(i);
      if (!offset) break;
      main.push_back({described(file_.describeIndex(i)), {}});
      seen_.push_back(*offset);
    }
    // Waits until the whole main chain is in seen_, so that a sub-directory pointing at a later
    // main directory is caught as well.
    for (ListedDirectory& d : main) d.subIfds = subDirectories(d.description->subIfds);
    return main;
  }

 private:
  std::shared_ptr<const Description> described(std::shared_ptr<const Description> d) {
    // A description can carry an error libtiff met while it was made; listing raises it instead of
    // returning the directory.
    if (d->libtiffError) throwLibtiffError(d->libtiffError->first, d->libtiffError->second);
    return d;
  }

  std::vector<ListedDirectory> subDirectories(const std::vector<std::uint64_t>& offsets) {
    std::vector<ListedDirectory> found;
    for (const std::uint64_t offset : offsets) {
      if (std::find(seen_.begin(), seen_.end(), offset) != seen_.end()) {
        throwDirectoryLoop(file_.name(), offset);
      }
      // Recorded before the recursion, so that a directory naming itself or an ancestor is found:
      // if 8 lists 500 and 500 lists 8, the second 8 throws.
      seen_.push_back(offset);
      auto d = file_.describe(offset);
      ListedDirectory listed{described(d), {}};
      listed.subIfds = subDirectories(d->subIfds);
      found.push_back(std::move(listed));
    }
    return found;
  }

  File& file_;
  std::vector<std::uint64_t> seen_;
};

}  // namespace

std::vector<ListedDirectory> listDirectories(File& file) {
  // Without a first directory libtiff cannot open the file: its reason is the error.
  const std::optional<std::uint64_t> first = file.offsetOf(0);
  if (!first) throwCannotOpen(file.name());
  return Lister(file).list();
}

std::vector<ListedDirectory> listDirectories(const std::string& nativePath, const std::u16string& path) {
  const std::shared_ptr<File> file = File::openChecked(nativePath, path);
  // describeFirst throws libtiff's own reason when there is one; the general error covers a null
  // result.
  if (!file->describeFirst()) throwCannotOpen(path);
  return listDirectories(*file);
}

}  // namespace pixtiff
