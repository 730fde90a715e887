// An Open Packaging Conventions package over a physical package: parts with content types,
// relationships and the [Content_Types].xml item, changed in memory and written at close.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pkgmodel/content_type.hpp"
#include "pkgmodel/part.hpp"
#include "pkgmodel/part_name.hpp"
#include "pkgmodel/physical_package.hpp"
#include "pkgmodel/relationship_source.hpp"
#include "pkgmodel/standard_part_info.hpp"

namespace opc {

enum class OpenMode : int {
  read = 1,
  readWrite = 2,
};

class Package final : public RelationshipSource {
 public:
  // The physical package must outlive the package.
  explicit Package(PhysicalPackage& physical);
  // A package destroyed before close leaves its file as it was.
  ~Package() override;
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // Reads the item list and the content types. An empty physical package becomes a new package.
  // Raises "VELTRA:opc:notOpcPackage" for a ZIP file that is no package.
  void open(OpenMode mode);

  // The physical package's path, for messages.
  const std::u16string& path() const;

  bool partExists(const PartName& name) const;
  // Raises "VELTRA:opc:partNotFound" or "VELTRA:opc:noContentType".
  std::shared_ptr<Part> getPart(const PartName& name) const;
  // A new, empty part. Raises "VELTRA:opc:partExists" when the name, or a name that would hold
  // it or that it would hold as a folder, is taken; relationships parts are not made this way.
  std::shared_ptr<Part> createPart(const PartName& name, const ContentType& type, const StandardPartInfo& info);
  // What may target a part: every internal relationship, of the package or of any part, that
  // does, and the relationships parts that could not be read (malformed, a document type
  // declaration, not relationships), any of which might.
  struct RelationshipsTo {
    std::vector<Relationship> relationships;
    std::vector<std::pair<std::string, std::string>> unreadable;  // ZIP item name, why
  };
  // Looks at the relationship sets already read as they now are, and scans every other
  // relationships part as a stream: no cap on its size, nothing kept in memory. Raises nothing
  // for a relationships part it cannot read; lists it.
  RelationshipsTo getRelationshipsTo(const PartName& name) const;
  // Whether `name` spells the item that holds the content types ("/[Content_Types].xml", in
  // any case and encoding), which is no part.
  static bool namesContentTypes(const PartName& name);

  // Removes the part, its content type Override and its own relationships part, nothing else.
  // Raises "VELTRA:opc:partNotFound".
  void deletePart(const PartName& name);

  // Ends the work: with `discardChanges` false, writes every change to the file in one atomic
  // replacement; with true, leaves the file as it was.
  void close(bool discardChanges);
};

}  // namespace opc
