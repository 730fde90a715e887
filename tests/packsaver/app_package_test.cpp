// "setScreenForgeData": the app-model part and relationship, the core properties, and a package
// file that every failure leaves byte-identical.
#include <gtest/gtest.h>
#include <zip.h>
#include <pugixml.hpp>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <regex>

#include "packsaver_fixture.hpp"

namespace {

using pstest::kContentType;
using pstest::kRelationshipType;
using pstest::PacksaverTest;

const std::string kCoreType = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
const std::string kOtherProperties =
    "<dc:title>Loan calculator</dc:title><dc:creator>A. Developer</dc:creator>"
    "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-05-06T07:08:09Z</dcterms:created>"
    "<cp:revision>7</cp:revision><cp:lastModifiedBy>B. Reviewer</cp:lastModifiedBy>";

std::string appModelRelationship(const char* id, const char* target) {
  return std::string("<Relationship Id=\"") + id + "\" Type=\"" + kRelationshipType + "\" Target=\"" + target + "\"/>";
}

// An app package as the app-building feature writes it: a document part, core properties, an
// item nobody knows, and the given app-model relationships and parts.
std::vector<opccheck::Item> appPackage(const std::string& relationships, std::vector<opccheck::Item> parts,
                                       const std::string& overrides = "") {
  parts.push_back({"screenforge/document.xml", "<document>  <button id='ok'/>\n</document>"});
  parts.push_back(
      {"docProps/core.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
       "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
           kOtherProperties +
           "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2024-05-06T07:08:09Z</dcterms:modified>"
           "</cp:coreProperties>"});
  parts.push_back({"metadata/thumbnail.png", opccheck::binaryBytes(700), true});
  return opccheck::packageItems(
      "<Default Extension=\"png\" ContentType=\"image/png\"/>",
      "<Override PartName=\"/docProps/core.xml\" "
      "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
      "<Override PartName=\"/screenforge/document.xml\" "
      "ContentType=\"application/vnd.quorin.veltra.screenForge.document+xml\"/>" +
          overrides,
      "<Relationship Id=\"rId1\" Type=\"http://schemas.quorin.com/screenForge/app/2014/relationships/document\" "
      "Target=\"screenforge/document.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"" +
          kCoreType + "\" Target=\"docProps/core.xml\"/>" + relationships,
      std::move(parts));
}

std::string appModelOverride(const char* name) {
  return std::string("<Override PartName=\"") + name + "\" ContentType=\"" + kContentType + "\"/>";
}

struct PackageView {
  opccheck::ZipContent zip;
  std::vector<std::string> appModelTargets;  // of the package's app-model relationships
  std::string modified;
};

PackageView view(const std::filesystem::path& file) {
  PackageView v{opccheck::readZip(file), {}, {}};
  pugi::xml_document rels;
  EXPECT_TRUE(rels.load_string(v.zip.bytes["_rels/.rels"].c_str()));
  for (const auto r : rels.document_element().children("Relationship")) {
    if (std::string_view(r.attribute("Type").value()) == kRelationshipType)
      v.appModelTargets.emplace_back(r.attribute("Target").value());
  }
  std::smatch m;
  const auto& core = v.zip.bytes["docProps/core.xml"];
  if (std::regex_search(core, m,
                        std::regex("<dcterms:modified xsi:type=\"dcterms:W3CDTF\">([^<]*)Z</dcterms:modified>"))) {
    v.modified = m[1];
  }
  return v;
}

class AppPackageTest : public PacksaverTest {
 protected:
  std::filesystem::path package = dir / "app.sfapp";
  std::filesystem::path data = dir / "design.vdat";

  PackageView store(const std::string& bytes = "design data") {
    std::ofstream(data, std::ios::binary) << bytes;
    run({"setScreenForgeData", package.string(), data.string()});
    opccheck::expectValidPackage(package);
    return view(package);
  }

  // The error a run raises, with the package file byte-identical and nothing left beside it.
  qrfl::HostError failure(const std::string& dataPath) {
    const bool existed = std::filesystem::exists(package);
    const auto before = existed ? opccheck::fileBytes(package) : std::string();
    const auto entries = opccheck::folderEntries(dir.path());
    const auto e = runError({"setScreenForgeData", package.string(), dataPath});
    EXPECT_EQ(std::filesystem::exists(package), existed);
    if (existed) {
      EXPECT_TRUE(opccheck::fileBytes(package) == before) << "the package changed";
    }
    EXPECT_EQ(opccheck::folderEntries(dir.path()), entries) << "a file was left behind";
    return e;
  }
};

TEST_F(AppPackageTest, APathWithoutAFileBecomesANewPackage) {
  const auto v = store();
  EXPECT_EQ(v.appModelTargets, std::vector<std::string>{"screenforge/appModel.vdat"});
  EXPECT_EQ(v.zip.bytes.at("screenforge/appModel.vdat"), "design data");
  EXPECT_EQ(v.zip.method.at("screenforge/appModel.vdat"), ZIP_CM_DEFLATE);
  EXPECT_NE(v.zip.bytes.at("[Content_Types].xml").find(appModelOverride("/screenforge/appModel.vdat")),
            std::string::npos);
  EXPECT_FALSE(v.modified.empty());
  EXPECT_EQ(opccheck::folderEntries(dir.path()), (std::vector<std::string>{"app.sfapp", "design.vdat"}));
}

TEST_F(AppPackageTest, APackageWithoutAnAppModelGainsItAndKeepsEverythingElse) {
  opccheck::writeZip(package, appPackage("", {}));
  const auto before = opccheck::readZip(package);
  const auto start = boost::posix_time::second_clock::universal_time();
  const auto v = store();
  const auto end = boost::posix_time::second_clock::universal_time();
  EXPECT_EQ(v.appModelTargets, std::vector<std::string>{"screenforge/appModel.vdat"});
  EXPECT_EQ(v.zip.bytes.at("screenforge/appModel.vdat"), "design data");
  for (const auto* kept : {"screenforge/document.xml", "metadata/thumbnail.png"}) {
    EXPECT_EQ(v.zip.bytes.at(kept), before.bytes.at(kept)) << kept;
  }
  EXPECT_EQ(v.zip.method.at("metadata/thumbnail.png"), ZIP_CM_STORE);
  // The last-modified time is the call's; every other property is as it was.
  const auto modified = boost::posix_time::from_iso_extended_string(v.modified);
  EXPECT_LE(start, modified);
  EXPECT_LE(modified, end);
  EXPECT_NE(v.zip.bytes.at("docProps/core.xml").find(kOtherProperties), std::string::npos)
      << v.zip.bytes.at("docProps/core.xml");
  EXPECT_NE(v.zip.bytes.at("_rels/.rels").find("Target=\"screenforge/document.xml\""), std::string::npos);
}

TEST_F(AppPackageTest, TheOneAppModelRelationshipAndItsPartAreReplacedWhateverThePartsName) {
  opccheck::writeZip(
      package, appPackage(appModelRelationship("model", "screenforge/oldModel.bin"),
                          {{"screenforge/oldModel.bin", "old model"},
                           {"screenforge/_rels/oldModel.bin.rels",
                            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"}},
                          appModelOverride("/screenforge/oldModel.bin")));
  const auto v = store("new model");
  EXPECT_EQ(v.appModelTargets, std::vector<std::string>{"screenforge/appModel.vdat"});
  EXPECT_FALSE(v.zip.bytes.contains("screenforge/oldModel.bin"));
  EXPECT_FALSE(v.zip.bytes.contains("screenforge/_rels/oldModel.bin.rels"));
  EXPECT_EQ(v.zip.bytes.at("[Content_Types].xml").find("oldModel"), std::string::npos);
  EXPECT_EQ(v.zip.bytes.at("screenforge/appModel.vdat"), "new model");
  EXPECT_TRUE(v.zip.bytes.contains("screenforge/document.xml"));
}

TEST_F(AppPackageTest, WithTwoAppModelRelationshipsNothingIsRemoved) {
  opccheck::writeZip(package,
                     appPackage(appModelRelationship("m1", "screenforge/one.vdat") +
                                    appModelRelationship("m2", "screenforge/two.vdat"),
                                {{"screenforge/one.vdat", "one"}, {"screenforge/two.vdat", "two"}},
                                appModelOverride("/screenforge/one.vdat") + appModelOverride("/screenforge/two.vdat")));
  const auto v = store();
  EXPECT_EQ(v.appModelTargets,
            (std::vector<std::string>{"screenforge/one.vdat", "screenforge/two.vdat", "screenforge/appModel.vdat"}));
  EXPECT_EQ(v.zip.bytes.at("screenforge/one.vdat"), "one");
  EXPECT_EQ(v.zip.bytes.at("screenforge/two.vdat"), "two");
  EXPECT_EQ(v.zip.bytes.at("screenforge/appModel.vdat"), "design data");
}

TEST_F(AppPackageTest, RepeatedRunsKeepOneRelationshipAndOnePart) {
  opccheck::writeZip(package, appPackage("", {}));
  for (int i = 0; i < 3; ++i) {
    const auto v = store("run " + std::to_string(i));
    EXPECT_EQ(v.appModelTargets.size(), 1u);
    EXPECT_EQ(v.zip.bytes.at("screenforge/appModel.vdat"), "run " + std::to_string(i));
    const auto& types = v.zip.bytes.at("[Content_Types].xml");
    EXPECT_EQ(types.find("appModel.vdat"), types.rfind("appModel.vdat")) << types;
    EXPECT_EQ(v.zip.order.size(), 6u);  // content types, relationships, four parts
  }
}

TEST_F(AppPackageTest, EmptyAndBinaryDataAreStoredByteForByte) {
  opccheck::writeZip(package, appPackage("", {}));
  for (const auto& bytes : {std::string(), opccheck::binaryBytes(1 << 20), std::string("\r\n\n\r\0\x1A\xFF", 7)}) {
    const auto v = store(bytes);
    EXPECT_EQ(v.zip.bytes.at("screenforge/appModel.vdat"), bytes);
    EXPECT_EQ(v.appModelTargets.size(), 1u);
    EXPECT_FALSE(v.modified.empty());
  }
}

TEST_F(AppPackageTest, ADataFileThatCannotBeReadInFullLeavesThePackageAsItWas) {
  opccheck::writeZip(package, appPackage(appModelRelationship("model", "screenforge/appModel.vdat"),
                                         {{"screenforge/appModel.vdat", "old model"}},
                                         appModelOverride("/screenforge/appModel.vdat")));
  std::filesystem::create_directory(dir / "folder");
  std::ofstream(dir / "real.vdat") << "a file a NUL must not reach";
  for (const auto& dataPath :
       {(dir / "missing.vdat").string(), std::string(), (dir / "real.vdat").string() + std::string("\0.txt", 5)}) {
    const auto e = failure(dataPath);
    EXPECT_EQ(e.identifier, "VELTRA:screenforge:packsaver:cannotReadDataFile") << dataPath << ": " << e.message;
  }
  // A folder, a device: no regular file, said so.
  for (const auto& dataPath : {(dir / "folder").string(), std::string("/dev/zero")}) {
    const auto e = failure(dataPath);
    EXPECT_EQ(e.identifier, "VELTRA:screenforge:packsaver:dataFileNotRegular") << dataPath << ": " << e.message;
  }
  // Nor is a package made where there was none.
  std::filesystem::remove(package);
  EXPECT_EQ(failure((dir / "missing.vdat").string()).identifier, "VELTRA:screenforge:packsaver:cannotReadDataFile");
}

TEST_F(AppPackageTest, InvalidPackagesAreRefusedAndLeftAsTheyWere) {
  std::ofstream(data, std::ios::binary) << "design data";
  const struct {
    const char* what;
    std::vector<opccheck::Item> items;  // empty: not a ZIP file at all
    const char* identifier;
  } cases[] = {
      {"not a ZIP file", {}, "VELTRA:opc:notZipFile"},
      {"a ZIP file that is no package", {{"readme.txt", "hello"}}, "VELTRA:opc:notOpcPackage"},
      {"two relationships and a part under the app-model name",
       appPackage(
           appModelRelationship("m1", "screenforge/one.vdat") + appModelRelationship("m2", "screenforge/two.vdat"),
           {{"screenforge/one.vdat", "1"}, {"screenforge/two.vdat", "2"}, {"screenforge/appModel.vdat", "kept"}},
           appModelOverride("/screenforge/one.vdat") + appModelOverride("/screenforge/two.vdat") +
               appModelOverride("/screenforge/appModel.vdat")),
       "VELTRA:opc:partExists"},
      {"a document type declaration",
       {{"[Content_Types].xml",
         "<!DOCTYPE Types SYSTEM \"file:///etc/passwd\"><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"}},
       "VELTRA:opc:invalidXml"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(package);
    if (c.items.empty()) {
      std::ofstream(package, std::ios::binary) << "PK\x03\x04 but nothing after it";
    } else {
      opccheck::writeZip(package, c.items);
    }
    const auto e = failure(data.string());
    EXPECT_EQ(e.identifier, c.identifier) << c.what << ": " << e.message;
  }
}

TEST_F(AppPackageTest, APackagePathWithANulIsRefused) {
  opccheck::writeZip(package, appPackage("", {}));
  std::ofstream(data, std::ios::binary) << "design data";
  const auto before = opccheck::fileBytes(package);
  const auto e = runError({"setScreenForgeData", package.string() + std::string("\0.x", 3), data.string()});
  EXPECT_EQ(e.identifier, "VELTRA:opc:cannotOpenPackage") << e.message;
  EXPECT_TRUE(opccheck::fileBytes(package) == before);
}

TEST_F(AppPackageTest, AFullDiskLeavesThePackageAsItWas) {
  opccheck::writeZip(package, appPackage("", {}));
  std::ofstream(data, std::ios::binary) << opccheck::binaryBytes(400000);
  qrfl::HostError e;
  {
    opccheck::FileSizeLimit limit(100000);
    e = failure(data.string());
  }
  EXPECT_EQ(e.identifier, "VELTRA:opc:cannotWritePackage") << e.message;
}

}  // namespace
