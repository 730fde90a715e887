// Reading and writing a package's XML items: UTF-8 out, no document type declarations in or out.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace opc::xml {

inline constexpr std::string_view kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kXmlnsNs = "http://www.w3.org/2000/xmlns/";

// Parses `bytes` (UTF-8, or UTF-16 with a byte-order mark) into `doc`, keeping comments,
// processing instructions and whitespace so that what is written back differs only where it was
// changed. Refuses a document type declaration and any entity reference other than the five
// predefined ones and character references: packages carry neither, and expanding them is a
// way to make a small file large. Raises "VELTRA:opc:invalidXml" naming `item` of `package`.
void parse(pugi::xml_document& doc, std::string_view bytes, const std::u16string& package, std::string_view item);

// The document as UTF-8 with its own XML declaration.
std::string serialize(pugi::xml_document& doc);

// The local part of an element's or attribute's name.
std::string_view localName(const char* qualifiedName);
// The namespace an element's name is in, following xmlns declarations up the tree.
std::string namespaceOf(pugi::xml_node element);
// The namespace `prefix` is bound to at `element` ("" for the default namespace).
std::string namespaceForPrefix(pugi::xml_node element, std::string_view prefix);
// A prefix bound to `uri` at `element`, if one is ("" with `found` false when none).
std::string prefixFor(pugi::xml_node element, std::string_view uri, bool& found);

// The first child element with this namespace and local name.
pugi::xml_node child(pugi::xml_node parent, std::string_view ns, std::string_view local);

}  // namespace opc::xml
