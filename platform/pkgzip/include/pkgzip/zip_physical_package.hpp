// A physical package in a ZIP file, over libzip. Changes are kept until commit, which writes a
// new file beside the old one and renames it over the old one, through the safe file writer:
// the file is replaced whole or not at all. A package opened for writing is locked against
// other updates until it is committed or discarded, with both kinds of lock other programs
// take (flock, and a record lock of fcntl), and a commit is refused when another program
// changed the file since it was opened.
#pragma once

#include <sys/stat.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkgmodel/physical_package.hpp"

struct zip;

namespace qrsafewrite {
class SafeFile;
}

namespace opc {
namespace detail {
class ZipFileSource;
class FileItemSource;
}  // namespace detail

class ZipPhysicalPackage final : public PhysicalPackage {
 public:
  // `createIfMissing`: a path where no file exists yet is an empty package, written at commit.
  ZipPhysicalPackage(std::u16string path, bool createIfMissing);
  ~ZipPhysicalPackage() override;
  ZipPhysicalPackage(const ZipPhysicalPackage&) = delete;
  ZipPhysicalPackage& operator=(const ZipPhysicalPackage&) = delete;

  // Raises "VELTRA:opc:notZipFile" or "VELTRA:opc:cannotOpenPackage"; for writing, the safe
  // file writer's refusals ("VELTRA:safewrite:busy", "notRegularFile", "notWritable"), and
  // "VELTRA:safewrite:busy" as well when another program holds a record lock on the file.
  void open(bool writable) override;
  std::vector<std::string> itemNames() const override;
  // Raises "VELTRA:opc:cannotReadItem" or "VELTRA:opc:itemTooLarge"; a package opened for
  // writing that another program rewrote in place since, "VELTRA:safewrite:changedSinceRead".
  std::string readItem(std::string_view name, std::uint64_t limit = kNoLimit) const override;
  void readItemInPieces(std::string_view name, const std::function<bool(std::string_view)>& piece) const override;
  void writeItem(std::string_view name, std::string bytes, CompressionType compression) override;
  void writeItemFromFile(std::string_view name, std::shared_ptr<const FileContent> file,
                         CompressionType compression) override;
  void deleteItem(std::string_view name) override;
  // Raises "VELTRA:opc:cannotWritePackage", "VELTRA:opc:sourceFileChanged" or
  // "cannotReadSourceFile" (an item's file), or the safe file writer's refusals
  // ("VELTRA:safewrite:changedSinceRead", ...); the file is then as it was and no temporary
  // file is left.
  void commit() override;
  void discard() noexcept override;
  const std::u16string& path() const override { return path_; }

 private:
  struct Pending {
    std::optional<std::string> bytes;         // none (and no file): delete the item
    std::shared_ptr<const FileContent> file;  // or the file that holds the content
    CompressionType compression = CompressionType::normal;
  };
  void requireOpen(const char* what) const;
  // Takes the record lock beside the safe file writer's flock; raises "VELTRA:safewrite:busy".
  void lockRecords() const;
  // A read of the package failed: if another program changed the file since it was opened,
  // raises "VELTRA:safewrite:changedSinceRead", which says what happened better than the
  // failure itself.
  void raiseIfChanged() const;
  // Raises cannotReadItem, or changedSinceRead when that is why.
  [[noreturn]] void raiseCannotRead(const std::string& name, const std::string& why) const;

  std::u16string path_;
  bool createIfMissing_;
  bool writable_ = false;
  std::unique_ptr<qrsafewrite::SafeFile> update_;  // while open for writing
  std::unique_ptr<detail::ZipFileSource> source_;  // libzip's view of update_
  zip* archive_ = nullptr;
  std::map<std::string, Pending, std::less<>> pending_;               // by item name; applied at commit
  std::vector<std::unique_ptr<detail::FileItemSource>> fileSources_;  // during commit
  struct stat opened_ {};                                             // the file as opened for writing
};

}  // namespace opc
