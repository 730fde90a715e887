// The name of a part: an absolute path inside the package, checked against the part-name grammar.
#pragma once

#include <string>
#include <string_view>

#include "pkgmodel/uri.hpp"

namespace opc {

class PartName {
 public:
  // From a URI that is an absolute path ("/folder/name.ext"). Raises "VELTRA:opc:invalidPartName"
  // for anything else: so no name ever reaches outside the package.
  explicit PartName(const Uri& uri);
  // From text; characters outside ASCII are percent-encoded as UTF-8 first.
  explicit PartName(std::u16string_view name);

  const Uri& getURI() const { return uri_; }
  const std::string& str() const { return uri_.str(); }
  // The part's item in the ZIP file: the name without its leading "/".
  std::string zipItemName() const { return uri_.str().substr(1); }
  // What equivalent names share (see equivalenceKey).
  const std::string& key() const { return key_; }
  // What follows the last "." of the last segment ("" when there is none).
  std::string extension() const;
  // Whether this names a relationships part ("/folder/_rels/name.rels").
  bool isRelationshipsPartName() const;
  // The relationships part that holds this part's relationships.
  PartName relationshipsPartName() const;

  friend bool operator==(const PartName& a, const PartName& b) { return a.key_ == b.key_; }

 private:
  Uri uri_;
  std::string key_;
};

// Why `text` is not a part name in URI form; empty when it is one.
std::string partNameProblem(std::string_view text);

// ASCII letters in lower case, everything else unchanged: the comparison part names, Override
// names, Default extensions and content types use.
std::string asciiLower(std::string_view text);

// What equivalent names share, for a part name, an Override name or a ZIP item name with its
// leading "/": bytes outside ASCII percent-encoded (a ZIP item may spell a name as text, a part
// name spells it encoded), then ASCII letters in lower case.
std::string equivalenceKey(std::string_view name);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The name of the relationships part of the package itself.
PartName packageRelationshipsPartName();

}  // namespace opc
