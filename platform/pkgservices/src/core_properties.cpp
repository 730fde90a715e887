// Core properties: reading and writing the core-properties part, changing only what was set.
#include "pkgservices/core_properties.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include "pkgmodel/messages.hpp"
#include "pkgmodel/xml.hpp"

namespace opc {
namespace {

constexpr std::string_view kCoreNs = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr std::string_view kDctermsNs = "http://purl.org/dc/terms/";
constexpr std::string_view kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";
// Written by older producers; read, never written.
constexpr std::u16string_view kLegacyRelationshipType =
    u"http://schemas.openxmlformats.org/officedocument/2006/relationships/metadata/core-properties";

std::optional<Relationship> coreRelationship(Package& package) {
  for (const auto type : {kCorePropertiesRelationshipType, kLegacyRelationshipType}) {
    for (const auto& r : package.getRelationshipsByType(type)) {
      if (r.getTargetMode() == TargetMode::internal) return r;
    }
  }
  return std::nullopt;
}

// A prefix for `uri` usable at `element`, declaring `wanted` there when none is in scope.
std::string prefixAt(pugi::xml_node element, std::string_view uri, const char* wanted) {
  bool found = false;
  auto prefix = xml::prefixFor(element, uri, found);
  if (found) return prefix;
  element.append_attribute((std::string("xmlns:") + wanted).c_str()) = std::string(uri).c_str();
  return wanted;
}

void setModified(pugi::xml_node root, const boost::posix_time::ptime& time) {
  pugi::xml_node modified = xml::child(root, kDctermsNs, "modified");
  if (!modified) {
    modified = root.append_child("modified");
    const auto dcterms = prefixAt(modified, kDctermsNs, "dcterms");
    modified.set_name((dcterms + ":modified").c_str());
  }
  while (modified.first_child()) modified.remove_child(modified.first_child());
  modified.append_child(pugi::node_pcdata).set_value(toW3cdtf(time).c_str());
  // The type attribute names the W3CDTF type by a prefix bound to the terms namespace.
  const std::string name = modified.name();
  const auto colon = name.find(':');
  const std::string dcterms = colon == std::string::npos ? std::string() : name.substr(0, colon);
  for (auto a = modified.first_attribute(); a;) {
    const auto next = a.next_attribute();
    const std::string attribute = a.name();
    const auto c = attribute.find(':');
    if (c != std::string::npos && xml::localName(a.name()) == "type" &&
        xml::namespaceForPrefix(modified, attribute.substr(0, c)) == kXsiNs) {
      modified.remove_attribute(a);
    }
    a = next;
  }
  const auto xsi = prefixAt(modified, kXsiNs, "xsi");
  modified.append_attribute((xsi + ":type").c_str()) =
      (dcterms.empty() ? std::string("W3CDTF") : dcterms + ":W3CDTF").c_str();
}

}  // namespace

boost::posix_time::ptime CoreProperties::getCurrentTime() { return boost::posix_time::second_clock::universal_time(); }

void CoreProperties::setLastModifiedTime(const boost::posix_time::ptime& time) { modified_ = time; }

std::string toW3cdtf(const boost::posix_time::ptime& time) {
  const auto day = time.time_of_day();
  const boost::posix_time::ptime seconds(time.date(),
                                         boost::posix_time::time_duration(day.hours(), day.minutes(), day.seconds()));
  return boost::posix_time::to_iso_extended_string(seconds) + "Z";
}

CoreProperties CorePropertiesManager::getCoreProperties() const {
  CoreProperties properties;
  if (const auto r = coreRelationship(package_)) {
    const PartName name(r->getTargetURI());
    if (package_.partExists(name)) properties.xml_ = package_.getPart(name)->getContentForParsing();
  }
  return properties;
}

void CorePropertiesManager::setCoreProperties(const CoreProperties& properties) {
  pugi::xml_document doc;
  const auto relationship = coreRelationship(package_);
  std::optional<PartName> name;
  if (relationship) name.emplace(relationship->getTargetURI());
  // The relationship may name any part: core properties written into a part of another type
  // (the app-model part a command has just filled, say) would replace that part's content.
  if (name && package_.partExists(*name)) {
    const auto target = package_.getPart(*name);
    if (!(target->getContentType() == ContentType(kCorePropertiesContentType))) {
      raiseNotOpcPackage(package_.path(), "its core-properties relationship targets the part \"" + name->str() +
                                              "\", of type " + target->getContentType().str());
    }
  }
  // The text to start from: what the package holds now, else what the copy was taken from.
  std::optional<std::string> current;
  if (name && package_.partExists(*name)) {
    current = package_.getPart(*name)->getContentForParsing();
  } else {
    current = properties.xml_;
  }
  if (current && name && package_.partExists(*name) && !properties.modified_) return;  // nothing to change
  const std::string item = name ? name->zipItemName() : "docProps/core.xml";
  if (current && !current->empty()) {
    // A property the package holds but this library does not know must survive: change the
    // document in place rather than writing a new one.
    xml::parse(doc, *current, package_.path(), item);
    const auto root = doc.document_element();
    if (xml::localName(root.name()) != "coreProperties" || xml::namespaceOf(root) != kCoreNs) {
      raiseInvalidXml(package_.path(), item, "it does not hold core properties");
    }
  } else {
    auto root = doc.append_child("cp:coreProperties");
    root.append_attribute("xmlns:cp") = std::string(kCoreNs).c_str();
    root.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
    root.append_attribute("xmlns:dcterms") = std::string(kDctermsNs).c_str();
    root.append_attribute("xmlns:dcmitype") = "http://purl.org/dc/dcmitype/";
    root.append_attribute("xmlns:xsi") = std::string(kXsiNs).c_str();
  }
  if (properties.modified_) setModified(doc.document_element(), *properties.modified_);
  const std::string text = xml::serialize(doc);

  std::shared_ptr<Part> part;
  if (name && package_.partExists(*name)) {
    part = package_.getPart(*name);
  } else {
    const ContentType type(kCorePropertiesContentType);
    const StandardPartInfo info(CompressionType::normal, text.size());
    if (name) {
      part = package_.createPart(*name, type, info);
    } else {
      // The usual name, unless the package already uses it for something else.
      PartName chosen(Uri("/docProps/core.xml"));
      for (int n = 1; package_.partExists(chosen); ++n)
        chosen = PartName(Uri("/docProps/core" + std::to_string(n) + ".xml"));
      part = package_.createPart(chosen, type, info);
      package_.createInternalRelationship(kCorePropertiesRelationshipType, chosen.getURI(), u"");
    }
  }
  *part->getOutputStream() << text;
}

}  // namespace opc
