// What a package model needs from the file that holds it: named items, read and replaced, and
// committed all at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkgmodel/standard_part_info.hpp"

namespace opc {

class PhysicalPackage {
 public:
  virtual ~PhysicalPackage() = default;
  // Opens the file; `writable` when items will be changed and committed.
  virtual void open(bool writable) = 0;
  // The item names as stored, in file order.
  virtual std::vector<std::string> itemNames() const = 0;
  virtual std::string readItem(std::string_view name) const = 0;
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
