// A relationship from the package or a part to a target, as read from or written to a .rels part.
#pragma once

#include <string>

#include "pkgmodel/uri.hpp"

namespace opc {

enum class TargetMode { internal, external };

class Relationship {
 public:
  Relationship(std::string id, std::string type, std::string target, TargetMode mode, std::string source)
      : id_(std::move(id)),
        type_(std::move(type)),
        target_(std::move(target)),
        mode_(mode),
        source_(std::move(source)) {}

  std::u16string getID() const;
  std::u16string getType() const;
  // An internal target resolved against the source's folder (RFC 3986; never above the root);
  // an external one as written.
  Uri getTargetURI() const;
  TargetMode getTargetMode() const { return mode_; }
  // "/" for the package, the part name for a part.
  const std::string& sourceURI() const { return source_; }
  // The Target attribute as written.
  const std::string& targetReference() const { return target_; }
  const std::string& id() const { return id_; }
  const std::string& type() const { return type_; }

 private:
  std::string id_;
  std::string type_;
  std::string target_;
  TargetMode mode_;
  std::string source_;
};

}  // namespace opc
