// The libzip source of a package opened for update (see zip_file_source.hpp).
#include "zip_file_source.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "pkgmodel/messages.hpp"

namespace opc::detail {

// The SafeFile is held by reference and must outlive this object, which is why the package resets
// source_ before update_. error_ is set up here because a failing command leaves its reason there
// for libzip to fetch with ZIP_SOURCE_ERROR.
ZipFileSource::ZipFileSource(qrsafewrite::SafeFile& file) : file_(file) { zip_error_init(&error_); }

ZipFileSource::~ZipFileSource() { zip_error_fini(&error_); }

zip_source_t* ZipFileSource::create(zip_error_t* error) {
  return zip_source_function_create(&ZipFileSource::callback, this, error);
}

// Returns quietly when no exception was stored, so the package's commit can call it after any
// failed zip_close and go on to look for another cause.
void ZipFileSource::rethrowFailure() const {
  if (failure_) std::rethrow_exception(failure_);
}

zip_int64_t ZipFileSource::callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  return static_cast<ZipFileSource*>(self)->handle(data, length, command);
}

// Call it only from a catch block, since std::current_exception is null elsewhere. The exception
// stops here because it must not unwind through libzip's C frames; it waits in failure_ until
// zip_close has returned. errno is copied first, before other calls can change it.
zip_int64_t ZipFileSource::failWith(int code) {
  const int saved = errno;
  failure_ = std::current_exception();
  zip_error_set(&error_, code, saved);
  return -1;
}

zip_int64_t ZipFileSource::handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
  const zip_uint64_t size = file_.targetExists() ? file_.readSize() : 0;
  switch (command) {
    case ZIP_SOURCE_OPEN:
      offset_ = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      if (offset_ >= size) return 0;
      // The test above keeps this subtraction from wrapping. With size 100, offset_ 90 and length
      // 64, 10 bytes are asked for; the next read finds offset_ at 100 and returns 0, the end.
      const zip_uint64_t wanted = std::min(length, size - offset_);
      for (;;) {
        // pread leaves the descriptor's own position alone, so offset_ is the only read position.
        // It may return fewer bytes than wanted; offset_ then advances by what came, and the next
        // read goes on from there.
        const ssize_t got = ::pread(file_.readFd(), data, wanted, static_cast<off_t>(offset_));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          zip_error_set(&error_, ZIP_ER_READ, errno);
          return -1;
        }
        offset_ += static_cast<zip_uint64_t>(got);
        return got;
      }
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
      if (!st) return -1;
      // A missing file: libzip makes a new archive when asked to create one.
      if (!file_.targetExists()) {
        // libzip takes this pair, a read error with ENOENT, to mean that no file exists, as
        // opposed to one that can't be read.
        zip_error_set(&error_, ZIP_ER_READ, ENOENT);
        return -1;
      }
      zip_stat_init(st);
      st->size = size;
      st->valid = ZIP_STAT_SIZE;
      return sizeof *st;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, length);
    case ZIP_SOURCE_FREE:
      return 0;  // this object belongs to the package
    case ZIP_SOURCE_SEEK: {
      // Turns the request into an absolute offset and refuses one outside 0 to size, setting
      // error_. With size 100, a seek of -22 from the end gives 78.
      const zip_int64_t at = zip_source_seek_compute_offset(offset_, size, data, length, &error_);
      if (at < 0) return -1;
      offset_ = static_cast<zip_uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(offset_);
    case ZIP_SOURCE_ACCEPT_EMPTY:
      return 0;  // as for files: an empty file is no ZIP file
    case ZIP_SOURCE_BEGIN_WRITE:
      try {
        file_.begin();
        return 0;
      } catch (...) {
        return failWith(ZIP_ER_TMPOPEN);
      }
    case ZIP_SOURCE_WRITE:
      try {
        file_.write({static_cast<const char*>(data), static_cast<std::size_t>(length)});
        // The full length is reported because a failed write arrives as an exception, never as a
        // short count.
        return static_cast<zip_int64_t>(length);
      } catch (...) {
        return failWith(ZIP_ER_WRITE);
      }
    case ZIP_SOURCE_SEEK_WRITE: {
      const auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error_);
      if (!args) return -1;
      // Writing uses the position of the new file's descriptor, not offset_, so libzip can copy
      // items from the old file while it moves about in the new one.
      if (::lseek(file_.fd(), static_cast<off_t>(args->offset), args->whence) < 0) {
        zip_error_set(&error_, ZIP_ER_SEEK, errno);
        return -1;
      }
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
      const off_t at = ::lseek(file_.fd(), 0, SEEK_CUR);
      if (at < 0) {
        zip_error_set(&error_, ZIP_ER_TELL, errno);
        return -1;
      }
      return at;
    }
    case ZIP_SOURCE_COMMIT_WRITE:
      try {
        // Reached from within zip_close. A refusal to replace the file is stored like a write
        // failure and reaches the package through rethrowFailure.
        file_.commit();
        return 0;
      } catch (...) {
        return failWith(ZIP_ER_WRITE);
      }
    case ZIP_SOURCE_ROLLBACK_WRITE:
      // failure_ is kept, so the cause of a failed write can still be rethrown after the rollback.
      file_.abandon();
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_ACCEPT_EMPTY, ZIP_SOURCE_BEGIN_WRITE,
                                            ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
                                            ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_REMOVE, -1);
    default:
      // Removing the file (asked for an archive left with no items) is refused: libzip only
      // counts a source writable when it names the command.
      zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace opc::detail

namespace opc::detail {

FileItemSource::FileItemSource(std::shared_ptr<const FileContent> file, std::u16string package)
    : file_(std::move(file)), package_(std::move(package)), made_(std::time(nullptr)) {
  zip_error_init(&error_);
}

FileItemSource::~FileItemSource() { zip_error_fini(&error_); }

zip_source_t* FileItemSource::create(zip_t* archive) {
  return zip_source_function(archive, &FileItemSource::callback, this);
}

zip_int64_t FileItemSource::callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  return static_cast<FileItemSource*>(self)->handle(data, length, command);
}

// The raiser is run only for the exception it throws, which is stored with its message and
// identifier. The libzip error is just the signal that makes zip_close fail, so it carries no
// system code.
template <typename Raise>
zip_int64_t FileItemSource::failWith(Raise&& raise) {
  try {
    raise();
  } catch (...) {
    failure_ = std::current_exception();
  }
  zip_error_set(&error_, ZIP_ER_READ, 0);
  return -1;
}

zip_int64_t FileItemSource::handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
  const std::string shown = file_->path().string();
  const auto changed = [&] { return failWith([&] { raiseSourceFileChanged(package_, shown); }); };
  switch (command) {
    case ZIP_SOURCE_OPEN:
      offset_ = 0;
      // Checked before the first byte, so a file changed between being queued and the commit is
      // refused at once.
      if (!file_->unchanged()) return changed();
      return 0;
    case ZIP_SOURCE_READ: {
      const zip_uint64_t size = file_->size();
      try {
        if (offset_ >= size) {
          // The end: the file must have as many bytes as it had, and be as it was.
          char extra = 0;
          // For a file of 100 bytes, this asks for one byte at offset 100: getting one means the
          // file grew. The second check catches an edit made during the read that kept the size.
          if (file_->readAt(&extra, 1, offset_) != 0 || !file_->unchanged()) return changed();
          return 0;
        }
        const std::size_t wanted = static_cast<std::size_t>(std::min<zip_uint64_t>(length, size - offset_));
        const std::size_t got = file_->readAt(data, wanted, offset_);
        // Returning 0 here would tell libzip the item had ended, and a cut-off item would be
        // stored as if complete.
        if (got == 0) return changed();  // shorter than it was
        offset_ += got;
        return static_cast<zip_int64_t>(got);
      } catch (const std::system_error& e) {
        return failWith([&] { raiseCannotReadSourceFile(package_, shown, e.code().message()); });
      }
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
      if (!st) return -1;
      // What a buffer source says of its bytes: their size and the time it was made.
      zip_stat_init(st);
      st->size = file_->size();
      // Fixed at construction, so repeated calls give the same time; libzip records it as the
      // item's modification time.
      st->mtime = made_;
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof *st;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, length);
    case ZIP_SOURCE_FREE:
      return 0;  // this object belongs to the package
    case ZIP_SOURCE_SUPPORTS:
      // Seek and tell are left out, so libzip treats the source as one it can only read forwards.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace opc::detail
