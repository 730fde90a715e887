// What has relationships: the package itself and each of its parts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkgmodel/relationship.hpp"
#include "pkgmodel/uri.hpp"

namespace opc {

namespace detail {
struct PackageState;
}

class RelationshipSource {
 public:
  virtual ~RelationshipSource() = default;

  std::vector<Relationship> getRelationships() const;
  std::vector<Relationship> getRelationshipsByType(std::u16string_view type) const;
  // Raises "VELTRA:opc:relationshipNotFound" when there is none with that identifier.
  Relationship getRelationship(std::u16string_view id) const;
  bool hasRelationship(std::u16string_view id) const;

  // Adds a relationship to a target inside the package. `target` is an absolute path or a
  // reference relative to the source's folder; an empty `id` lets the library choose one that
  // no remaining relationship of this source has.
  Relationship createInternalRelationship(std::u16string_view type, const Uri& target, std::u16string_view id);
  // Raises "VELTRA:opc:relationshipNotFound" when there is none with that identifier.
  void deleteRelationship(std::u16string_view id);

 protected:
  RelationshipSource(std::shared_ptr<detail::PackageState> state, std::string sourceKey, std::string sourceUri);
  std::shared_ptr<detail::PackageState> state_;

 private:
  std::string sourceKey_;
  std::string sourceUri_;
};

}  // namespace opc
