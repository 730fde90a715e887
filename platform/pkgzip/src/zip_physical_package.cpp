// ZIP files through libzip: reading items, and a commit that replaces the file in one rename.
#include "pkgzip/zip_physical_package.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "libqri18n/path.hpp"
#include "libqrsafewrite/messages.hpp"
#include "libqrsafewrite/safe_file.hpp"
#include "pkgmodel/messages.hpp"
#include "zip_file_source.hpp"

namespace opc {
namespace {

std::string zipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

struct FileCloser {
  void operator()(zip_file_t* f) const noexcept { zip_fclose(f); }
};

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

ZipPhysicalPackage::ZipPhysicalPackage(std::u16string path, bool createIfMissing)
    : path_(std::move(path)), createIfMissing_(createIfMissing) {}

ZipPhysicalPackage::~ZipPhysicalPackage() { discard(); }

void ZipPhysicalPackage::requireOpen(const char* what) const {
  if (!archive_) raiseWrongPackageState(path_, std::string("is not open, so it cannot ") + what);
}

void ZipPhysicalPackage::lockRecords() const {
  // A read lock: the descriptor is open for reading only, and it is enough to conflict with
  // the write lock a program editing the file holds, and to be seen by one that asks for a
  // write lock. The probe after it sees read locks too. Open file description locks: a
  // process's own other descriptors on the file (the data file may be the package) can neither
  // release nor conflict with it. A file system without record locks keeps only the flock.
  const int fd = update_->readFd();
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) qrsafewrite::raiseBusy(update_->target().string());
    return;
  }
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
    qrsafewrite::raiseBusy(update_->target().string());
}

void ZipPhysicalPackage::raiseIfChanged() const {
  if (!update_ || !update_->targetExists()) return;
  struct stat now {};
  struct stat named {};
  const bool same = ::fstat(update_->readFd(), &now) == 0 && now.st_size == opened_.st_size &&
                    sameTime(now.st_mtim, opened_.st_mtim) && sameTime(now.st_ctim, opened_.st_ctim) &&
                    ::stat(update_->target().c_str(), &named) == 0 && named.st_ino == opened_.st_ino &&
                    named.st_dev == opened_.st_dev;
  if (!same) qrsafewrite::raiseChangedSinceRead(update_->target().string());
}

void ZipPhysicalPackage::raiseCannotRead(const std::string& name, const std::string& why) const {
  raiseIfChanged();
  raiseCannotReadItem(path_, name, why);
}

void ZipPhysicalPackage::open(bool writable) {
  if (archive_) raiseWrongPackageState(path_, "is already open");
  if (const char* problem = native_path_problem(path_)) raiseCannotOpenPackage(path_, problem);
  const auto file = make_native_access_form(path_);
  int code = 0;
  if (!writable) {
    archive_ = zip_open(file.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &code);
  } else {
    // An update: the file is locked from here to the end of the commit, read through the
    // descriptor that holds the lock, and replaced through the safe file writer.
    try {
      update_ = std::make_unique<qrsafewrite::SafeFile>(file, qrsafewrite::Use::update);
    } catch (const qrsafewrite::WriteError& e) {
      raiseCannotOpenPackage(path_, e.what());
    }
    if (!update_->targetExists() && !createIfMissing_) {
      update_.reset();
      raiseCannotOpenPackage(path_, "there is no such file");
    }
    if (update_->targetExists()) {
      try {
        lockRecords();
      } catch (...) {
        update_.reset();
        throw;
      }
      ::fstat(update_->readFd(), &opened_);
    }
    source_ = std::make_unique<detail::ZipFileSource>(*update_);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = source_->create(&error);
    if (source) {
      archive_ = zip_open_from_source(source, ZIP_CHECKCONS | (createIfMissing_ ? ZIP_CREATE : 0), &error);
      if (!archive_) zip_source_free(source);
    }
    code = zip_error_code_zip(&error);
    errno = zip_error_code_system(&error);
    zip_error_fini(&error);
    if (!archive_) {
      source_.reset();
      update_.reset();
    }
  }
  if (!archive_) {
    if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS) raiseNotZipFile(path_, zipErrorText(code));
    std::string reason = zipErrorText(code);
    if (code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_NOENT)
      reason += ": " + std::string(std::strerror(errno));
    raiseCannotOpenPackage(path_, reason);
  }
  writable_ = writable;
}

std::vector<std::string> ZipPhysicalPackage::itemNames() const {
  requireOpen("list its items");
  std::vector<std::string> names;
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS))
      names.emplace_back(name);
  }
  return names;
}

std::string ZipPhysicalPackage::readItem(std::string_view name, std::uint64_t limit) const {
  requireOpen("read an item");
  const std::string n(name);
  const auto tooLarge = [&] { raiseItemTooLarge(path_, n, limit); };
  if (const auto it = pending_.find(name); it != pending_.end()) {
    if (it->second.file) {
      std::string bytes;
      readItemInPieces(name, [&](std::string_view piece) {
        if (piece.size() > limit - bytes.size()) tooLarge();
        bytes.append(piece);
        return true;
      });
      return bytes;
    }
    if (!it->second.bytes) raiseCannotReadItem(path_, n, "it was deleted");
    if (it->second.bytes->size() > limit) tooLarge();
    return *it->second.bytes;
  }
  zip_stat_t st;
  if (zip_stat(archive_, n.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size > limit) tooLarge();
  // Read until the end rather than trusting the size the directory claims, and stop at the
  // limit whatever it claimed.
  std::string bytes;
  readItemInPieces(name, [&](std::string_view piece) {
    if (piece.size() > limit - bytes.size()) tooLarge();
    bytes.append(piece);
    return true;
  });
  return bytes;
}

void ZipPhysicalPackage::readItemInPieces(std::string_view name,
                                          const std::function<bool(std::string_view)>& piece) const {
  requireOpen("read an item");
  const std::string n(name);
  if (const auto it = pending_.find(name); it != pending_.end()) {
    if (it->second.file) {
      std::string buffer(std::size_t{1} << 16, '\0');
      std::uint64_t offset = 0;
      try {
        for (std::size_t got; (got = it->second.file->readAt(buffer.data(), buffer.size(), offset)) != 0;) {
          offset += got;
          if (!piece(std::string_view(buffer.data(), got))) return;
        }
      } catch (const std::system_error& e) {
        raiseCannotReadSourceFile(path_, it->second.file->path().string(), e.code().message());
      }
      return;
    }
    if (!it->second.bytes) raiseCannotReadItem(path_, n, "it was deleted");
    piece(*it->second.bytes);
    return;
  }
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen(archive_, n.c_str(), 0));
  if (!file) raiseCannotRead(n, zip_strerror(archive_));
  std::string buffer(std::size_t{1} << 16, '\0');
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0) raiseCannotRead(n, zip_file_strerror(file.get()));
    if (got == 0) break;
    if (!piece(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) break;
  }
}

void ZipPhysicalPackage::writeItem(std::string_view name, std::string bytes, CompressionType compression) {
  requireOpen("change an item");
  if (!writable_) raiseWrongPackageState(path_, "was opened for reading only");
  pending_[std::string(name)] = Pending{std::move(bytes), nullptr, compression};
}

void ZipPhysicalPackage::writeItemFromFile(std::string_view name, std::shared_ptr<const FileContent> file,
                                           CompressionType compression) {
  requireOpen("change an item");
  if (!writable_) raiseWrongPackageState(path_, "was opened for reading only");
  pending_[std::string(name)] = Pending{std::nullopt, std::move(file), compression};
}

void ZipPhysicalPackage::deleteItem(std::string_view name) {
  requireOpen("delete an item");
  if (!writable_) raiseWrongPackageState(path_, "was opened for reading only");
  pending_[std::string(name)] = Pending{std::nullopt, nullptr, CompressionType::normal};
}

void ZipPhysicalPackage::commit() {
  requireOpen("be written");
  if (!writable_) raiseWrongPackageState(path_, "was opened for reading only");
  // On any failure the archive is dropped unwritten: libzip has not touched the file yet, and a
  // failed zip_close rolls its write back, which removes the safe file writer's temporary file
  // and leaves the original in place.
  const auto fail = [this](std::string reason) {
    discard();
    raiseCannotWritePackage(path_, reason);
  };
  for (const auto& [name, change] : pending_) {
    const zip_int64_t index = zip_name_locate(archive_, name.c_str(), 0);
    if (!change.bytes && !change.file) {
      if (index >= 0 && zip_delete(archive_, static_cast<zip_uint64_t>(index)) != 0) fail(zip_strerror(archive_));
      continue;
    }
    // The bytes stay in pending_ until zip_close has read them; a file is read by zip_close.
    zip_source_t* source = nullptr;
    if (change.file) {
      fileSources_.push_back(std::make_unique<detail::FileItemSource>(change.file, path_));
      source = fileSources_.back()->create(archive_);
    } else {
      source = zip_source_buffer(archive_, change.bytes->data(), change.bytes->size(), 0);
    }
    if (!source) fail(zip_strerror(archive_));
    zip_int64_t target = index;
    if (index >= 0) {
      if (zip_file_replace(archive_, static_cast<zip_uint64_t>(index), source, 0) != 0) {
        zip_source_free(source);
        fail(zip_strerror(archive_));
      }
    } else {
      target = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (target < 0) {
        zip_source_free(source);
        fail(zip_strerror(archive_));
      }
    }
    const zip_int32_t method = change.compression == CompressionType::stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(target), method, 0) != 0)
      fail(zip_strerror(archive_));
  }
  if (zip_close(archive_) != 0) {
    const std::string reason = zip_strerror(archive_);
    // A file an item was to take that changed or could not be read says why, as it was raised.
    for (const auto& file : fileSources_) {
      if (const std::exception_ptr failure = file->failure()) {
        discard();
        std::rethrow_exception(failure);
      }
    }
    try {
      // The safe file writer's own refusals (changed since read, say) keep their identifier.
      source_->rethrowFailure();
    } catch (const qrsafewrite::WriteError& e) {
      fail(e.what());
    } catch (...) {
      discard();
      throw;
    }
    // Reading the package failed: because another program rewrote it in place, perhaps.
    try {
      raiseIfChanged();
    } catch (...) {
      discard();
      throw;
    }
    fail(reason);
  }
  archive_ = nullptr;
  pending_.clear();
  fileSources_.clear();
  source_.reset();
  update_.reset();
}

void ZipPhysicalPackage::discard() noexcept {
  if (archive_) zip_discard(archive_);
  archive_ = nullptr;
  pending_.clear();
  fileSources_.clear();
  source_.reset();
  update_.reset();
}

}  // namespace opc
