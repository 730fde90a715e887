// A part of a package: a name, a content type and content, which may be read and replaced.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "pkgmodel/content_type.hpp"
#include "pkgmodel/part_name.hpp"
#include "pkgmodel/relationship_source.hpp"

namespace opc {

class Part final : public RelationshipSource {
 public:
  Part(std::shared_ptr<detail::PackageState> state, PartName name, ContentType type);

  const PartName& getName() const { return name_; }
  const ContentType& getContentType() const { return type_; }
  // A stream that replaces the part's content with what is written to it. The package file
  // changes only when the package is closed.
  std::unique_ptr<std::ostream> getOutputStream();
  // The part's current content.
  std::unique_ptr<std::istream> getInputStream() const;
  // The content of a part that is to be parsed, within the caps on what parsing may unpack
  // (kMaxParsedItemBytes, kMaxParsedBytesPerPackage); raises "VELTRA:opc:itemTooLarge" or
  // "VELTRA:opc:parsedItemsTooLarge".
  std::string getContentForParsing() const;

 private:
  PartName name_;
  ContentType type_;
};

}  // namespace opc
