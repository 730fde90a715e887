// The one way the host replaces a file: a new file is written beside it and renamed over it, so
// that the file is replaced whole or not at all.
//
// - The temporary file is created exclusively (O_EXCL, O_NOFOLLOW) under an unpredictable name
//   in the target's own folder: ".NAME.vtmp-XXXXXXXXXXXX". Its writer holds a lock on it for
//   its whole life, so a later save of NAME removes the temporaries whose writer no longer runs
//   (killed mid-save) and never one that is still being written.
// - A symbolic link is followed: the file the link names is replaced and the link stays. In a
//   sticky folder anyone may write in (a shared temporary folder), only a link that belongs to the
//   caller or to the folder's owner is: the kernel's rule for links there, which it cannot apply
//   to links this writer follows itself.
// - A name ending in "/" names a folder, never the file without the slash.
// - An existing file keeps its mode, its group and, where the system allows, its owner; a file
//   the caller may not write is refused, as is anything that is not a regular file.
// - The data is synced before the rename and the folder after it.
// - A hard link to the old file keeps the old content: rename gives the name a new file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qrsafewrite {

// A failure to create, write, sync or rename the new file; the target was left as it was.
// Callers report it under their own identifier, with what() as the reason.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Use {
  // The target, a regular file or missing, is replaced whole (code files).
  replace,
  // As replace; the target is also opened for reading and locked against other updates from the
  // start, and the rename is refused when another program changed the file since (packages).
  update,
  // As replace; but a FIFO, a character device, "-" (standard output) or one of the caller's
  // open descriptors named through /dev/stdout, /dev/fd/N or /proc/self/fd/N (links to them
  // too) is written straight into, without a temporary file or a rename (files a command line
  // names). A descriptor is written at its own position, or appended to when it was opened so,
  // as a shell redirection would.
  output,
};

// A file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() noexcept;
  void reset() noexcept;

 private:
  int fd_ = -1;
};

// What names one file: the file itself (device and inode) where it exists, so that links and
// hard links to it compare equal; else its folder's device and inode and its name there.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class SafeFile {
 public:
  // Follows links to the target and checks it: raises "VELTRA:safewrite:notWritable",
  // "notRegularFile", "untrustedLink", "streamNotWritable" or, for an update, "busy"; throws
  // WriteError when its folder cannot be opened. Nothing is written yet.
  SafeFile(const std::filesystem::path& path, Use use);
  // Removes the temporary file unless it was committed, and releases the lock.
  ~SafeFile();
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;

  // The file that will be replaced (the path with its links followed).
  const std::filesystem::path& target() const { return target_; }
  bool targetExists() const { return exists_; }
  // For an update of an existing file: its content as read, and the size it had.
  int readFd() const { return readFd_.get(); }
  std::uint64_t readSize() const { return static_cast<std::uint64_t>(state_.st_size); }
  // True when writes go straight into a stream (Use::output on a FIFO, device or descriptor).
  bool direct() const { return direct_; }
  // The file this writer would write; see FileIdentity. Throws WriteError.
  FileIdentity identity() const;
  // True for a character device (/dev/null, a terminal), which any number of writers may share.
  bool isDevice() const;

  // Removes the temporaries of this target left by writers that no longer run, then creates the
  // new one (or opens the stream). Raises "ownershipNotKept" when the group cannot be kept;
  // throws WriteError.
  void begin();
  // Where to write after begin(), at the position the caller chooses.
  int fd() const { return fd_.get(); }
  // Appends bytes at the current position; throws WriteError (also past the process's file size
  // limit, when SIGXFSZ is ignored rather than left to end the process).
  void write(std::string_view bytes);
  // Syncs, renames over the target and syncs the folder. For an update, raises
  // "VELTRA:safewrite:changedSinceRead" when the file is no longer the one read. Throws
  // WriteError; raises "notDurable" when only the folder sync failed.
  void commit();
  // Drops the new file; the target stays as it was.
  void abandon() noexcept;

 private:
  std::string shown() const { return target_.string(); }

  Use use_;
  std::filesystem::path target_;
  std::string name_;  // the target's name in its folder
  Fd dirFd_;
  Fd readFd_;          // an update's target, locked
  Fd fd_;              // the temporary file (locked) or the stream
  int streamFd_ = -1;  // the caller's descriptor written into, not owned
  bool exists_ = false;
  bool direct_ = false;
  struct stat state_ {};  // the target as found (for an update: as read)
  std::string tempName_;  // while a temporary file exists
  int slot_ = -1;         // in the list removeTemporariesNow() works from
};

// Removes the temporary file of every SafeFile of the process that has one, and nothing else:
// for the handler of a signal that is to end the process (it then lets the signal do so). Safe
// in a signal handler; files later committed or abandoned simply find theirs gone.
void removeTemporariesNow() noexcept;

}  // namespace qrsafewrite
