// The streaming scan of relationships parts, over expat.
#include "relationship_scan.hpp"

#include <algorithm>
#include <new>

#include "pkgmodel/xml.hpp"

namespace opc::detail {
namespace {

// Expat gives qualified names as namespace, this separator, local name.
constexpr XML_Char kSeparator = '\n';

// A name without the separator has no namespace and comes back whole. The view points into the
// given name.
std::string_view localPart(std::string_view name) {
  const auto at = name.find(kSeparator);
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

std::string_view namespacePart(std::string_view name) {
  const auto at = name.find(kSeparator);
  return at == std::string_view::npos ? std::string_view{} : name.substr(0, at);
}

}  // namespace

// Expat gets this object's address as user data, so the scanner must stay in place while the
// parser lives.
RelationshipScanner::RelationshipScanner(std::string sourceUri, std::function<void(const Relationship&)> found)
    : sourceUri_(std::move(sourceUri)), found_(std::move(found)), parser_(XML_ParserCreateNS(nullptr, kSeparator)) {
  if (!parser_) throw std::bad_alloc();
  XML_SetUserData(parser_.get(), this);
  XML_SetElementHandler(parser_.get(), &RelationshipScanner::start, &RelationshipScanner::end);
  XML_SetStartDoctypeDeclHandler(parser_.get(), &RelationshipScanner::doctype);
  // No external entity is ever loaded: expat loads none without a handler, and the default
  // refuses parameter entities.
  XML_SetParamEntityParsing(parser_.get(), XML_PARAM_ENTITY_PARSING_NEVER);
}

// The first reason wins. Stopping for good makes XML_Parse return an error, and check() then
// leaves the reason set here instead of replacing it with expat's "aborted" text.
void RelationshipScanner::stop(std::string why) {
  if (problem_.empty()) problem_ = std::move(why);
  XML_StopParser(parser_.get(), XML_FALSE);
}

void XMLCALL RelationshipScanner::doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<RelationshipScanner*>(self)->stop("it has a document type declaration");
}

// The depth rises before any return, so that it stays in balance with end(): the root is at 1, its
// children at 2.
void XMLCALL RelationshipScanner::start(void* self, const XML_Char* name, const XML_Char** attributes) {
  auto& s = *static_cast<RelationshipScanner*>(self);
  ++s.depth_;
  const std::string_view qualified(name);
  if (s.depth_ == 1) {
    s.sawRoot_ = true;
    if (localPart(qualified) != "Relationships" || namespacePart(qualified) != xml::kRelationshipsNs)
      s.stop("it does not hold relationships");
    return;
  }
  // Like the parsed form, every child of the root named Relationship counts, whatever its
  // namespace: a target is never missed.
  if (s.depth_ != 2 || localPart(qualified) != "Relationship") return;
  // A missing Id or Type stays empty and is let through, unlike in validate(). Target starts as
  // null to tell a missing attribute from an empty one.
  const char* id = "";
  const char* type = "";
  const char* target = nullptr;
  const char* mode = nullptr;
  // Names and values alternate up to a null name. A prefixed attribute arrives with its namespace
  // in front, so only unprefixed ones match.
  for (const XML_Char** a = attributes; *a; a += 2) {
    const std::string_view attribute(a[0]);
    if (attribute == "Id") id = a[1];
    if (attribute == "Type") type = a[1];
    if (attribute == "Target") target = a[1];
    if (attribute == "TargetMode") mode = a[1];
  }
  if (!target) return s.stop("a relationship lacks its Target");
  const std::string_view modeText = mode ? mode : "Internal";
  if (modeText != "Internal" && modeText != "External")
    return s.stop("a relationship has the target mode \"" + std::string(modeText) + "\"");
  s.found_(Relationship(id, type, target, modeText == "External" ? TargetMode::external : TargetMode::internal,
                        s.sourceUri_));
}

void XMLCALL RelationshipScanner::end(void* self, const XML_Char*) {
  --static_cast<RelationshipScanner*>(self)->depth_;
}

// Must directly follow XML_Parse, since it asks the parser for its latest error and position.
bool RelationshipScanner::check(XML_Status status) {
  if (status == XML_STATUS_ERROR && problem_.empty()) {
    problem_ = std::string(XML_ErrorString(XML_GetErrorCode(parser_.get()))) + " at byte " +
               std::to_string(XML_GetCurrentByteIndex(parser_.get()));
  }
  return problem_.empty();
}

bool RelationshipScanner::feed(std::string_view piece) {
  if (!problem_.empty()) return false;
  // Expat takes an int length: a large piece goes in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 20;
  while (!piece.empty()) {
    const std::size_t n = std::min(piece.size(), kSlice);
    // A slice may end inside a tag or a character: expat keeps the unfinished bytes for the next
    // call. A piece of 2.5 MiB goes in as 1, 1 and 0.5 MiB.
    if (!check(XML_Parse(parser_.get(), piece.data(), static_cast<int>(n), XML_FALSE))) return false;
    piece.remove_prefix(n);
  }
  return true;
}

// The empty final call lets expat report what only the end shows, such as an unclosed element.
// Call it once, after the last feed(): expat refuses more input after a final call.
std::string RelationshipScanner::finish() {
  if (problem_.empty() && check(XML_Parse(parser_.get(), "", 0, XML_TRUE)) && !sawRoot_)
    problem_ = "it has no root element";
  return problem_;
}

}  // namespace opc::detail
