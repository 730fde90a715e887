// The shared state of an open package: its items as they will be written, its content types and
// the relationship sets read so far. The package, its parts and their relationships share it.
#pragma once

#include <pugixml.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkgmodel/content_type.hpp"
#include "pkgmodel/file_content.hpp"
#include "pkgmodel/part_name.hpp"
#include "pkgmodel/physical_package.hpp"
#include "pkgmodel/standard_part_info.hpp"

namespace opc::detail {

struct Item {
  std::string name;                         // the ZIP item name
  std::shared_ptr<std::string> content;     // null while the content is still the file's
  std::shared_ptr<const FileContent> file;  // or, when set, the content of this file, read at commit
  CompressionType compression = CompressionType::normal;
  bool inFile = false;  // the file holds it, so removing it deletes it there
};

struct RelationshipSet {
  std::string sourceUri;  // "/" or the source part's name
  std::string relsKey;    // key of the relationships part
  std::string relsItem;   // its ZIP item name (as the file spells it, when it exists)
  pugi::xml_document doc;
  bool changed = false;
};

struct PackageState {
  enum class Phase { constructed, open, closed };

  explicit PackageState(PhysicalPackage& p) : physical(p) {}

  PhysicalPackage& physical;
  Phase phase = Phase::constructed;
  bool writable = false;
  std::map<std::string, Item> items;  // every item but [Content_Types].xml, by "/" + name in lower case
  std::vector<std::string> removed;   // items of the file to delete at close
  std::string contentTypesItem = "[Content_Types].xml";
  pugi::xml_document contentTypes;
  bool contentTypesChanged = false;
  std::uint64_t parsedBytes = 0;                                          // unpacked for parsing so far
  std::map<std::string, std::unique_ptr<RelationshipSet>> relationships;  // by source key

  void requireOpen() const;
  void requireWritable() const;
  // Raises "VELTRA:opc:itemTooLarge" beyond `limit` bytes.
  std::string content(const Item& item, std::uint64_t limit = kNoLimit) const;
  // Hands an item's content to `piece` a piece at a time, with no cap, until it returns false.
  void contentInPieces(const Item& item, const std::function<bool(std::string_view)>& piece) const;
  // The content of an item that is to be parsed: at most kMaxParsedItemBytes, and counted
  // against kMaxParsedBytesPerPackage ("VELTRA:opc:parsedItemsTooLarge").
  std::string parsedContent(const Item& item);
  std::string countParsed(std::string text);
  // The relationships of a source, read from its relationships part the first time.
  RelationshipSet& relationshipsOf(const std::string& sourceKey, const std::string& sourceUri);
  // The same, read afresh and not kept (unless it was kept already, then that one).
  std::unique_ptr<RelationshipSet> readRelationships(const std::string& sourceKey, const std::string& sourceUri);
  std::optional<std::string> contentTypeOf(const PartName& name) const;
  void setOverride(const PartName& name, const ContentType& type);
  void removeOverride(const PartName& name);
  // Removes an item; one the file holds is deleted from it at close.
  void removeItem(const std::string& key);
  // Writes the changed relationship sets and content types into items, then every change to the
  // physical package, and commits.
  void commit();
};

}  // namespace opc::detail
