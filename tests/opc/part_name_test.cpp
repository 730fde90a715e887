// Part names, references and content types: the grammar and the comparisons.
#include <gtest/gtest.h>

#include "catalog_check.hpp"
#include "pkgmodel/content_type.hpp"
#include "pkgmodel/messages.hpp"
#include "pkgmodel/part_name.hpp"
#include "pkgmodel/uri.hpp"

namespace {

std::string partNameError(std::u16string_view name) {
  try {
    opc::PartName n(name);
  } catch (const qrfl::HostError& e) {
    EXPECT_EQ(e.identifier, "VELTRA:opc:invalidPartName");
    return e.message;
  }
  return {};
}

TEST(PartName, AcceptsTheGrammarsNames) {
  for (const auto* name : {u"/a", u"/a/b.xml", u"/docProps/core.xml", u"/a%20b", u"/a:b@c!$&'()*+,;=-_~",
                           u"/_rels/.rels", u"/x/%C3%A9.bin", u"/.hidden/y"}) {
    EXPECT_EQ(partNameError(name), "");
  }
}

TEST(PartName, RefusesEverythingElseWithTheReason) {
  const struct {
    std::u16string_view name;
    const char* reason;
  } cases[] = {
      {u"", "empty"},
      {u"a/b.xml", "does not start"},
      {u"/", "ends with"},
      {u"/a/", "ends with"},
      {u"//a", "empty segment"},
      {u"/a//b", "empty segment"},
      {u"/a.", "ends with \".\""},
      {u"/./a", "ends with \".\""},
      {u"/../a", "ends with \".\""},
      {u"/a/../../etc/passwd", "ends with \".\""},
      {u"/a%2Fb", "percent-encoded \"/\""},
      {u"/a%5cb", "percent-encoded \"/\""},
      {u"/%41", "needs no encoding"},
      {u"/a%2", "incomplete"},
      {u"/a%zz", "incomplete"},
      {u"/a b", "character ' '"},
      {u"/a?b", "character '?'"},
      {u"/a#b", "character '#'"},
      {u"/a\\b", "character '\\'"},
      {u"/[Content_Types].xml", "character '['"},
      {u"/\xD800x", "unpaired surrogate"},
  };
  for (const auto& c : cases) {
    const auto message = partNameError(c.name);
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
}

TEST(PartName, EncodesTextOutsideAsciiAndComparesIgnoringAsciiCase) {
  const opc::PartName accented(u"/Docs/\u00E9t\u00E9.XML");
  EXPECT_EQ(accented.str(), "/Docs/%C3%A9t%C3%A9.XML");
  EXPECT_EQ(accented.zipItemName(), "Docs/%C3%A9t%C3%A9.XML");
  EXPECT_EQ(accented, opc::PartName(opc::Uri("/docs/%c3%a9T%c3%a9.xml")));
  EXPECT_EQ(accented.extension(), "XML");
  EXPECT_FALSE(opc::PartName(u"/a/b") == opc::PartName(u"/a/c"));
  EXPECT_EQ(opc::PartName(u"/a/b.xml").relationshipsPartName().str(), "/a/_rels/b.xml.rels");
  EXPECT_TRUE(opc::PartName(u"/a/_RELS/b.xml.RELS").isRelationshipsPartName());
  EXPECT_TRUE(opc::PartName(u"/_rels/.rels").isRelationshipsPartName());
  EXPECT_FALSE(opc::PartName(u"/a/rels/b.rels").isRelationshipsPartName());
}

TEST(Reference, ResolvesAgainstTheSourceFolderAndNeverAboveTheRoot) {
  const struct {
    const char* base;
    const char* reference;
    const char* target;
  } cases[] = {
      {"/", "screenforge/appModel.vdat", "/screenforge/appModel.vdat"},
      {"/", "/screenforge/appModel.vdat", "/screenforge/appModel.vdat"},
      {"/word/document.xml", "media/a.png", "/word/media/a.png"},
      {"/word/document.xml", "../docProps/core.xml", "/docProps/core.xml"},
      {"/word/document.xml", "../../../../etc/passwd", "/etc/passwd"},
      {"/", "../outside.xml", "/outside.xml"},
      {"/a/b/c.xml", "./d/./e/../f.xml", "/a/b/d/f.xml"},
      {"/a/b.xml", "c/..", "/a/"},
      {"/a/b.xml", "", "/a/b.xml"},
      {"/a/b.xml", "x.xml#frag", "/a/x.xml#frag"},
      {"/a/b.xml", "http://example.com/x", "http://example.com/x"},
      {"/a/b.xml", "//host/x", "//host/x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(opc::resolveReference(c.base, c.reference), c.target) << c.base << " + " << c.reference;
}

TEST(Reference, RelativeReferencesResolveBackToTheirTarget) {
  const struct {
    const char* base;
    const char* target;
    const char* reference;
  } cases[] = {
      {"/", "/screenforge/appModel.vdat", "screenforge/appModel.vdat"},
      {"/word/document.xml", "/word/media/a.png", "media/a.png"},
      {"/word/document.xml", "/docProps/core.xml", "../docProps/core.xml"},
      {"/a/b/c.xml", "/a/x/y.xml", "../x/y.xml"},
      {"/", "/a:b/c.xml", "./a:b/c.xml"},  // would otherwise read as the scheme "a"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opc::relativeReference(c.base, c.target), c.reference);
    EXPECT_EQ(opc::resolveReference(c.base, c.reference), c.target);
  }
}

TEST(ContentType, ChecksTheMediaTypeSyntaxAndComparesIgnoringCase) {
  for (const char* good : {"application/xml", "application/vnd.quorin.veltra.screenForge.appModel+vdat",
                           "text/plain; charset=utf-8", "a/b;x=\"q;r\""}) {
    EXPECT_NO_THROW(opc::ContentType{std::string_view(good)}) << good;
  }
  for (const char* bad : {"", "application", "application/", "/xml", "a b/c", "a/b;", "a/b; x", "a/b;x=\"open"}) {
    try {
      opc::ContentType t{std::string_view(bad)};
      ADD_FAILURE() << "accepted " << bad;
    } catch (const qrfl::HostError& e) {
      EXPECT_EQ(e.identifier, "VELTRA:opc:invalidContentType");
    }
  }
  EXPECT_EQ(opc::ContentType(std::string_view("Application/XML")),
            opc::ContentType(std::string_view("application/xml")));
}

TEST(PackageMessages, EveryIdentifierHasACatalogEntry) { vtest::expectCatalogCovers<opc::Messages>(); }

}  // namespace
