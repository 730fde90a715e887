// The package: opening, parts, content types and the commit at close.
#include "pkgmodel/package.hpp"

#include <sstream>
#include <system_error>

#include "libqri18n/utf.hpp"
#include "package_state.hpp"
#include "pkgmodel/messages.hpp"
#include "pkgmodel/xml.hpp"

namespace opc {
namespace detail {
namespace {

// Carries a package from opening to commit. Opening indexes the physical items by a
// case-insensitive key and parses the content types into a tree; parts are then looked up, created
// and deleted in that shared PackageState. Nothing reaches the physical package until close, where
// commit serializes the changed relationship sets and passes on deletions and writes. The phase
// moves from constructed to open to closed and never back, and operations check it before touching
// the items.
constexpr std::string_view kRelationshipsContentType = "application/vnd.openxmlformats-package.relationships+xml";

// Gives ZIP names the same form as PartName keys: "Word/Document.xml" becomes
// "/word/document.xml".
std::string itemKey(std::string_view itemName) { return equivalenceKey("/" + std::string(itemName)); }

// Why no part can ever have the ZIP item name `name` because the name points somewhere else
// (another folder, an absolute path, a parent): such an item would reach outside the package in
// any tool that unpacks it, so the package is refused rather than carried on. Null when fine.
const char* escapingItemName(std::string_view name) {
  if (name.starts_with('/')) return "is an absolute path";
  if (name.find('\\') != std::string_view::npos) return "holds a backslash";
  if (name.find('\0') != std::string_view::npos) return "holds a NUL";
  std::string_view rest = name;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    // Without a further slash, `slash` is npos and the segment is all that remains.
    const std::string_view segment = rest.substr(0, slash);
    if (segment == "." || segment == "..") return "has a \".\" or \"..\" segment";
    if (segment.empty()) return "has an empty segment";
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return nullptr;
}

// Compares by key, so case does not matter. A missing PartName attribute reads as "", which equals
// no part's key because those start with "/".
bool namesPart(pugi::xml_node override, const PartName& name) {
  return equivalenceKey(override.attribute("PartName").value()) == name.key();
}

bool coversExtension(pugi::xml_node fallback, const PartName& name) {
  return equivalenceKey(fallback.attribute("Extension").value()) == equivalenceKey(name.extension());
}

}  // namespace

void PackageState::requireOpen() const {
  if (phase != Phase::open) {
    raiseWrongPackageState(physical.path(), phase == Phase::closed ? "is already closed" : "is not open yet");
  }
}

void PackageState::requireWritable() const {
  requireOpen();
  if (!writable) raiseWrongPackageState(physical.path(), "was opened for reading only");
}

// Picks the source in the same order as contentInPieces: an adopted file, then content in memory,
// then the physical package. Raises rather than cutting the content short at `limit`.
std::string PackageState::content(const Item& item, std::uint64_t limit) const {
  if (item.file) {
    if (item.file->size() > limit) raiseItemTooLarge(physical.path(), item.name, limit);
    std::string bytes;
    contentInPieces(item, [&](std::string_view piece) {
      // Counted again while reading, since the file may yield more than size() said. The
      // subtraction cannot wrap because `bytes` never exceeds `limit`: with a limit of 100 and 90
      // bytes read, a piece of 11 raises.
      if (piece.size() > limit - bytes.size()) raiseItemTooLarge(physical.path(), item.name, limit);
      bytes.append(piece);
      return true;
    });
    return bytes;
  }
  if (!item.content) return physical.readItem(item.name, limit);
  if (item.content->size() > limit) raiseItemTooLarge(physical.path(), item.name, limit);
  return *item.content;
}

void PackageState::contentInPieces(const Item& item, const std::function<bool(std::string_view)>& piece) const {
  // Must be tested before `content`: an item that adopted a file still has its empty string.
  if (item.file) {
    std::string buffer(std::size_t{1} << 16, '\0');
    std::uint64_t offset = 0;
    try {
      for (;;) {
        const std::size_t got = item.file->readAt(buffer.data(), buffer.size(), offset);
        // Zero bytes means the end of the file; a shorter read only moves the offset by what
        // arrived.
        if (got == 0) break;
        offset += got;
        if (!piece(std::string_view(buffer.data(), got))) break;
      }
    } catch (const std::system_error& e) {
      raiseCannotReadItem(physical.path(), item.name, e.code().message());
    }
    return;
  }
  if (item.content) {
    // Content in memory goes out as a single piece, so there is nothing left to stop and the
    // result is ignored.
    piece(*item.content);
    return;
  }
  physical.readItemInPieces(item.name, piece);
}

std::string PackageState::parsedContent(const Item& item) { return countParsed(content(item, kMaxParsedItemBytes)); }

std::string PackageState::countParsed(std::string text) {
  // Adds up on each call, so parsing one part twice counts its size twice.
  parsedBytes += text.size();
  if (parsedBytes > kMaxParsedBytesPerPackage) raiseParsedItemsTooLarge(physical.path(), kMaxParsedBytesPerPackage);
  return text;
}

// Searches all Overrides before any Default, so an Override wins wherever it stands in the
// document. The first match of each kind decides; nullopt means that neither covers the part.
std::optional<std::string> PackageState::contentTypeOf(const PartName& name) const {
  const auto types = contentTypes.document_element();
  for (const auto e : types.children()) {
    if (xml::localName(e.name()) == "Override" && namesPart(e, name)) {
      return e.attribute("ContentType").value();
    }
  }
  for (const auto e : types.children()) {
    if (xml::localName(e.name()) == "Default" && coversExtension(e, name)) {
      return e.attribute("ContentType").value();
    }
  }
  return std::nullopt;
}

void PackageState::removeOverride(const PartName& name) {
  auto types = contentTypes.document_element();
  for (auto e = types.first_child(); e;) {
    // Fetched first, because remove_child destroys `e` and its link to the next sibling. The loop
    // goes on after a match, so duplicate Overrides go too.
    const auto next = e.next_sibling();
    if (xml::localName(e.name()) == "Override" && namesPart(e, name)) {
      types.remove_child(e);
      contentTypesChanged = true;
    }
    e = next;
  }
}

void PackageState::setOverride(const PartName& name, const ContentType& type) {
  // The old Override has to go even when a Default turns out to suffice, since contentTypeOf would
  // still prefer it.
  removeOverride(name);
  // A Default for the extension with the same type already says it.
  auto types = contentTypes.document_element();
  for (const auto e : types.children()) {
    if (xml::localName(e.name()) == "Default" && coversExtension(e, name)) {
      if (ContentType(std::string_view(e.attribute("ContentType").value())) == type) return;
      // Only the first Default for the extension counts, as in contentTypeOf; when its type
      // differs, an Override is needed.
      break;
    }
  }
  // "Types" has five characters, so "p:Types" leaves "p:". The new element needs the same prefix
  // to be in the root's namespace.
  auto prefix = std::string(types.name()).substr(0, std::string(types.name()).size() - 5);  // "" or "p:"
  auto o = types.append_child((prefix + "Override").c_str());
  o.append_attribute("PartName") = name.str().c_str();
  o.append_attribute("ContentType") = type.str().c_str();
  contentTypesChanged = true;
}

void PackageState::removeItem(const std::string& key) {
  const auto it = items.find(key);
  if (it == items.end()) return;
  // Only an item the file holds needs deleting there; one created since opening just disappears
  // from the map. The name is kept in the file's spelling.
  if (it->second.inFile) removed.push_back(it->second.name);
  items.erase(it);
}

void PackageState::commit() {
  // Relationship sets come first because they can still add items and a content type, which the
  // steps below then write.
  for (auto& [sourceKey, set] : relationships) {
    if (!set->changed) continue;
    // Creates the entry when the source had no relationships part yet; the empty name on the next
    // line marks that case.
    auto& item = items[set->relsKey];
    if (item.name.empty()) item.name = set->relsItem;
    item.content = std::make_shared<std::string>(xml::serialize(set->doc));
    item.compression = CompressionType::normal;
    const PartName relsName(qri18n::toUtf16("/" + item.name));  // the file may spell it as text
    // Once added, the Default covers the later sets as well, so it is inserted at most once.
    if (!contentTypeOf(relsName)) {
      auto types = contentTypes.document_element();
      auto prefix = std::string(types.name()).substr(0, std::string(types.name()).size() - 5);
      auto d = types.prepend_child((prefix + "Default").c_str());
      d.append_attribute("Extension") = "rels";
      d.append_attribute("ContentType") = std::string(kRelationshipsContentType).c_str();
      contentTypesChanged = true;
    }
  }
  // Deletions go before writes: a part deleted and created again can be in both `removed` and
  // `items`, and its new content has to win.
  for (const auto& name : removed) physical.deleteItem(name);
  // Items with neither a file nor content were not changed and are left as the physical package
  // has them.
  for (auto& [key, item] : items) {
    if (item.file) {
      physical.writeItemFromFile(item.name, item.file, item.compression);
    } else if (item.content) {
      physical.writeItem(item.name, *item.content, item.compression);
    }
  }
  if (contentTypesChanged) physical.writeItem(contentTypesItem, xml::serialize(contentTypes), CompressionType::normal);
  physical.commit();
}

}  // namespace detail

Package::Package(PhysicalPackage& physical)
    : RelationshipSource(std::make_shared<detail::PackageState>(physical), "/", "/") {}

// A package that was never closed loses its changes. Parts may outlive it through the shared
// state, and the closed phase makes their later calls raise.
Package::~Package() {
  if (state_->phase == detail::PackageState::Phase::open) state_->physical.discard();
  state_->phase = detail::PackageState::Phase::closed;
}

void Package::open(OpenMode mode) {
  auto& s = *state_;
  if (s.phase != detail::PackageState::Phase::constructed) raiseWrongPackageState(s.physical.path(), "is already open");
  s.physical.open(mode == OpenMode::readWrite);
  s.writable = mode == OpenMode::readWrite;
  // Set before the items are examined, so that if a check below raises, the destructor still
  // discards the physical package.
  s.phase = detail::PackageState::Phase::open;
  const auto names = s.physical.itemNames();
  bool haveTypes = false;
  for (const auto& name : names) {
    if (equalsIgnoringAsciiCase(name, "[Content_Types].xml")) {
      // Two of them: which one holds the content types is anybody's guess.
      if (haveTypes) {
        raiseNotOpcPackage(s.physical.path(), "the items \"" + s.contentTypesItem + "\" and \"" + name +
                                                  "\" have names that differ only in case");
      }
      s.contentTypesItem = name;
      haveTypes = true;
      // Skipping the index keeps the content types from being handed out or deleted as a part.
      continue;
    }
    if (const char* problem = detail::escapingItemName(name.ends_with('/') ? name.substr(0, name.size() - 1) : name)) {
      raiseNotOpcPackage(s.physical.path(), "the item \"" + name + "\" " + problem);
    }
    // Not indexed, so commit neither rewrites nor deletes it.
    if (name.ends_with('/')) continue;  // a folder entry, kept as it is
    // Null content and file mean the bytes are read from the physical package on demand. On a
    // duplicate key, try_emplace keeps the first entry, whose name the message below reports.
    auto [it, added] =
        s.items.try_emplace(detail::itemKey(name), detail::Item{name, nullptr, nullptr, CompressionType::normal, true});
    if (!added) {
      raiseNotOpcPackage(s.physical.path(), "the items \"" + it->second.name + "\" and \"" + name +
                                                "\" have names that differ only in case");
    }
  }
  // A package with no items at all counts as new and gets an empty Types root. Marking it changed
  // makes commit write it even if no part is added.
  if (!haveTypes) {
    if (!names.empty()) raiseNotOpcPackage(s.physical.path(), "it has no [Content_Types].xml item");
    s.contentTypes.append_child("Types").append_attribute("xmlns") = std::string(xml::kContentTypesNs).c_str();
    s.contentTypesChanged = true;
    return;
  }
  // The content types count towards the package's total for parsed bytes, like parsed parts.
  xml::parse(s.contentTypes, s.countParsed(s.physical.readItem(s.contentTypesItem, kMaxParsedItemBytes)),
             s.physical.path(), s.contentTypesItem);
  const auto root = s.contentTypes.document_element();
  // Later edits rely on this check: they cut five characters off the root's name to find its
  // prefix.
  if (xml::localName(root.name()) != "Types" || xml::namespaceOf(root) != xml::kContentTypesNs) {
    raiseNotOpcPackage(s.physical.path(), "its [Content_Types].xml does not hold content types");
  }
}

const std::u16string& Package::path() const { return state_->physical.path(); }

bool Package::partExists(const PartName& name) const {
  state_->requireOpen();
  return state_->items.contains(name.key());
}

// Builds a new handle on each call. The content type is looked up now and stays with that handle.
std::shared_ptr<Part> Package::getPart(const PartName& name) const {
  state_->requireOpen();
  if (!state_->items.contains(name.key())) raisePartNotFound(name.str());
  const auto type = state_->contentTypeOf(name);
  if (!type) raiseNoContentType(name.str());
  return std::make_shared<Part>(state_, name, ContentType(std::string_view(*type)));
}

std::shared_ptr<Part> Package::createPart(const PartName& name, const ContentType& type, const StandardPartInfo& info) {
  auto& s = *state_;
  s.requireWritable();
  if (name.isRelationshipsPartName()) raisePartExists(name.str(), "it is reserved for relationships");
  // The added "/" limits the clash to whole segments: "/word" clashes with "/word/a.xml" but not
  // with "/wordy.xml".
  for (const auto& [key, item] : s.items) {
    // Equal names, or one name a folder of the other: both cannot be parts.
    const bool clash = key == name.key() || key.starts_with(name.key() + "/") || name.key().starts_with(key + "/");
    if (clash) raisePartExists(name.str(), "/" + item.name);
  }
  auto content = std::make_shared<std::string>();
  // The hint only saves reallocations. At 1073741824 bytes (1 GiB) or more it is ignored, so a
  // huge value does not allocate up front.
  if (info.sizeHint() > 0 && info.sizeHint() < (1u << 30)) content->reserve(info.sizeHint());
  s.items.emplace(name.key(), detail::Item{name.zipItemName(), std::move(content), nullptr, info.compression(), false});
  s.setOverride(name, type);
  return std::make_shared<Part>(state_, name, type);
}

// Takes the part's own relationships along with it; relationships of other sources that point at
// it stay.
void Package::deletePart(const PartName& name) {
  auto& s = *state_;
  s.requireWritable();
  if (!s.items.contains(name.key())) raisePartNotFound(name.str());
  s.removeItem(name.key());
  s.removeOverride(name);
  const auto rels = name.relationshipsPartName();
  s.removeItem(rels.key());
  // A changed set left here would make commit create the relationships item again.
  s.relationships.erase(name.key());
}

void Package::close(bool discardChanges) {
  auto& s = *state_;
  s.requireOpen();
  if (discardChanges || !s.writable) {
    s.physical.discard();
  } else {
    try {
      s.commit();
    } catch (...) {
      // A failed commit also ends the package: the changes are dropped and close cannot be tried
      // again, while the caller gets the original exception.
      s.physical.discard();
      s.phase = detail::PackageState::Phase::closed;
      throw;
    }
  }
  s.phase = detail::PackageState::Phase::closed;
}

}  // namespace opc
