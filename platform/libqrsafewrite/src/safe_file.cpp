// Replacing a file through an exclusive temporary file beside it (see safe_file.hpp).
#include "libqrsafewrite/safe_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "libqrsafewrite/messages.hpp"

namespace qrsafewrite {
namespace {

constexpr std::string_view kTempMarker = ".vtmp-";
constexpr std::size_t kRandomLength = 12;
// Room for the marker and the random part within the usual 255-byte name limit.
constexpr std::size_t kMaxNameInTempName = 200;
constexpr int kMaxLinkHops = 40;

// The temporaries that exist now, where a signal handler can find them: a handful of fixed
// slots, since a handler may not allocate. A writer that finds none free still works; a later
// save removes what a signal left of it.
struct LiveTemporary {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 live
  int dirFd = -1;
  char name[256] = {};
};
std::array<LiveTemporary, 16> liveTemporaries;
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

int registerTemporary(int dirFd, const std::string& name) {
  if (name.size() >= sizeof LiveTemporary::name) return -1;
  for (std::size_t i = 0; i < liveTemporaries.size(); ++i) {
    auto& slot = liveTemporaries[i];
    int expected = 0;
    if (!slot.state.compare_exchange_strong(expected, 1)) continue;
    slot.dirFd = dirFd;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.state.store(2);
    return static_cast<int>(i);
  }
  return -1;
}

void unregisterTemporary(int& slot) noexcept {
  if (slot >= 0) liveTemporaries[static_cast<std::size_t>(slot)].state.store(0);
  slot = -1;
}

std::string errnoText() { return std::strerror(errno); }

[[noreturn]] void fail(const std::string& what) { throw WriteError(what + ": " + errnoText()); }

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// ".NAME.vtmp-": what every temporary file of the target NAME starts with.
std::string tempPrefix(const std::string& name) {
  return "." + name.substr(0, kMaxNameInTempName) + std::string(kTempMarker);
}

std::string randomPart() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[kRandomLength];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("no random name can be made");
    }
    got += static_cast<std::size_t>(n);
  }
  std::string out;
  for (const unsigned char b : bytes) out += kAlphabet[b % (sizeof kAlphabet - 1)];
  return out;
}

bool isTempOf(const std::string& entry, const std::string& prefix) {
  if (entry.size() != prefix.size() + kRandomLength || !entry.starts_with(prefix)) return false;
  for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
    const char c = entry[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool unchanged(const struct stat& a, const struct stat& b) {
  return sameFile(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::string streamName(int fd) {
  switch (fd) {
    case 0:
      return "standard input";
    case 1:
      return "standard output";
    case 2:
      return "standard error";
    default:
      return "descriptor " + std::to_string(fd);
  }
}

// Whether `folder` is the folder of this process's open descriptors (/proc/self/fd, which
// /dev/fd and /dev/stdout lead to, or a thread's own): its entries are the caller's streams.
bool isDescriptorFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::string real = std::filesystem::canonical(folder, ec).string();
  if (ec) return false;
  const std::string process = "/proc/" + std::to_string(::getpid());
  if (real == process + "/fd") return true;
  const std::string task = process + "/task/";
  if (!real.starts_with(task) || !real.ends_with("/fd")) return false;
  const std::string_view tid(real.data() + task.size(), real.size() - task.size() - 3);
  return !tid.empty() && tid.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<int> descriptorNumber(const std::string& name) {
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return {};
  return std::stoi(name);
}

// The kernel's rule for links in shared folders (fs.protected_symlinks), kept because this
// writer follows links itself and the kernel never sees them followed: in a sticky folder anyone
// may write in, a link is followed only when it belongs to the follower or to the folder's owner.
// Anyone else could have planted it there to have the follower write where they could not.
void checkLinkTrusted(const std::filesystem::path& link, const struct stat& linkState) {
  const std::filesystem::path folder = link.has_parent_path() ? link.parent_path() : std::filesystem::path(".");
  struct stat folderState {};
  if (::stat(folder.c_str(), &folderState) != 0) return;  // then the link cannot be followed either
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  if ((folderState.st_mode & kShared) != kShared) return;
  if (linkState.st_uid == folderState.st_uid || linkState.st_uid == ::geteuid()) return;
  raiseUntrustedLink(link.string(), "the link belongs to user " + std::to_string(linkState.st_uid) + ", the folder \"" +
                                        folder.string() + "\" to user " + std::to_string(folderState.st_uid));
}

// Where `path` leads once its symbolic links are followed: a file (which need not exist), or one
// of this process's open descriptors when a link or the path itself names one in the
// descriptor folder (/dev/stdout, /dev/fd/N, /proc/self/fd/N).
struct Reached {
  std::filesystem::path path;
  std::optional<int> stream;
};

Reached followLinks(std::filesystem::path path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (const auto fd = descriptorNumber(path.filename().string()); fd && isDescriptorFolder(folder)) {
      return {path, fd};
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {path, {}};
    checkLinkTrusted(path, st);
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) fail("its symbolic link cannot be read");
    if (static_cast<std::size_t>(n) >= link.size()) {
      errno = ENAMETOOLONG;
      fail("its symbolic link cannot be read");
    }
    link.resize(static_cast<std::size_t>(n));
    const std::filesystem::path next(link);
    path = next.is_absolute() ? next : folder / next;
  }
  errno = ELOOP;
  fail("its symbolic links cannot be followed");
}

}  // namespace

Fd::~Fd() { reset(); }

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int Fd::release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

SafeFile::SafeFile(const std::filesystem::path& path, Use use) : use_(use) {
  Reached reached;
  if (use == Use::output && path == "-") {
    reached = {path, 1};
  } else {
    // A name ending in "/" may only name a folder; the file without the slash is never meant.
    if (path.native().ends_with('/')) {
      struct stat st {};
      const bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      raiseNotRegularFile(path.string(), folder ? "a folder" : "a name ending in \"/\", which only a folder may have");
    }
    reached = followLinks(path);
  }
  target_ = reached.path;
  if (reached.stream) {
    // The caller's own stream: written into as a shell redirection would, never replaced.
    const int fd = *reached.stream;
    if (use != Use::output) raiseNotRegularFile(path.string(), "the open stream of " + streamName(fd));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) raiseStreamNotWritable(path.string(), streamName(fd) + " is not open");
    if ((flags & O_ACCMODE) == O_RDONLY)
      raiseStreamNotWritable(path.string(), streamName(fd) + " is open for reading only");
    if (::fstat(fd, &state_) != 0) fail("its stream cannot be examined");
    streamFd_ = fd;
    exists_ = direct_ = true;
    return;
  }
  struct stat found {};
  if (::stat(target_.c_str(), &found) == 0 && !S_ISREG(found.st_mode)) {
    if (use == Use::output && (S_ISFIFO(found.st_mode) || S_ISCHR(found.st_mode))) {
      state_ = found;
      exists_ = direct_ = true;
      return;
    }
    raiseNotRegularFile(path.string(), kindOf(found.st_mode));
  }
  name_ = target_.filename().string();
  if (name_.empty() || name_ == "." || name_ == "..") raiseNotRegularFile(shown(), "a folder");
  const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
  dirFd_ = Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd_) fail("its folder cannot be opened");

  // Up to a few times: a concurrent update may rename a new file over the one just locked.
  for (int attempt = 0;; ++attempt) {
    if (::fstatat(dirFd_.get(), name_.c_str(), &state_, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) fail("it cannot be examined");
      exists_ = false;
      state_ = {};
      return;
    }
    exists_ = true;
    if (!S_ISREG(state_.st_mode)) raiseNotRegularFile(shown(), kindOf(state_.st_mode));
    if (::faccessat(dirFd_.get(), name_.c_str(), W_OK, AT_EACCESS) != 0) raiseNotWritable(shown(), errnoText());
    if (use != Use::update) return;

    readFd_ = Fd(::openat(dirFd_.get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!readFd_) {
      if (errno == ENOENT && attempt < 8) continue;
      fail("it cannot be opened for reading");
    }
    if (::flock(readFd_.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) raiseBusy(shown());
      fail("it cannot be locked");
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(readFd_.get(), &opened) != 0) fail("it cannot be examined");
    const bool stillNamed =
        ::fstatat(dirFd_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, opened);
    if (stillNamed && S_ISREG(opened.st_mode)) {
      state_ = opened;
      return;
    }
    readFd_.reset();
    if (attempt >= 8) raiseBusy(shown());
  }
}

SafeFile::~SafeFile() { abandon(); }

void SafeFile::abandon() noexcept {
  unregisterTemporary(slot_);
  if (!tempName_.empty()) ::unlinkat(dirFd_.get(), tempName_.c_str(), 0);
  tempName_.clear();
  fd_.reset();
}

void SafeFile::begin() {
  if (fd_) return;
  if (streamFd_ >= 0) {
    // A second descriptor of the same open stream: its position and append mode are the caller's.
    fd_ = Fd(::fcntl(streamFd_, F_DUPFD_CLOEXEC, 0));
    if (!fd_) fail("its stream cannot be written into");
    return;
  }
  if (direct_) {
    fd_ = Fd(::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!fd_) fail("it cannot be opened for writing");
    return;
  }
  const std::string prefix = tempPrefix(name_);

  // Temporaries of this target whose writer is gone: their lock is free. Only the caller's own
  // are touched.
  if (Fd listing{::openat(dirFd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)}) {
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(listing.get()), ::closedir);
    if (folder) listing.release();
    while (const dirent* entry = folder ? ::readdir(folder.get()) : nullptr) {
      const std::string entryName = entry->d_name;
      if (!isTempOf(entryName, prefix)) continue;
      const Fd stale(::openat(dirFd_.get(), entryName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      struct stat st {};
      struct stat named {};
      if (!stale || ::fstat(stale.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
      if (::flock(stale.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is still at work
      if (::fstatat(dirFd_.get(), entryName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, st)) {
        ::unlinkat(dirFd_.get(), entryName.c_str(), 0);
      }
    }
  }

  // A new file gets what the umask (and the folder's default ACL) leaves of rw-rw-rw-; a
  // replacement stays private until it has the old file's owner, group and mode.
  const mode_t mode = exists_ ? 0600 : 0666;
  for (int attempt = 0;; ++attempt) {
    const std::string name = prefix + randomPart();
    Fd fd(::openat(dirFd_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) {
      if (errno == EEXIST && attempt < 16) continue;
      fail("no file can be created in its folder");
    }
    tempName_ = name;
    // Locked before anything is written, then checked to be still there: a cleaner that saw it
    // unlocked in between has removed it, and another name is tried.
    if (::flock(fd.get(), LOCK_EX) != 0) fail("the new file cannot be locked");
    struct stat mine {};
    struct stat named {};
    if (::fstat(fd.get(), &mine) != 0) fail("the new file cannot be examined");
    if (::fstatat(dirFd_.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(mine, named)) {
      tempName_.clear();
      if (attempt < 16) continue;
      fail("the new file was removed while it was made");
    }
    fd_ = std::move(fd);
    slot_ = registerTemporary(dirFd_.get(), tempName_);
    break;
  }
  if (exists_) {
    // The owner only root may keep; the group any member may; then the mode, which a change of
    // owner would have cleared the set-id bits of.
    if (::fchown(fd_.get(), state_.st_uid, state_.st_gid) != 0 &&
        ::fchown(fd_.get(), static_cast<uid_t>(-1), state_.st_gid) != 0) {
      raiseOwnershipNotKept(shown(), errnoText());
    }
    if (::fchmod(fd_.get(), state_.st_mode & 07777) != 0) fail("its permissions cannot be set on the new file");
  }
}

void SafeFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("writing failed");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void SafeFile::commit() {
  if (direct_) {
    fd_.reset();
    return;
  }
  if (tempName_.empty()) {
    errno = EBADF;
    fail("nothing was written");
  }
  if (::fsync(fd_.get()) != 0) fail("writing failed");
  if (use_ == Use::update && exists_) {
    struct stat now {};
    struct stat named {};
    const bool same = ::fstat(readFd_.get(), &now) == 0 && unchanged(now, state_) &&
                      ::fstatat(dirFd_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      sameFile(named, state_);
    if (!same) raiseChangedSinceRead(shown());
  }
  if (use_ == Use::update && !exists_) {
    // The file was missing when read: one that appeared since is never replaced.
    int rc = ::renameat2(dirFd_.get(), tempName_.c_str(), dirFd_.get(), name_.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without that flag: a hard link never replaces a name either.
      rc = ::linkat(dirFd_.get(), tempName_.c_str(), dirFd_.get(), name_.c_str(), 0);
      if (rc == 0) ::unlinkat(dirFd_.get(), tempName_.c_str(), 0);
    }
    if (rc != 0) {
      if (errno == EEXIST) raiseChangedSinceRead(shown());
      fail("it cannot be replaced");
    }
  } else if (::renameat(dirFd_.get(), tempName_.c_str(), dirFd_.get(), name_.c_str()) != 0) {
    fail("it cannot be replaced");
  }
  tempName_.clear();
  unregisterTemporary(slot_);
  fd_.reset();
  if (::fsync(dirFd_.get()) != 0 && errno != EINVAL) raiseNotDurable(shown(), errnoText());
}

FileIdentity SafeFile::identity() const {
  if (exists_) return {state_.st_dev, state_.st_ino, {}};
  struct stat folder {};
  if (::fstat(dirFd_.get(), &folder) != 0) fail("its folder cannot be examined");
  return {folder.st_dev, folder.st_ino, name_};
}

bool SafeFile::isDevice() const { return exists_ && S_ISCHR(state_.st_mode); }

void removeTemporariesNow() noexcept {
  for (auto& slot : liveTemporaries) {
    if (slot.state.load() == 2) ::unlinkat(slot.dirFd, slot.name, 0);
  }
}

}  // namespace qrsafewrite
