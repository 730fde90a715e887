// XML items: careful parsing and plain UTF-8 output.
#include "pkgmodel/xml.hpp"

#include <cctype>

#include "libqri18n/utf.hpp"
#include "pkgmodel/messages.hpp"

namespace opc::xml {
namespace {

// UTF-16 input with a byte-order mark, as UTF-8; anything else is taken as UTF-8.
std::string asUtf8(std::string_view bytes) {
  // The mark's two bytes give the byte order. After FF FE, the bytes 3C 00 are low then high and
  // make U+003C, "<"; after FE FF the same character is 00 3C.
  if (bytes.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    const bool le = b0 == 0xFF && b1 == 0xFE, be = b0 == 0xFE && b1 == 0xFF;
    if (le || be) {
      std::u16string units;
      for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(bytes[le ? i : i + 1]);
        const auto hi = static_cast<unsigned char>(bytes[le ? i + 1 : i]);
        units += static_cast<char16_t>(hi << 8 | lo);
      }
      return qri18n::toUtf8(units);
    }
  }
  // The UTF-8 mark is dropped so that the text starts with the markup itself.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return std::string(bytes);
}

// Takes the text after the "&". For "#65;" the digits run from 1 to 3 and a semicolon follows, so
// it passes; "#x;" fails for want of a digit.
bool isPredefinedReference(std::string_view text) {
  for (const std::string_view name : {"amp;", "lt;", "gt;", "quot;", "apos;"}) {
    if (text.starts_with(name)) return true;
  }
  if (!text.starts_with("#")) return false;
  std::size_t i = 1;
  const bool hex = text.size() > 1 && text[1] == 'x';
  if (hex) ++i;
  const std::size_t digits = i;
  while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) ||
                             (hex && std::isxdigit(static_cast<unsigned char>(text[i]))))) {
    ++i;
  }
  return i > digits && i < text.size() && text[i] == ';';
}

// Why the text cannot be accepted before it is parsed; empty when it can.
std::string refusal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Moves past the end mark, or to the end of the text when there is none; the parser then
    // judges the unclosed construct.
    const auto skipTo = [&](std::string_view end) {
      const auto at = text.find(end, i);
      i = at == std::string_view::npos ? text.size() : at + end.size();
    };
    const auto rest = text.substr(i);
    // Comments and CDATA must be tested before the plain "<!", which would take them for a
    // document type declaration. Their content is skipped whole, so an "&" inside them is not
    // checked.
    if (rest.starts_with("<!--")) {
      skipTo("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skipTo("]]>");
    } else if (rest.starts_with("<?")) {
      skipTo("?>");
    } else if (rest.starts_with("<!")) {
      return "it has a document type declaration";
    } else if (rest[0] == '&') {
      if (!isPredefinedReference(rest.substr(1))) return "it refers to an entity that is not predefined";
      ++i;
    } else {
      ++i;
    }
  }
  return {};
}

// Pugixml may hand over its output in several blocks, so each is appended.
struct StringWriter final : pugi::xml_writer {
  std::string out;
  void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

void parse(pugi::xml_document& doc, std::string_view bytes, const std::u16string& package, std::string_view item) {
  const std::string text = asUtf8(bytes);
  // Must come before loading: with these flags pugixml would skip a document type declaration and
  // leave an unknown entity as plain text, without an error.
  if (auto why = refusal(text); !why.empty()) raiseInvalidXml(package, std::string(item), why);
  // The defaults drop comments, processing instructions, the declaration and whitespace-only text.
  // Keeping them lets an edited item be written back with its other content in place.
  const auto flags =
      pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata;
  // The buffer is copied by pugixml, so the local text may go away while the document lives on.
  const auto result = doc.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8);
  if (!result) {
    raiseInvalidXml(package, std::string(item),
                    std::string(result.description()) + " at byte " + std::to_string(result.offset));
  }
  if (!doc.document_element()) raiseInvalidXml(package, std::string(item), "it has no root element");
}

// Changes the document: leading declarations are removed from it for good, and the one written
// here takes their place.
std::string serialize(pugi::xml_document& doc) {
  // The declaration read in may name another encoding; ours is always UTF-8.
  for (auto d = doc.first_child(); d && d.type() == pugi::node_declaration; d = doc.first_child()) doc.remove_child(d);
  StringWriter writer;
  writer.out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  // Raw format adds no indentation, so the whitespace kept by parse() comes out as it was. Pugixml
  // is told to add no declaration, or there would be two.
  doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(writer.out);
}

// "r:Relationships" gives "Relationships". The view points into the given name and must not
// outlive it.
std::string_view localName(const char* qualifiedName) {
  const std::string_view name(qualifiedName);
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string namespaceForPrefix(pugi::xml_node element, std::string_view prefix) {
  if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
  const std::string attribute = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
  // Walks from the element outwards, so the nearest declaration wins, and ends at the document
  // node. An undeclared prefix gives the same empty text as an empty declaration.
  for (auto node = element; node && node.type() == pugi::node_element; node = node.parent()) {
    if (const auto a = node.attribute(attribute.c_str())) return a.value();
  }
  return {};
}

std::string namespaceOf(pugi::xml_node element) {
  const std::string_view name(element.name());
  const auto colon = name.find(':');
  return namespaceForPrefix(element, colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon));
}

// The flag tells whether a prefix was found. Default declarations are not considered, so a
// namespace bound only by a plain xmlns counts as not found.
std::string prefixFor(pugi::xml_node element, std::string_view uri, bool& found) {
  for (auto node = element; node && node.type() == pugi::node_element; node = node.parent()) {
    for (const auto a : node.attributes()) {
      const std::string_view name(a.name());
      if (name.starts_with("xmlns:") && a.value() == uri) {
        const std::string prefix(name.substr(6));
        // Only if no nearer declaration binds the prefix to something else.
        if (namespaceForPrefix(element, prefix) == uri) {
          found = true;
          return prefix;
        }
      }
    }
  }
  found = false;
  return {};
}

pugi::xml_node child(pugi::xml_node parent, std::string_view ns, std::string_view local) {
  for (auto c : parent.children()) {
    // The local name is compared first, as finding the namespace means walking up the ancestors.
    // The first match in document order wins; without one the result is a null node.
    if (c.type() == pugi::node_element && localName(c.name()) == local && namespaceOf(c) == ns) return c;
  }
  return {};
}

}  // namespace opc::xml
