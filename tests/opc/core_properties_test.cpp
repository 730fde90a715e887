// Core properties: created when missing, only the last-modified time changed when present.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <regex>

#include "opc_check.hpp"
#include "package_fixture.hpp"
#include "pkgservices/core_properties.hpp"

namespace {

using opctest::OpenPackage;

// Each test writes a package by hand, stamps it once and looks at the raw XML that results, so the
// checks do not depend on the library reading back its own output.
class CorePropertiesTest : public vtest::HostTest {
 protected:
  vtest::TempDir dir;
  std::filesystem::path file = dir / "app.zip";

  // One complete update: open, read the properties, change the time, hand them back, commit. The
  // properties are a local object, so setCoreProperties has to come before the close; without the
  // close the package would drop the change.
  void stamp(const boost::posix_time::ptime& time) {
    OpenPackage p(file);
    opc::CorePropertiesManager manager(p.package);
    auto properties = manager.getCoreProperties();
    properties.setLastModifiedTime(time);
    manager.setCoreProperties(properties);
    p.package.close(false);
  }
};

// The last number is a fraction of a second, a quarter at the default microsecond resolution. The
// expected text ends in 17Z, so the tests also show that the fraction is dropped and not written
// or rounded up.
const boost::posix_time::ptime kTime(boost::gregorian::date(2026, 12, 31),
                                     boost::posix_time::time_duration(5, 41, 17, 250000));

TEST_F(CorePropertiesTest, APackageWithoutThemGetsThePartTheOverrideAndTheRelationship) {
  // The package has no extra parts or relationships, so whatever the checks below find was created
  // by the stamp.
  opccheck::writeZip(file, opccheck::packageItems("", "", "", {}));
  stamp(kTime);
  const auto zip = opccheck::readZip(file);
  // at() throws when the part is missing, which fails the test here before the text is searched.
  const auto core = zip.bytes.at("docProps/core.xml");
  EXPECT_NE(core.find("<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2026-12-31T05:41:17Z</dcterms:modified>"),
            std::string::npos)
      << core;
  EXPECT_NE(zip.bytes.at("_rels/.rels")
                .find("Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
                      "Target=\"docProps/core.xml\""),
            std::string::npos);
  // The part needs an Override because its content type is not the one that xml files have in
  // general.
  EXPECT_NE(zip.bytes.at("[Content_Types].xml")
                .find("<Override PartName=\"/docProps/core.xml\" "
                      "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"),
            std::string::npos);
  opccheck::expectValidPackage(file);
}

TEST_F(CorePropertiesTest, OnlyTheLastModifiedTimeChangesAndUnknownPropertiesSurvive) {
  // Text that a parse and rewrite could easily alter: UTF-8 letters, escaped characters, an
  // attribute, a comment and the indentation between the elements.
  const std::string others =
      "\n  <dc:title>Caf\xC3\xA9 &amp; &lt;app&gt;</dc:title>\n  <dc:creator>Someone</dc:creator>\n"
      "  <dcterms:created xsi:type=\"dcterms:W3CDTF\">2020-01-02T03:04:05Z</dcterms:created>\n"
      "  <cp:keywords xml:lang=\"en\">one two</cp:keywords>\n  <!-- a comment -->\n";
  const std::string core =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
      others +
      "  <dcterms:modified xsi:type=\"dcterms:W3CDTF\">2021-01-01T00:00:00Z</dcterms:modified>\n</cp:coreProperties>";
  // Written by an older producer: the legacy relationship type and a part name of its own.
  opccheck::writeZip(
      file, opccheck::packageItems(
                "",
                "<Override PartName=\"/meta/Core.xml\" "
                "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>",
                "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officedocument/2006/relationships/"
                "metadata/core-properties\" Target=\"meta/Core.xml\"/>",
                {{"meta/Core.xml", core}}));
  stamp(kTime);
  const auto zip = opccheck::readZip(file);
  const auto after = zip.bytes.at("meta/Core.xml");
  // The block is searched for as one string, so a change in order, spacing or escaping anywhere in
  // it fails the test.
  EXPECT_NE(after.find(others), std::string::npos) << after;
  EXPECT_NE(after.find("<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2026-12-31T05:41:17Z</dcterms:modified>"),
            std::string::npos)
      << after;
  // The old time must be replaced; a second modified element beside it would leave the old date in
  // the text.
  EXPECT_EQ(after.find("2021-01-01"), std::string::npos);
  // The existing part is found through its relationship, even with the legacy type and an unusual
  // name. Looking for docProps/core.xml alone would have added a second properties part.
  EXPECT_FALSE(zip.bytes.contains("docProps/core.xml"));
  opccheck::expectValidPackage(file);
}

TEST_F(CorePropertiesTest, AModifiedElementInAnotherSpellingIsFound) {
  // Here the properties namespace is the default one, and the prefix "t" is declared on the
  // element itself. The element has to be found by namespace and local name, since the text
  // "dcterms:modified" does not occur.
  const std::string core =
      "<coreProperties xmlns=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\">"
      "<t:modified xmlns:t=\"http://purl.org/dc/terms/\">2021</t:modified></coreProperties>";
  opccheck::writeZip(
      file, opccheck::packageItems(
                "",
                "<Override PartName=\"/docProps/core.xml\" "
                "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>",
                "<Relationship Id=\"c\" "
                "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
                "Target=\"/docProps/core.xml\"/>",
                {{"docProps/core.xml", core}}));
  stamp(kTime);
  const auto after = opccheck::readZip(file).bytes.at("docProps/core.xml");
  // The element had no xsi:type and the document does not declare xsi, so both are added to the
  // element. The type value must use the prefix in force there: t:W3CDTF, because dcterms is not
  // declared.
  EXPECT_TRUE(std::regex_search(after, std::regex("<t:modified xmlns:t=\"http://purl.org/dc/terms/\" xmlns:xsi=\""
                                                  "http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"t:W3CDTF\">"
                                                  "2026-12-31T05:41:17Z</t:modified>")))
      << after;
  // The new time is in 2026, so "2021" can come only from the old value.
  EXPECT_EQ(after.find("2021"), std::string::npos);
  opccheck::expectValidPackage(file);
}

// All three times are whole seconds. If the middle one kept a fraction, say 12:00:00.4, the last
// could be 12:00:00 and the comparison would fail; a local time would miss the range wherever the
// zone differs from UTC.
TEST(CoreProperties, TheCurrentTimeIsUtcToTheSecond) {
  const auto before = boost::posix_time::second_clock::universal_time();
  const auto now = opc::CoreProperties::getCurrentTime();
  const auto after = boost::posix_time::second_clock::universal_time();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  EXPECT_EQ(opc::toW3cdtf(kTime), "2026-12-31T05:41:17Z");
}

}  // namespace
