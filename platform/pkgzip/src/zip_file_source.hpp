// A libzip source over a package file opened for update: it reads the file as it was opened
// (and locked), and writes the new archive through the safe file writer, so libzip never
// creates a file of its own.
#pragma once

#include <zip.h>

#include <exception>

#include "libqrsafewrite/safe_file.hpp"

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
