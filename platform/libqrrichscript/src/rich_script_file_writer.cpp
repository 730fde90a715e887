// Writing a code file beside its final name and renaming it into place.
#include "libqrrichscript/rich_script_file_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "libqri18n/path.hpp"
#include "libqri18n/utf.hpp"
#include "libqrrichscript/messages.hpp"

namespace qrrichscript {
namespace {

// A temporary file beside the code file, removed unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target) {
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ >= 0) path_ = name.data();
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Closes the descriptor; false (errno set) when the data did not reach the file.
  bool close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }
  bool renameTo(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The mode the code file gets: an existing file's own, else what the umask leaves of rw-rw-rw-.
mode_t fileMode(const std::filesystem::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

RichScriptFileWriter::RichScriptFileWriter(const std::u16string& path, Annotation annotation)
    : path_(path), annotation_(std::move(annotation)) {}

void RichScriptFileWriter::setVELTRACode(const std::u16string& code) {
  if (closed_) raiseWriterClosed(path_);
  code_ = code;
}

void RichScriptFileWriter::close(bool discard) {
  if (closed_) raiseWriterClosed(path_);
  closed_ = true;
  if (discard) return;
  const auto fail = [this](const char* what) { raiseCannotWriteFile(path_, std::string(what) + ": " + std::strerror(errno)); };
  if (path_.empty()) raiseCannotWriteFile(path_, "the path is empty");
  // The platform would end the name at the NUL and write another file.
  if (path_.find(u'\0') != std::u16string::npos) raiseCannotWriteFile(path_, "the path holds a NUL character");
  const auto target = make_native_access_form(make_native_form(path_, true));
  std::string bytes = qri18n::toUtf8(code_);
  if (!annotation_.first.empty()) {
    if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
    bytes += "%% " + qri18n::toUtf8(annotation_.first) + ": " + qri18n::toUtf8(annotation_.second) + "\n";
  }
  TemporaryFile temp(target);
  if (!temp.valid()) fail("no file can be created in its folder");
  if (!writeAll(temp.fd(), bytes)) fail("writing failed");
  if (::fchmod(temp.fd(), fileMode(target)) != 0) fail("its permissions cannot be set");
  if (::fsync(temp.fd()) != 0) fail("writing failed");
  if (!temp.close()) fail("writing failed");
  if (!temp.renameTo(target)) fail("it cannot be replaced");
}

}  // namespace qrrichscript
