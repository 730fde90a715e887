// The libzip sources of a package opened for update: one over the package file, which reads the
// file as it was opened (and locked) and writes the new archive through the safe file writer, so
// libzip never creates a file of its own; and one over each file an item takes its content from.
#pragma once

#include <zip.h>

#include <ctime>
#include <exception>
#include <memory>
#include <string>

#include "libqrsafewrite/safe_file.hpp"
#include "pkgmodel/file_content.hpp"

namespace opc::detail {

class ZipFileSource {
 public:
  explicit ZipFileSource(qrsafewrite::SafeFile& file);
  ~ZipFileSource();
  ZipFileSource(const ZipFileSource&) = delete;
  ZipFileSource& operator=(const ZipFileSource&) = delete;

  // A new libzip source over this object, which must outlive it; null (with `error` set) on failure.
  zip_source_t* create(zip_error_t* error);
  // A refusal or failure of the safe file writer that ended a write, rethrown as it was raised.
  void rethrowFailure() const;

 private:
  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
  // Stores the exception being handled and sets a libzip error of `code`.
  zip_int64_t failWith(int code);

  qrsafewrite::SafeFile& file_;
  zip_error_t error_;
  zip_uint64_t offset_ = 0;
  std::exception_ptr failure_;
};

}  // namespace opc::detail

namespace opc::detail {

// A libzip source over a file whose content becomes an item: read once, front to back, at
// zip_close. The read fails, and with it the commit, when the file is not as it was opened:
// another size, modification or change time, or more or fewer bytes than it had.
class FileItemSource {
 public:
  FileItemSource(std::shared_ptr<const FileContent> file, std::u16string package);
  ~FileItemSource();
  FileItemSource(const FileItemSource&) = delete;
  FileItemSource& operator=(const FileItemSource&) = delete;

  // A libzip source of `archive` over this object, which must outlive it; null on failure.
  zip_source_t* create(zip_t* archive);
  // Why the read failed, as the error to raise; null when it did not.
  std::exception_ptr failure() const { return failure_; }

 private:
  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
  // Stores the error the raiser raises and sets a libzip read error.
  template <typename Raise>
  zip_int64_t failWith(Raise&& raise);

  std::shared_ptr<const FileContent> file_;
  std::u16string package_;
  zip_error_t error_;
  zip_uint64_t offset_ = 0;
  time_t made_;
  std::exception_ptr failure_;
};

}  // namespace opc::detail
