// URI references as a package uses them: part names in URI form and relationship targets.
#pragma once

#include <string>
#include <string_view>

namespace opc {

// A URI reference, kept as written (ASCII; characters outside ASCII percent-encoded).
class Uri {
 public:
  Uri() = default;
  explicit Uri(std::string text) : text_(std::move(text)) {}
  const std::string& str() const { return text_; }
  bool empty() const { return text_.empty(); }
  friend bool operator==(const Uri&, const Uri&) = default;

 private:
  std::string text_;
};

// An IRI as a URI (RFC 3987, 3.1): every byte of its UTF-8 outside ASCII percent-encoded.
std::string encodeIri(std::string_view utf8);

// Whether a reference starts with a scheme ("http:", "file:", ...).
bool hasScheme(std::string_view reference);

// RFC 3986, 5.2.4: "." and ".." segments removed; a ".." at the root stays at the root.
std::string removeDotSegments(std::string_view path);

// RFC 3986, 5.2.2 for a base that is an absolute path inside the package ("/" for the package
// itself, the part name for a part): the target of `reference` seen from `base`. References
// with a scheme or an authority are returned unchanged.
std::string resolveReference(std::string_view base, std::string_view reference);

// The shortest relative reference from `base` to the absolute path `target` (the inverse of
// resolveReference for paths inside the package).
std::string relativeReference(std::string_view base, std::string_view target);

}  // namespace opc
