// What a package model needs from the file that holds it: named items, read and replaced, and
// committed all at once.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkgmodel/file_content.hpp"
#include "pkgmodel/standard_part_info.hpp"

namespace opc {

// The most an item that is parsed whole (the content types, the relationships part of the
// package or of a part whose relationships are changed, the core properties) may unpack to: far
// above what real packages hold (a workbook of 100,000 sheets has about 13 MiB of content
// types), and small enough that parsing it costs a bounded amount of memory. Larger ones are
// refused, never unpacked in full. Relationships parts that are only searched for targets are
// read as a stream, with no cap.
inline constexpr std::uint64_t kMaxParsedItemBytes = std::uint64_t{64} << 20;
// And what all the items parsed while a package is open may unpack to together, so that many
// items each under the cap cannot add up to what one may not be.
inline constexpr std::uint64_t kMaxParsedBytesPerPackage = std::uint64_t{128} << 20;
inline constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

class PhysicalPackage {
 public:
  virtual ~PhysicalPackage() = default;
  // Opens the file; `writable` when items will be changed and committed.
  virtual void open(bool writable) = 0;
  // The item names as stored, in file order.
  virtual std::vector<std::string> itemNames() const = 0;
  // Raises "VELTRA:opc:itemTooLarge" when the item unpacks to more than `limit` bytes, by what
  // the file claims or by what unpacking it yields.
  virtual std::string readItem(std::string_view name, std::uint64_t limit = kNoLimit) const = 0;
  // Hands the item's unpacked bytes to `piece` a piece at a time, however large the item is,
  // until `piece` returns false. Raises "VELTRA:opc:cannotReadItem".
  virtual void readItemInPieces(std::string_view name, const std::function<bool(std::string_view)>& piece) const = 0;
  // Changes take effect at commit; until then the file is untouched.
  virtual void writeItem(std::string_view name, std::string bytes, CompressionType compression) = 0;
  // The item becomes the content of `file`, read at commit. The commit fails, leaving the file
  // as it was, when `file` is not as it was opened by then or changes while it is read
  // ("VELTRA:opc:sourceFileChanged").
  virtual void writeItemFromFile(std::string_view name, std::shared_ptr<const FileContent> file,
                                 CompressionType compression) = 0;
  virtual void deleteItem(std::string_view name) = 0;
  // Replaces the file by the changed one in one step; on failure the file stays as it was.
  virtual void commit() = 0;
  // Drops every change and closes the file. Never fails.
  virtual void discard() noexcept = 0;
  // The path, for messages.
  virtual const std::u16string& path() const = 0;
};

}  // namespace opc
