// The package model over real ZIP files: parts, content types, relationships, and what survives.
#include <gtest/gtest.h>

#include <zip.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "opc_check.hpp"
#include "package_fixture.hpp"
#include "pkgcore/stream_helper.hpp"

namespace {

using opctest::errorOf;
using opctest::OpenPackage;

// The tests write a package as a plain ZIP, change it through the model and read it back as a
// plain ZIP. This way they can also see items and spellings that the model does not show.
class PackageTest : public vtest::HostTest {
 protected:
  vtest::TempDir dir;
  std::filesystem::path file = dir / "app.zip";

  // Parts in several folders, one with its own relationships, and items the model never touches.
  void writeFixture() {
    // The spellings differ on purpose: the item A/doc.xml has an Override for /A/DOC.XML, Blob.bin
    // gets its type from the extension BIN, and one relationship identifier is in capitals.
    // Blob.bin is stored without compression, and nothing refers to the item in the unknown
    // folder.
    opccheck::writeZip(
        file,
        opccheck::packageItems(
            "<Default Extension=\"BIN\" ContentType=\"application/octet-stream\"/>",
            "<Override PartName=\"/A/DOC.XML\" ContentType=\"application/vnd.test.doc+xml\"/>"
            "<Override PartName=\"/a/other.xml\" ContentType=\"application/vnd.test.other+xml\"/>",
            "<Relationship Id=\"rId1\" Type=\"urn:test:doc\" Target=\"A/doc.xml\"/>"
            "<Relationship Id=\"RID3\" Type=\"urn:test:bin\" Target=\"/Data/Blob.bin\"/>",
            {{"A/doc.xml", "<doc/>"},
             {"A/_rels/doc.xml.rels",
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"r1\" Type=\"urn:test:up\" Target=\"../../../../a/other.xml\"/></Relationships>"},
             {"a/other.xml", "<other/>"},
             {"Data/Blob.bin", opccheck::binaryBytes(5000), true},
             {"unknown/never-touched.xml", "<x   a='1'>&amp; kept</x>"}}));
  }

  std::string contentTypes() { return opccheck::readZip(file).bytes.at("[Content_Types].xml"); }
};

TEST_F(PackageTest, FindsPartsContentTypesAndItemsIgnoringAsciiCase) {
  writeFixture();
  OpenPackage p(file);
  const auto doc = p.package.getPart(opc::PartName(u"/a/Doc.xml"));  // item "A/doc.xml", Override "/A/DOC.XML"
  EXPECT_EQ(doc->getContentType().str(), "application/vnd.test.doc+xml");
  const auto blob = p.package.getPart(opc::PartName(u"/data/blob.BIN"));  // by the Default "BIN"
  EXPECT_EQ(blob->getContentType().str(), "application/octet-stream");
  std::ostringstream bytes;
  bytes << blob->getInputStream()->rdbuf();
  EXPECT_EQ(bytes.str(), opccheck::binaryBytes(5000));
  // A name that is just the beginning of an existing one does not match.
  EXPECT_FALSE(p.package.partExists(opc::PartName(u"/a/doc.xm")));
  const auto missing = errorOf([&] { p.package.getPart(opc::PartName(u"/nothing.xml")); });
  EXPECT_EQ(missing.identifier, "VELTRA:opc:partNotFound");
  // An equivalent name is the same part.
  EXPECT_EQ(errorOf([&] {
              p.package.createPart(opc::PartName(u"/A/OTHER.xml"), opc::ContentType(u"a/b"),
                                   {opc::CompressionType::normal, 0});
            }).identifier,
            "VELTRA:opc:partExists");
  // A name whose folder is a part, or a part's folder, cannot be a part too.
  for (const auto* clash : {u"/a/other.xml/x", u"/data"}) {
    EXPECT_EQ(errorOf([&] {
                p.package.createPart(opc::PartName(clash), opc::ContentType(u"a/b"), {opc::CompressionType::normal, 0});
              }).identifier,
              "VELTRA:opc:partExists");
  }
}

TEST_F(PackageTest, ResolvesTargetsAgainstTheSourceFolderInsideThePackage) {
  writeFixture();
  OpenPackage p(file);
  const auto docs = p.package.getRelationshipsByType(u"urn:test:doc");
  ASSERT_EQ(docs.size(), 1u);
  // The package's own relationships start from the root, so the target A/doc.xml becomes
  // /A/doc.xml.
  EXPECT_EQ(docs[0].getTargetURI().str(), "/A/doc.xml");
  EXPECT_EQ(docs[0].getID(), u"rId1");
  // "../../../../a/other.xml" from /A/doc.xml climbs no higher than the root.
  const auto up = p.package.getPart(opc::PartName(docs[0].getTargetURI()))->getRelationshipsByType(u"urn:test:up");
  ASSERT_EQ(up.size(), 1u);
  // The source folder is /A. The first ".." reaches the root, the other three stay there, and
  // a/other.xml is added to that.
  EXPECT_EQ(up[0].getTargetURI().str(), "/a/other.xml");
  EXPECT_TRUE(p.package.partExists(opc::PartName(up[0].getTargetURI())));
}

TEST_F(PackageTest, DeletingAPartDropsItsOverrideAndItsRelationshipsAndNothingElse) {
  writeFixture();
  const auto before = opccheck::readZip(file);
  {
    OpenPackage p(file);
    // The name is given in another case than the item and the Override, and both must go all the
    // same.
    p.package.deletePart(opc::PartName(u"/a/doc.xml"));
    p.package.close(false);
  }
  const auto after = opccheck::readZip(file);
  EXPECT_FALSE(after.bytes.contains("A/doc.xml"));
  EXPECT_FALSE(after.bytes.contains("A/_rels/doc.xml.rels"));
  // The root relationship to the deleted part is left in place. Deleting a part does not search
  // for relationships that point to it; a caller who wants them gone has to delete them as well.
  for (const auto* kept : {"_rels/.rels", "a/other.xml", "Data/Blob.bin", "unknown/never-touched.xml"}) {
    EXPECT_EQ(after.bytes.at(kept), before.bytes.at(kept))
        << kept;  // byte for byte, the dangling relationship included
  }
  // Untouched items keep their compression method too: this one was stored and must not come back
  // deflated.
  EXPECT_EQ(after.method.at("Data/Blob.bin"), ZIP_CM_STORE);
  const auto types = after.bytes.at("[Content_Types].xml");
  // Searched for in the spelling of the fixture, which is how the Override stood in the file.
  EXPECT_EQ(types.find("DOC.XML"), std::string::npos) << types;
  EXPECT_NE(types.find("<Override PartName=\"/a/other.xml\""), std::string::npos) << types;
  // The Default stays because it applies to an extension, not to one part.
  EXPECT_NE(types.find("<Default Extension=\"BIN\""), std::string::npos) << types;
}

TEST_F(PackageTest, RecreatingAPartAddsNoSecondOverride) {
  writeFixture();
  {
    OpenPackage p(file);
    const opc::PartName name(u"/a/doc.xml");
    // Delete and create happen in the same session and in different spellings, so the old Override
    // has to be matched without regard to case. Otherwise the package would hold two for one part.
    p.package.deletePart(name);
    const auto part =
        p.package.createPart(opc::PartName(u"/A/doc.xml"), opc::ContentType(u"application/vnd.test.doc+xml"),
                             {opc::CompressionType::stored, 0});
    *part->getOutputStream() << "<new/>";
    p.package.close(false);
  }
  const auto after = opccheck::readZip(file);
  EXPECT_EQ(after.bytes.at("A/doc.xml"), "<new/>");
  EXPECT_EQ(after.method.at("A/doc.xml"), ZIP_CM_STORE);
  const auto types = after.bytes.at("[Content_Types].xml");
  // The search ignores case because either spelling of the name would count as an Override for
  // this part.
  const std::regex override("<Override PartName=\"/a/doc\\.xml\"", std::regex::icase);
  // The distance between the first match and the end iterator is the number of matches.
  EXPECT_EQ(std::distance(std::sregex_iterator(types.begin(), types.end(), override), std::sregex_iterator()), 1)
      << types;
  opccheck::expectValidPackage(file);
}

TEST_F(PackageTest, AStaleOverrideIsReplacedNotRepeated) {
  // An Override for a part that does not exist, left behind by some other program. It does not
  // stop the package from opening.
  opccheck::writeZip(file,
                     opccheck::packageItems("", "<Override PartName=\"/Stale.VDAT\" ContentType=\"a/old\"/>", "", {}));
  {
    OpenPackage p(file);
    p.package.createPart(opc::PartName(u"/stale.vdat"), opc::ContentType(u"a/new"), {opc::CompressionType::normal, 0});
    p.package.close(false);
  }
  const auto types = opccheck::readZip(file).bytes.at("[Content_Types].xml");
  // The entry with the old type has to go: beside the new one it would give the same part name two
  // content types.
  EXPECT_EQ(types.find("a/old"), std::string::npos) << types;
  EXPECT_NE(types.find("<Override PartName=\"/stale.vdat\" ContentType=\"a/new\"/>"), std::string::npos) << types;
  opccheck::expectValidPackage(file);
}

TEST_F(PackageTest, GeneratedRelationshipIdsAreFreshNcNames) {
  writeFixture();  // holds "rId1" and "RID3"
  std::vector<std::u16string> made;
  {
    OpenPackage p(file);
    for (int i = 0; i < 4; ++i) {
      // An empty identifier asks the package to make one; getID returns the one it chose.
      made.push_back(p.package.createInternalRelationship(u"urn:test:more", opc::Uri("/a/other.xml"), u"").getID());
    }
    // Given identifiers must be NCNames no remaining relationship has.
    for (const auto* bad : {u"1abc", u"a:b", u"a b", u"rId1", u"rid3"}) {
      EXPECT_EQ(errorOf([&] {
                  p.package.createInternalRelationship(u"urn:test:more", opc::Uri("/a/other.xml"), bad);
                }).identifier,
                "VELTRA:opc:invalidRelationshipId");
    }
    p.package.deleteRelationship(u"rId1");
    // The target may also be given relative to the root.
    made.push_back(p.package.createInternalRelationship(u"urn:test:more", opc::Uri("a/other.xml"), u"").getID());
    // The second delete finds nothing, so the relationship made in between did not take over the
    // identifier that had just become free.
    EXPECT_EQ(errorOf([&] { p.package.deleteRelationship(u"rId1"); }).identifier, "VELTRA:opc:relationshipNotFound");
    // Internal targets stay inside the package.
    for (const char* outside : {"http://example.com/x", "//host/x", ""}) {
      // One target names another site, one another host, and the last is empty, so none of them
      // names a part of this package.
      EXPECT_EQ(
          errorOf([&] { p.package.createInternalRelationship(u"urn:test:x", opc::Uri(outside), u""); }).identifier,
          "VELTRA:opc:invalidRelationshipTarget");
    }
    p.package.close(false);
  }
  std::set<std::u16string> ids{u"RID3"};
  const std::regex ncName("[A-Za-z_][A-Za-z0-9._-]*");
  for (const auto& id : made) {
    // Narrowing each unit is enough for the pattern, which accepts ASCII characters alone.
    const std::string narrow(id.begin(), id.end());
    EXPECT_TRUE(std::regex_match(narrow, ncName)) << narrow;
    std::u16string folded = id;
    for (auto& c : folded) c = static_cast<char16_t>(std::tolower(c));
    // insert reports false for a value already in the set, so two generated identifiers that
    // differ just in case would fail here.
    EXPECT_TRUE(ids.insert(folded).second) << narrow << " collides";
  }
  const auto rels = opccheck::readZip(file).bytes.at("_rels/.rels");
  EXPECT_NE(rels.find("Target=\"a/other.xml\""), std::string::npos) << rels;  // written relative to the root
  opccheck::expectValidPackage(file);
}

TEST_F(PackageTest, RefusesFilesThatAreNotPackages) {
  // Writes the file, tries to open it for update and returns the error. It also checks that the
  // refused open left the bytes of the file alone.
  const auto errorFor = [&](const std::string& name, auto write) {
    const auto path = dir / name;
    write(path);
    const auto before = opccheck::fileBytes(path);
    const auto e = errorOf([&] { OpenPackage p(path); });
    EXPECT_TRUE(opccheck::fileBytes(path) == before) << name;
    return e;
  };
  EXPECT_EQ(errorFor("text.zip", [](auto& p) { std::ofstream(p) << "just some text, not a ZIP file"; }).identifier,
            "VELTRA:opc:notZipFile");
  // Creating the stream and dropping it at once leaves a file of zero bytes.
  EXPECT_EQ(errorFor("empty.zip", [](auto& p) { std::ofstream{p}; }).identifier, "VELTRA:opc:notZipFile");
  EXPECT_EQ(
      errorFor("truncated.zip",
               [&](auto& p) {
                 opccheck::writeZip(p, opccheck::packageItems("", "", "", {{"a.bin", opccheck::binaryBytes(3000)}}));
                 // The directory of a ZIP file is at its end. Cutting the file to 2000 bytes, less
                 // than its one part of 3000, removes it, although the beginning still looks like
                 // a ZIP file.
                 std::filesystem::resize_file(p, 2000);
               })
          .identifier,
      "VELTRA:opc:notZipFile");
  EXPECT_EQ(errorFor("plain.zip",
                     [](auto& p) {
                       // A sound ZIP file, but without [Content_Types].xml, so it is no package.
                       opccheck::writeZip(p, {{"readme.txt", "hello"}});
                     })
                .identifier,
            "VELTRA:opc:notOpcPackage");
  EXPECT_EQ(errorFor("wrongroot.zip",
                     [](auto& p) {
                       // The item is there, but its root element is not Types.
                       opccheck::writeZip(p, {{"[Content_Types].xml", "<Other/>"}});
                     })
                .identifier,
            "VELTRA:opc:notOpcPackage");
  EXPECT_EQ(
      errorFor("twins.zip",
               [](auto& p) {
                 // Two items whose names differ just in case would be the same part, and a lookup
                 // could not tell which one is meant.
                 opccheck::writeZip(p, opccheck::packageItems("", "", "", {{"a.xml", "<a/>"}, {"A.XML", "<b/>"}}));
               })
          .identifier,
      "VELTRA:opc:notOpcPackage");
  const auto folder = errorOf([&] { OpenPackage p(dir.path()); });
  EXPECT_EQ(folder.identifier, "VELTRA:safewrite:notRegularFile") << folder.message;
  // The list has exactly the files written above, so the refused opens left no lock or temporary
  // file behind.
  EXPECT_EQ(
      opccheck::folderEntries(dir.path()),
      (std::vector<std::string>{"empty.zip", "plain.zip", "text.zip", "truncated.zip", "twins.zip", "wrongroot.zip"}));
}

TEST_F(PackageTest, RefusesXmlWithDocumentTypesOrEntities) {
  // Entity b stands for six times ten characters, so the expansion would be harmless at 60. The
  // refusal is therefore due to the declaration itself and not to the size of the result.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE Types [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">&b;</Types>";
  opccheck::writeZip(file, {{"[Content_Types].xml", laughs}});
  // The content types are read at open, so the error comes from the constructor.
  auto e = errorOf([&] { OpenPackage p(file); });
  EXPECT_EQ(e.identifier, "VELTRA:opc:invalidXml");
  EXPECT_NE(e.message.find("document type declaration"), std::string::npos) << e.message;

  auto items = opccheck::packageItems("", "", "<Relationship Id=\"r1\" Type=\"urn:x\" Target=\"&ext;\"/>", {});
  opccheck::writeZip(file, items);
  // This open succeeds: the relationships are not parsed until they are asked for, and the error
  // appears there. The entity has no declaration, so it is refused without a document type being
  // present.
  OpenPackage p(file);
  e = errorOf([&] { p.package.getRelationships(); });
  EXPECT_EQ(e.identifier, "VELTRA:opc:invalidXml");
  EXPECT_NE(e.message.find("entity"), std::string::npos) << e.message;
}

TEST_F(PackageTest, ReadsUtf16XmlAndWritesUtf8) {
  const std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Override PartName=\"/caf&#xE9;.xml\" ContentType=\"application/xml\"/></Types>";
  // The byte order mark of little-endian UTF-16.
  std::string utf16 = "\xFF\xFE";
  // Each character is followed by a zero byte. That is right for ASCII text alone, which is why
  // the accented letter above is written as a character reference.
  for (const char c : types) utf16 += std::string{c, '\0'};
  opccheck::writeZip(file, {{"[Content_Types].xml", utf16}, {"caf\xC3\xA9.xml", "<x/>"}});
  {
    OpenPackage p(file);
    // Three spellings meet here: the character reference in the Override, the UTF-8 bytes of the
    // item name and the UTF-16 name asked for.
    EXPECT_EQ(p.package.getPart(opc::PartName(u"/caf\u00E9.xml"))->getContentType().str(), "application/xml");
    // The new part needs an Override, so the content types have to be written again, and that is
    // done in UTF-8 whatever the encoding was before.
    p.package.createPart(opc::PartName(u"/new.xml"), opc::ContentType(u"application/xml"),
                         {opc::CompressionType::normal, 0});
    p.package.close(false);
  }
  const auto written = opccheck::readZip(file).bytes.at("[Content_Types].xml");
  EXPECT_TRUE(written.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>")) << written;
  EXPECT_NE(written.find("<Override PartName=\"/new.xml\""), std::string::npos) << written;
}

TEST_F(PackageTest, TargetsAndItemsSpelledAsTextFindTheirParts) {
  opccheck::writeZip(file, opccheck::packageItems(
                               "", "", "<Relationship Id=\"r\" Type=\"urn:x\" Target=\"d\xC3\xA9j\xC3\xA0/vu.xml\"/>",
                               {{"D\xC3\xA9j\xC3\xA0/vu.xml", "<vu/>"}}));
  OpenPackage p(file);
  const auto target = p.package.getRelationships().at(0).getTargetURI();
  EXPECT_EQ(target.str(), "/d%C3%A9j%C3%A0/vu.xml");
  EXPECT_EQ(p.package.getPart(opc::PartName(target))->getContentType().str(), "application/xml");
  // The accented letters are the same as in the item and just the ASCII letters differ in case, so
  // this names the same part.
  p.package.deletePart(opc::PartName(u"/D\u00E9J\u00E0/VU.xml"));
  EXPECT_FALSE(p.package.partExists(opc::PartName(target)));
}

TEST_F(PackageTest, ChecksTheRelationshipsItReads) {
  // In turn: the same identifier twice, no identifier, and a target mode that does not exist.
  for (const auto* rels :
       {"<Relationship Id=\"r1\" Type=\"urn:x\" Target=\"a\"/><Relationship Id=\"r1\" Type=\"urn:y\" Target=\"b\"/>",
        "<Relationship Type=\"urn:x\" Target=\"a\"/>",
        "<Relationship Id=\"r1\" Type=\"urn:x\" Target=\"a\" TargetMode=\"Elsewhere\"/>"}) {
    opccheck::writeZip(file, opccheck::packageItems("", "", rels, {}));
    // Opening succeeds in each round and the check happens at the first read. The package is
    // released at the end of the round, before the next one is written to the same file.
    OpenPackage p(file);
    EXPECT_EQ(errorOf([&] { p.package.getRelationships(); }).identifier, "VELTRA:opc:invalidXml") << rels;
  }
}

TEST_F(PackageTest, AReadOnlyPackageRefusesChanges) {
  writeFixture();
  const auto before = opccheck::fileBytes(file);
  {
    OpenPackage p(file, opc::OpenMode::read);
    EXPECT_EQ(errorOf([&] { p.package.deletePart(opc::PartName(u"/a/other.xml")); }).identifier,
              "VELTRA:opc:wrongPackageState");
    // Closing without discard is allowed on a package opened for reading; with no changes to
    // commit it leaves the file alone.
    p.package.close(false);
    // After the close even reading is refused, with the same identifier as a change to a read-only
    // package.
    EXPECT_EQ(errorOf([&] { p.package.getRelationships(); }).identifier, "VELTRA:opc:wrongPackageState");
  }
  EXPECT_TRUE(opccheck::fileBytes(file) == before);
}

TEST(StreamHelper, ReportsWhetherEveryByteWasCopied) {
  vtest::TempDir dir;
  const auto bytes = opccheck::binaryBytes(200000);
  std::ofstream(dir / "data.bin", std::ios::binary) << bytes;
  std::ifstream in(dir / "data.bin", std::ios::binary);
  std::ostringstream out;
  EXPECT_TRUE(opc::StreamHelper::copyStreamToStream(in, out));
  EXPECT_EQ(out.str(), bytes);

  std::ifstream missing(dir / "missing.bin", std::ios::binary);
  std::ostringstream none;
  // The file could not be opened, so the stream has failed from the start and the copy reports
  // false instead of passing for an empty one.
  EXPECT_FALSE(opc::StreamHelper::copyStreamToStream(missing, none));
  std::ifstream folder(dir.path(), std::ios::binary);  // opens, then fails to read
  EXPECT_FALSE(opc::StreamHelper::copyStreamToStream(folder, none));
  std::istringstream empty;
  std::ostringstream to;
  // Nothing to copy still counts as success. A plain `out << in.rdbuf()` sets the fail bit when it
  // inserts no characters, so the state of the output alone cannot tell an empty source from an
  // error.
  EXPECT_TRUE(opc::StreamHelper::copyStreamToStream(empty, to));
}

}  // namespace
