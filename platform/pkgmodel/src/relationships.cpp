// Relationships of the package and of its parts: reading .rels parts, identifiers, targets.
#include <set>

#include "libqri18n/utf.hpp"
#include "package_state.hpp"
#include "pkgmodel/messages.hpp"
#include "pkgmodel/package.hpp"
#include "pkgmodel/relationship_source.hpp"
#include "pkgmodel/xml.hpp"
#include "relationship_scan.hpp"

namespace opc {
namespace {

// Takes single bytes of UTF-8. The parameter must be unsigned: as a signed char, a byte from 0x80
// up would be negative and fail the last test.
bool isNameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool isNameChar(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// An XML name without colons (NCName); characters outside ASCII are taken as name characters.
bool isNcName(std::string_view id) {
  // "rId7" passes; "7a" fails on its first character and "a:b" on the colon.
  if (id.empty() || !isNameStart(static_cast<unsigned char>(id[0]))) return false;
  for (const char c : id) {
    if (!isNameChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The parser keeps comments and whitespace as nodes, so loops over the root's children need the
// type test. The prefix and namespace of the element do not matter.
bool isRelationship(pugi::xml_node e) {
  return e.type() == pugi::node_element && xml::localName(e.name()) == "Relationship";
}

// Any mode other than "External" becomes internal. That is sound for parts read in because
// validate() has already refused unknown modes.
Relationship fromElement(pugi::xml_node e, const std::string& source) {
  const std::string_view mode = e.attribute("TargetMode").value();
  return Relationship(e.attribute("Id").value(), e.attribute("Type").value(), e.attribute("Target").value(),
                      mode == "External" ? TargetMode::external : TargetMode::internal, source);
}

// Checks what the relationships part must hold before anything relies on it.
void validate(const detail::PackageState& s, const detail::RelationshipSet& set) {
  const auto fail = [&](const std::string& why) { raiseInvalidXml(s.physical.path(), set.relsItem, why); };
  const auto root = set.doc.document_element();
  if (xml::localName(root.name()) != "Relationships" || xml::namespaceOf(root) != xml::kRelationshipsNs) {
    fail("it does not hold relationships");
  }
  std::set<std::string, std::less<>> ids;
  for (const auto e : root.children()) {
    if (!isRelationship(e)) continue;
    const std::string_view id = e.attribute("Id").value();
    // A missing attribute reads as empty text, so Id must be present and not empty, while Type and
    // Target need only be present.
    if (id.empty() || !e.attribute("Type") || !e.attribute("Target"))
      fail("a relationship lacks its Id, Type or Target");
    // Identifiers are compared exactly here: "rId1" and "RID1" may both be in a part that is read,
    // though createInternalRelationship() would not add the second.
    if (!ids.emplace(id).second) fail("the identifier \"" + std::string(id) + "\" is used twice");
    const std::string_view mode = e.attribute("TargetMode").value();
    // The attribute's presence is tested first because a missing mode means internal, while an
    // empty TargetMode="" is refused.
    if (e.attribute("TargetMode") && mode != "Internal" && mode != "External") {
      fail("a relationship has the target mode \"" + std::string(mode) + "\"");
    }
  }
}

}  // namespace

namespace detail {

// Reads a source's relationships on first use and keeps them, so later calls see edits made in
// memory. If reading throws, nothing has been stored and the next call tries again.
RelationshipSet& PackageState::relationshipsOf(const std::string& sourceKey, const std::string& sourceUri) {
  if (const auto it = relationships.find(sourceKey); it != relationships.end()) return *it->second;
  return *relationships.emplace(sourceKey, readRelationships(sourceKey, sourceUri)).first->second;
}

std::unique_ptr<RelationshipSet> PackageState::readRelationships(const std::string& sourceKey,
                                                                 const std::string& sourceUri) {
  auto set = std::make_unique<RelationshipSet>();
  set->sourceUri = sourceUri;
  // The key "/" stands for the package itself, which has no part name to derive the relationships
  // part from.
  const PartName relsName =
      sourceKey == "/" ? packageRelationshipsPartName() : PartName(Uri(sourceUri)).relationshipsPartName();
  set->relsKey = relsName.key();
  if (const auto item = items.find(set->relsKey); item != items.end()) {
    set->relsItem = item->second.name;
    xml::parse(set->doc, parsedContent(item->second), physical.path(), set->relsItem);
    validate(*this, *set);
  } else {
    set->relsItem = relsName.zipItemName();
    // Without a stored part the set starts as an empty root with a default namespace, so children
    // added later without a prefix belong to that namespace.
    set->doc.append_child("Relationships").append_attribute("xmlns") = std::string(xml::kRelationshipsNs).c_str();
  }
  return set;
}

}  // namespace detail

// Works in two steps: it first lists each relationships part with the source it speaks for, then
// looks in each for internal targets equal to the name.
Package::RelationshipsTo Package::getRelationshipsTo(const PartName& name) const {
  auto& s = *state_;
  s.requireOpen();
  struct Source {
    std::string key, uri;
    // Points into the package's items, so the item must stay there until the second loop is done.
    const detail::Item* rels;
  };
  std::vector<Source> sources;
  for (const auto& [key, item] : s.items) {
    const std::string itemName = "/" + item.name;
    if (!partNameProblem(encodeIri(itemName)).empty()) continue;
    const PartName rels{Uri(encodeIri(itemName))};
    if (!rels.isRelationshipsPartName()) continue;
    // "/folder/_rels/name.rels" holds the relationships of "/folder/name"; "/_rels/.rels" the package's.
    const std::string& uri = rels.str();
    const auto relsFolder = uri.rfind("/_rels/");
    const std::string folder = uri.substr(0, relsFolder);
    // The 7 is the length of "/_rels/" and the 5 that of ".rels". For "/folder/_rels/name.rels",
    // of 23 characters, the folder is "/folder" and the file takes 23 - 7 - 7 - 5 = 4 characters,
    // "name".
    const std::string file = uri.substr(relsFolder + 7, uri.size() - relsFolder - 7 - 5);
    if (file.empty()) {
      // An empty file name speaks for the package only at the root: "/folder/_rels/.rels" has no
      // source and is passed over.
      if (folder.empty()) sources.push_back({"/", "/", &item});
      continue;
    }
    const std::string source = folder + "/" + file;
    // Whether the source part itself exists is not checked, so a relationships part left without
    // its source still counts.
    if (partNameProblem(source).empty()) sources.push_back({PartName(Uri(source)).key(), source, &item});
  }
  RelationshipsTo out;
  const auto consider = [&](const Relationship& r) {
    if (r.getTargetMode() != TargetMode::internal) return;
    // Targets are compared after resolution: "media/a.png" in "/word/document.xml" becomes
    // "/word/media/a.png". A target that resolves to no valid part name cannot be a match.
    const std::string target = r.getTargetURI().str();
    if (partNameProblem(target).empty() && PartName(Uri(target)) == name) out.relationships.push_back(r);
  };
  for (const auto& source : sources) {
    // Sets read before are looked at as they now are; every other relationships part is only
    // scanned as a stream, so that neither its size nor how it is written stops a save.
    if (const auto kept = s.relationships.find(source.key); kept != s.relationships.end()) {
      for (const auto e : kept->second->doc.document_element().children()) {
        if (isRelationship(e)) consider(fromElement(e, source.uri));
      }
      continue;
    }
    detail::RelationshipScanner scanner(source.uri, consider);
    // An item that cannot be unpacked at all is an error: the package is damaged (or changed
    // under the save), not merely written in a way this scan does not take.
    s.contentInPieces(*source.rels, [&](std::string_view piece) { return scanner.feed(piece); });
    // Relationships found before the problem stay in the result, so one part can add to both
    // lists.
    if (std::string problem = scanner.finish(); !problem.empty())
      out.unreadable.emplace_back(source.rels->name, problem);
  }
  return out;
}

// Compares the name with its percent escapes decoded, so that "/%5BContent_Types%5D.xml" is
// recognised too; ASCII case does not matter.
bool Package::namesContentTypes(const PartName& name) {
  std::string decoded;
  const std::string& text = name.str();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return equalsIgnoringAsciiCase(decoded, "/[Content_Types].xml");
}

std::u16string Relationship::getID() const { return qri18n::toUtf16(id_); }
std::u16string Relationship::getType() const { return qri18n::toUtf16(type_); }

// An external target is taken as written. An internal one has its non-ASCII bytes percent-encoded
// and is then resolved against its source.
Uri Relationship::getTargetURI() const {
  if (mode_ == TargetMode::external) return Uri(target_);
  return Uri(resolveReference(source_, encodeIri(target_)));
}

RelationshipSource::RelationshipSource(std::shared_ptr<detail::PackageState> state, std::string sourceKey,
                                       std::string sourceUri)
    : state_(std::move(state)), sourceKey_(std::move(sourceKey)), sourceUri_(std::move(sourceUri)) {}

std::vector<Relationship> RelationshipSource::getRelationships() const {
  state_->requireOpen();
  std::vector<Relationship> out;
  for (const auto e : state_->relationshipsOf(sourceKey_, sourceUri_).doc.document_element().children()) {
    if (isRelationship(e)) out.push_back(fromElement(e, sourceUri_));
  }
  return out;
}

// The type must match exactly, including case. No match gives an empty list, not an error.
std::vector<Relationship> RelationshipSource::getRelationshipsByType(std::u16string_view type) const {
  const std::string wanted = qri18n::toUtf8(type);
  auto all = getRelationships();
  std::erase_if(all, [&](const Relationship& r) { return r.type() != wanted; });
  return all;
}

bool RelationshipSource::hasRelationship(std::u16string_view id) const {
  const std::string wanted = qri18n::toUtf8(id);
  for (const auto& r : getRelationships()) {
    if (r.id() == wanted) return true;
  }
  return false;
}

Relationship RelationshipSource::getRelationship(std::u16string_view id) const {
  const std::string wanted = qri18n::toUtf8(id);
  for (auto& r : getRelationships()) {
    // Returns a copy, since the list lives only as long as this loop.
    if (r.id() == wanted) return r;
  }
  raiseRelationshipNotFound(wanted, sourceUri_);
}

Relationship RelationshipSource::createInternalRelationship(std::u16string_view type, const Uri& target,
                                                            std::u16string_view id) {
  state_->requireWritable();
  // This reference stays valid through the getRelationships() call below, which finds the same
  // kept set.
  auto& set = state_->relationshipsOf(sourceKey_, sourceUri_);
  const auto& reference = target.str();
  if (reference.empty() || hasScheme(reference) || reference.starts_with("//"))
    raiseInvalidRelationshipTarget(reference);
  const std::string typeText = qri18n::toUtf8(type);
  if (typeText.empty()) raiseInvalidRelationshipTarget(reference);

  std::set<std::string, std::less<>> taken;
  // Identifiers are compared in lower case, so "RID3" also blocks "rId3".
  for (const auto& r : getRelationships()) taken.insert(asciiLower(r.id()));
  std::string idText = qri18n::toUtf8(id);
  if (idText.empty()) {
    // Starting past the count usually hits a free number at once. With rId1 and rId3 taken, n
    // starts at 3, finds rId3 in use and settles on rId4.
    for (std::size_t n = taken.size() + 1;; ++n) {
      idText = "rId" + std::to_string(n);
      if (!taken.contains(asciiLower(idText))) break;
    }
  } else if (!isNcName(idText) || taken.contains(asciiLower(idText))) {
    raiseInvalidRelationshipId(idText);
  }

  // Written relative to the source's folder, the way packages usually spell targets.
  const std::string resolved = resolveReference(sourceUri_, reference);
  // From "/word/document.xml", "/word/media/a.png" is written "media/a.png" and
  // "/docProps/core.xml" is written "../docProps/core.xml". A reference with a query or fragment
  // is kept as given, because relativeReference() splits at every slash, even those after the
  // path.
  const bool plainPath = resolved.find_first_of("?#") == std::string::npos;
  const std::string written = plainPath ? relativeReference(sourceUri_, resolved) : reference;

  auto root = set.doc.document_element();
  const std::string rootName = root.name();
  // Reuses the root's prefix to put the new element in the same namespace: "r:Relationships" gives
  // "r:". The subtraction cannot wrap, since validate() ensured that the local name is
  // "Relationships".
  const std::string prefix = rootName.substr(0, rootName.size() - std::string_view("Relationships").size());
  auto e = root.append_child((prefix + "Relationship").c_str());
  e.append_attribute("Id") = idText.c_str();
  e.append_attribute("Type") = typeText.c_str();
  e.append_attribute("Target") = written.c_str();
  set.changed = true;
  return fromElement(e, sourceUri_);
}

void RelationshipSource::deleteRelationship(std::u16string_view id) {
  state_->requireWritable();
  auto& set = state_->relationshipsOf(sourceKey_, sourceUri_);
  const std::string wanted = qri18n::toUtf8(id);
  auto root = set.doc.document_element();
  for (auto e : root.children()) {
    if (isRelationship(e) && e.attribute("Id").value() == wanted) {
      // The loop must end here, because its iterator stands on the removed node. One removal is
      // enough: identifiers are unique within a set.
      root.remove_child(e);
      set.changed = true;
      return;
    }
  }
  raiseRelationshipNotFound(wanted, sourceUri_);
}

}  // namespace opc
