// What a package model needs from the file that holds it: named items, read and replaced, and
// committed all at once.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "pkgmodel/standard_part_info.hpp"

namespace opc {

// The most an item that is parsed (the content types, a relationships part, the core
// properties) may unpack to: far above what real packages hold, and small enough that parsing
// it costs a bounded amount of memory. Larger ones are refused, never unpacked in full.
inline constexpr std::uint64_t kMaxParsedItemBytes = std::uint64_t{16} << 20;
// And what all the items parsed while a package is open may unpack to together, so that many
// items each under the cap cannot add up to what one may not be.
inline constexpr std::uint64_t kMaxParsedBytesPerPackage = std::uint64_t{64} << 20;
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
  // Changes take effect at commit; until then the file is untouched.
  virtual void writeItem(std::string_view name, std::string bytes, CompressionType compression) = 0;
  virtual void deleteItem(std::string_view name) = 0;
  // Replaces the file by the changed one in one step; on failure the file stays as it was.
  virtual void commit() = 0;
  // Drops every change and closes the file. Never fails.
  virtual void discard() noexcept = 0;
  // The path, for messages.
  virtual const std::u16string& path() const = 0;
};

}  // namespace opc
