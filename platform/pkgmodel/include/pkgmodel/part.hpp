// A part of a package: a name, a content type and content, which may be read and replaced.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "pkgmodel/content_type.hpp"
#include "pkgmodel/file_content.hpp"
#include "pkgmodel/part_name.hpp"
#include "pkgmodel/relationship_source.hpp"

namespace opc {

// What Part::getOutputStream returns: a stream into the part's content, which may instead take
// the content of a whole file, read only when the package is written.
class PartOutputStream : public std::ostream {
 public:
  // The part's content becomes what `file` holds, read at close: the file is not copied into
  // memory. Only before anything was written through this stream, and while it is still the
  // part's latest stream; false (and nothing changed) otherwise. Later writes fail.
  virtual bool adoptFile(std::shared_ptr<const FileContent> file) = 0;

 protected:
  PartOutputStream() : std::ostream(nullptr) {}
};

class Part final : public RelationshipSource {
 public:
  Part(std::shared_ptr<detail::PackageState> state, PartName name, ContentType type);

  const PartName& getName() const { return name_; }
  const ContentType& getContentType() const { return type_; }
  // A stream that replaces the part's content with what is written to it (a PartOutputStream).
  // The package file changes only when the package is closed.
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
