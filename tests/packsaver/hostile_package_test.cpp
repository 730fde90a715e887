// Packages built to hurt a reader: part names that escape the root, names equal but for case,
// XML with a document type or an entity bomb, parsed items that unpack beyond the cap, core
// properties aimed at the app-model part, a central directory cut short; and zip bombs, which
// must cost nothing. Packages that another tool wrote and every later save must still take:
// the app-model relationship aimed at a part the package needs, relationships parts that are
// huge, malformed or carry a document type. "setScreenForgeData" must refuse each with its own clear
// error, leave the package byte-identical, write nothing beside it or outside the folder, and spend no memory on what
// the headers claim.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zip.h>

#include <cstring>
#include <functional>
#include <map>

#include "packsaver_fixture.hpp"

namespace {

using pstest::kContentType;
using pstest::kRelationshipType;

// The target goes into the attribute without escaping, so callers pass it already percent-encoded
// or otherwise fit for XML. The Id is fixed as "model"; a second relationship in the same part
// needs an Id of its own, as the cases below give it.
std::string appModelRelationship(const std::string& target) {
  return "<Relationship Id=\"model\" Type=\"" + std::string(kRelationshipType) + "\" Target=\"" + target + "\"/>";
}

// A valid package with one app-model part, and `extra` items after it.
std::vector<opccheck::Item> package(std::vector<opccheck::Item> extra = {}, const std::string& relationships = "") {
  // The app-model part goes in front of the extras, so a case can add items without moving it.
  extra.insert(extra.begin(), {"screenforge/appModel.vdat", "old design"});
  // An empty `relationships` stands for the default of one sound app-model relationship. A case
  // that wants a package without one must therefore pass some other element, as the "kept"
  // relationship case does.
  return opccheck::packageItems(
      "<Default Extension=\"vdat\" ContentType=\"" + std::string(kContentType) + "\"/>", "",
      relationships.empty() ? appModelRelationship("screenforge/appModel.vdat") : relationships, std::move(extra));
}

// The offset of the central directory header of the item `name` of a ZIP file's bytes.
std::size_t centralHeaderOf(const std::string& zip, const std::string& name) {
  // In a central directory header the name length is the 16-bit field at offset 28, and the name
  // itself starts at 46, after the fixed fields. Each step resumes four bytes on, past the
  // signature just examined. The fields are little-endian and are copied as they lie, so this
  // holds on a little-endian host.
  for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
    std::uint16_t length = 0;
    std::memcpy(&length, zip.data() + at + 28, 2);
    if (zip.compare(at + 46, length, name) == 0) return at;
  }
  // ADD_FAILURE marks the test as failed and carries on; FAIL() would return from the function
  // without a value, which a function returning an offset cannot do.
  ADD_FAILURE() << "no item " << name;
  return 0;
}

// Overwrites four bytes in place and never grows the string, so offsets found earlier stay right.
// The value is written in host order, which matches ZIP's little-endian fields on a little-endian
// host.
void setU32(std::string& bytes, std::size_t at, std::uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// Makes the ZIP file's headers, central and local, claim `size` as the unpacked size of `name`.
void claimSize(std::string& zip, const std::string& name, std::uint32_t size) {
  // The central header holds the unpacked size at 24 and the offset of the local header at 42; the
  // local header holds its own copy of the size at 22. Both are changed so that the two headers
  // agree on the false figure. The compressed size, checksum and data stay, so the item still
  // inflates to what it really holds.
  const std::size_t central = centralHeaderOf(zip, name);
  std::uint32_t local = 0;
  std::memcpy(&local, zip.data() + central + 42, 4);
  setU32(zip, central + 24, size);
  setU32(zip, local + 22, size);
}

// Each item's stored bytes (compressed as they are), its claimed size and its checksum.
std::map<std::string, std::string> rawItems(const std::filesystem::path& file) {
  int error = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &error);
  std::map<std::string, std::string> items;
  // A file libzip cannot open gives an empty map, which the callers notice when they look up an
  // item they expect.
  if (!z) return items;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    std::string raw(st.comp_size, '\0');
    // ZIP_FL_COMPRESSED hands over the stored bytes without inflating them. The buffer is sized by
    // the compressed size, so an item that claims 4 GiB costs no more here than its real data.
    if (zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED)) {
      zip_fread(f, raw.data(), raw.size());
      zip_fclose(f);
    }
    // Joining the three makes one comparison cover the data and both header values. After
    // claimSize, for example, the entry of claims.bin ends in "/4294967280/" and its checksum, so
    // a save that corrected the size would show up as a change.
    items[st.name] = raw + "/" + std::to_string(st.size) + "/" + std::to_string(st.crc);
  }
  // Closes the archive without trying to write it back, which is all a read-only look needs.
  zip_discard(z);
  return items;
}

// Linux reports ru_maxrss in KiB. It is a high-water mark for the whole process and never falls,
// so the difference of two readings is how far the peak rose between them, not how much was
// allocated.
long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Entity a is 10 characters and each later one repeats the one before ten times: b is 100, c is
// 1,000, and h, the eighth, is 100,000,000. The single &h; in the Type attribute would thus turn
// less than a kilobyte of XML into about 95 MiB, more than the default memory limit of a case.
const char* const kEntityBomb =
    "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
    "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
    "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
    "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"x\" Type=\"&h;\" Target=\"a.xml\"/></Relationships>";

// More than a parsed item may unpack to; spaces, so that the package itself stays small.
constexpr std::size_t kBeyondCap = (std::size_t{64} << 20) + 1;
// A std::string, so that it can be joined with `+`. The kKept table reads it while globals are
// being initialized, so it must stay defined above that table.
const std::string kCoreRelationship =
    "<Relationship Id=\"core\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/>";
const char* const kEmptyRelationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";

// The valid package with its item `index` (0 content types, 1 relationships) padded beyond the
// cap before its closing tag.
std::vector<opccheck::Item> paddedBeyondCap(std::size_t index) {
  auto items = package();
  auto& bytes = items[index].bytes;
  // The last "</" opens the closing tag of the root element, so the spaces land inside the root
  // and the XML stays well formed. With 67,108,865 of them the item is over the cap whatever else
  // it holds, and size is the only thing wrong with it.
  bytes.insert(bytes.rfind("</"), kBeyondCap, ' ');
  return items;
}

struct HostileCase {
  const char* name;
  // A function rather than ready bytes, so that the large packages are built one at a time when
  // their test runs, not all together at program start.
  std::function<std::string(const std::filesystem::path& folder)> bytes;  // the package file's bytes
  // The error identifier must match exactly; the message is only printed when it does not.
  const char* identifier;
  const char* data = "new design";  // the data file's bytes
  long memoryKiB = 64 * 1024;       // what the refusal may cost, beyond what was spent before
};

// The archive takes a detour through a file because writeZip works on a path. The scratch file is
// removed again, so only the package and the data lie in the folder when the call under test runs.
std::string zipOf(const std::filesystem::path& folder, const std::vector<opccheck::Item>& items) {
  const auto scratch = folder / "scratch.zip";
  opccheck::writeZip(scratch, items);
  std::string bytes = opccheck::fileBytes(scratch);
  std::filesystem::remove(scratch);
  return bytes;
}

// Each row spoils one aspect of an otherwise usable package, so the identifier shows which check
// refused it. Rows that leave out the last two fields use ten bytes of data and a limit of 64 MiB.
const HostileCase kCases[] = {
    {"an item named ../ above the package",
     [](const auto& f) {
       // Unpacked relative to the package's folder, this name would land one level up, in the
       // folder whose listing the test compares as well.
       return zipOf(f, package({{"../escape.xml", "<x/>"}}));
     },
     "VELTRA:opc:notOpcPackage"},
    {"an item with an absolute name",
     [](const auto& f) {
       return zipOf(f, package({{"/tmp/absolute.xml", "<x/>"}}));
     },
     "VELTRA:opc:notOpcPackage"},
    {"[Content_Types].xml and [content_types].xml side by side",
     [](const auto& f) {
       auto items = package();
       // The copy has the same bytes as the first item, so the case of the name is all that sets
       // the two apart.
       items.push_back({"[content_types].xml", items[0].bytes});
       return zipOf(f, items);
     },
     "VELTRA:opc:notOpcPackage"},
    {"content types that unpack beyond the cap", [](const auto& f) { return zipOf(f, paddedBeyondCap(0)); },
     "VELTRA:opc:itemTooLarge"},
    {"relationships that unpack beyond the cap", [](const auto& f) { return zipOf(f, paddedBeyondCap(1)); },
     "VELTRA:opc:itemTooLarge"},
    {"content types, relationships and core properties each under the cap that together exceed what a "
     "package may parse",
     [](const auto& f) {
       // 48 MiB is below the 64 MiB cap for one item, so no single item can be refused for its
       // size. The three together come to 144 MiB, and only a limit on the sum can stop them. The
       // memory limit is raised to 512 MiB because much of this may be unpacked before the sum is
       // exceeded.
       const std::string pad(std::size_t{48} << 20, ' ');
       auto items = package({{"docProps/core.xml",
                              "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
                              "metadata/core-properties\">" +
                                  pad + "</cp:coreProperties>"}},
                            appModelRelationship("screenforge/appModel.vdat") + kCoreRelationship);
       // Pads the content types and the relationships; the core properties were given their
       // padding when the package was put together.
       for (const std::size_t index : {0, 1}) items[index].bytes.insert(items[index].bytes.rfind("</"), pad);
       return zipOf(f, items);
     },
     "VELTRA:opc:parsedItemsTooLarge", "new design", 512 * 1024},
    {"relationships whose headers claim a tenth of what they unpack to",
     [](const auto& f) {
       std::string zip = zipOf(f, paddedBeyondCap(1));
       // The headers now claim 6,710,886 bytes, well under the cap, while the data inflates to
       // more than 67,108,865. A check of the claimed size alone would let the item pass, so the
       // refusal has to come from counting what is really unpacked.
       claimSize(zip, "_rels/.rels", kBeyondCap / 10);
       return zip;
     },
     // Unpacked up to the cap before it is refused: what that costs, and no more.
     "VELTRA:opc:itemTooLarge", "new design", 256 * 1024},
    {"core properties that unpack beyond the cap",
     [](const auto& f) {
       // The core relationship is added to the usual app-model one so that the oversized item
       // really is the package's core-properties part and not just a stray item.
       return zipOf(f, package({{"docProps/core.xml",
                                 "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
                                 "metadata/core-properties\">" +
                                     std::string(kBeyondCap, ' ') + "</cp:coreProperties>"}},
                               appModelRelationship("screenforge/appModel.vdat") + kCoreRelationship));
     },
     "VELTRA:opc:itemTooLarge"},
    {"two app-model relationships and a part under the app-model name",
     [](const auto& f) {
       // Both targets exist and the two Ids differ, so neither a missing part nor a duplicate Id
       // can be the reason for the refusal.
       return zipOf(f,
                    package({{"screenforge/one.vdat", "1"}},
                            appModelRelationship("screenforge/appModel.vdat") + "<Relationship Id=\"second\" Type=\"" +
                                std::string(kRelationshipType) + "\" Target=\"screenforge/one.vdat\"/>"));
     },
     "VELTRA:opc:partExists"},
    {"a part under the app-model name that another relationship targets",
     [](const auto& f) {
       // Here the app-model name is taken by a part that some other relationship uses. The same
       // part with no relationship to it is an orphan, and kRepairs expects that package to be
       // saved.
       return zipOf(f,
                    package({}, "<Relationship Id=\"kept\" Type=\"urn:other\" Target=\"screenforge/appModel.vdat\"/>"));
     },
     "VELTRA:opc:partExists"},
    {"two items whose names differ only in case",
     [](const auto& f) {
       // The packaging standard treats part names as equal when they differ only in ASCII case,
       // though a ZIP file can hold both.
       return zipOf(f, package({{"screenforge/Notes.xml", "<a/>"}, {"screenforge/notes.xml", "<b/>"}}));
     },
     "VELTRA:opc:notOpcPackage"},
    {"content types with an entity bomb",
     [](const auto& f) {
       auto items = package();
       items[0].bytes = std::string(kEntityBomb);
       return zipOf(f, items);
     },
     "VELTRA:opc:invalidXml"},
    {"relationships with an entity bomb",
     [](const auto& f) {
       auto items = package();
       items[1].bytes = kEntityBomb;
       return zipOf(f, items);
     },
     "VELTRA:opc:invalidXml"},
    {"relationships with an external entity",
     [](const auto& f) {
       auto items = package();
       // The entity names a file that is present on Unix systems, so a parser that followed it
       // would find something to read.
       items[1].bytes =
           "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"x\" Type=\"&x;\" Target=\"a.xml\"/></Relationships>";
       return zipOf(f, items);
     },
     "VELTRA:opc:invalidXml"},
    {"core properties aimed at the app-model part, with empty data",
     [](const auto& f) {
       // The core properties point at the app-model part, and the package is refused. In the
       // opposite arrangement, an app-model relationship aimed at the core properties, kKept
       // expects the save to succeed.
       return zipOf(f,
                    package({}, appModelRelationship("screenforge/appModel.vdat") +
                                    "<Relationship Id=\"core\" Type=\"http://schemas.openxmlformats.org/package/2006/"
                                    "relationships/metadata/core-properties\" Target=\"screenforge/appModel.vdat\"/>"));
     },
     "VELTRA:opc:notOpcPackage", ""},
    {"a central directory cut short",
     [](const auto& f) {
       std::string zip = zipOf(f, package({{"screenforge/other.xml", "<o/>"}}));
       const std::size_t central = zip.find("PK\x01\x02");
       // A central header has 46 fixed bytes before the name. Keeping 30 leaves the first header
       // without its name, and the end record that would follow the directory is gone too.
       return zip.substr(0, central + 30);
     },
     "VELTRA:opc:notZipFile"},
    {"an end record pointing past the file",
     [](const auto& f) {
       std::string zip = zipOf(f, package());
       // The end record closes the file, so it is searched for from the back. Its field at 16 is
       // set to 2,147,483,632, almost 2 GiB into a file that is far smaller.
       const std::size_t end = zip.rfind("PK\x05\x06");
       setU32(zip, end + 16, 0x7FFFFFF0u);  // offset of the central directory
       return zip;
     },
     "VELTRA:opc:notZipFile"},
};

// The TEST_P below runs once per row of kCases. The TEST_F tests share this class but have no
// parameter, so they must not call GetParam().
class HostilePackage : public pstest::PacksaverTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePackage, IsRefusedAndLeftAsItWas) {
  const HostileCase& c = GetParam();
  // The package sits one folder below the test's own, so that an item escaping through "../" still
  // lands where the test looks.
  const auto inner = dir / "work";
  std::filesystem::create_directories(inner);
  const auto packageFile = inner / "app.sfapp";
  const auto data = inner / "design.vdat";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before anything reads it.
  std::ofstream(data, std::ios::binary) << c.data;
  const std::string before = c.bytes(inner);
  std::ofstream(packageFile, std::ios::binary) << before;
  // Both listings are taken once the package and the data are in place, so any later difference
  // comes from the call under test.
  const auto entries = opccheck::folderEntries(inner);
  const auto outside = opccheck::folderEntries(dir.path());
  // Read after the package has been built, so that the cost of making tens of megabytes of padding
  // is not charged to the refusal.
  const long resident = peakResidentKiB();

  const qrfl::HostError e = runError({"setScreenForgeData", packageFile.string(), data.string()});
  EXPECT_EQ(e.identifier, c.identifier) << c.name << ": " << e.message;
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary strings when they
  // differ.
  EXPECT_TRUE(opccheck::fileBytes(packageFile) == before) << "the package changed";
  EXPECT_EQ(opccheck::folderEntries(inner), entries) << "a file was left behind";
  EXPECT_EQ(opccheck::folderEntries(dir.path()), outside) << "a file was written outside the package's folder";
  // An absolute path lies outside both listed folders, so it needs a check of its own.
  EXPECT_FALSE(std::filesystem::exists("/tmp/absolute.xml"));
  EXPECT_LT(peakResidentKiB() - resident, c.memoryKiB) << "memory was spent on what the package claims";
}

// Items whose size is far beyond their data, one by its headers' claim (4 GiB, which no reader
// could hold) and one by a real deflate bomb: the package is updated without unpacking them,
// and they come through as they were.
TEST_F(HostilePackage, ZipBombsAreCarriedWithoutBeingUnpacked) {
  const auto packageFile = dir / "app.sfapp";
  const auto data = dir / "design.vdat";
  std::ofstream(data, std::ios::binary) << "new design";
  // The first item really holds 100,000 bytes and has its headers falsified below; the second is
  // 16 MiB of zeros, which deflate shrinks to a tiny fraction, with honest headers.
  std::string zip = zipOf(dir.path(), package({{"screenforge/claims.bin", std::string(100000, 'x')},
                                               {"screenforge/bomb.bin", std::string(std::size_t{16} << 20, '\0')}}));
  // Just under 0xFFFFFFFF, the value by which a ZIP header says that the real size is in a ZIP64
  // field. This one is therefore taken as an ordinary 32-bit size.
  claimSize(zip, "screenforge/claims.bin", 0xFFFFFFF0u);
  std::ofstream(packageFile, std::ios::binary) << zip;
  const auto rawBefore = rawItems(packageFile);

  run({"setScreenForgeData", packageFile.string(), data.string()});
  const auto rawAfter = rawItems(packageFile);
  for (const char* name : {"screenforge/claims.bin", "screenforge/bomb.bin"}) {
    ASSERT_TRUE(rawAfter.contains(name)) << name;
    // Equal raw entries mean the same compressed bytes, size and checksum. An item that was
    // unpacked and packed again could hold the same content and still fail here.
    EXPECT_TRUE(rawAfter.at(name) == rawBefore.at(name)) << name << " changed";
  }
  EXPECT_NE(rawAfter.at("screenforge/appModel.vdat").find("/10/"), std::string::npos)
      << "no new app-model part of 10 bytes";
}

// Packages no save could update, because of what another tool left: they are repaired, so the
// package ends with one app-model relationship and its part, and everything else as it was.
struct RepairCase {
  const char* name;
  std::vector<opccheck::Item> parts;
  // Placed before the relationship of the document part that the test adds to every case; an empty
  // string means the package has no app-model relationship at all.
  std::string relationships;
};

// No row has more than one app-model relationship, and no other relationship targets the part in
// question, so it can be dropped or replaced without loss. The test looks for the words "gone" and
// "escape" to see that a dead target has left the relationships; for rows with other targets, the
// count of app-model relationships does that work.
const RepairCase kRepairs[] = {
    {"one app-model relationship whose part is gone", {}, appModelRelationship("screenforge/gone.vdat")},
    {"one app-model relationship climbing above the root to a part that is not there",
     {},
     appModelRelationship("../../../../escape.vdat")},
    {"an app-model part that no relationship targets", {{"screenforge/appModel.vdat", "orphan"}}, ""},
    {"a dangling app-model relationship beside an orphan app-model part",
     {{"screenforge/appModel.vdat", "orphan"}},
     appModelRelationship("screenforge/gone.vdat")},
    {"an orphan app-model part with relationships of its own",
     {{"screenforge/appModel.vdat", "orphan"}, {"screenforge/_rels/appModel.vdat.rels", kEmptyRelationships}},
     ""},
    {"one app-model relationship to a name outside the part-name grammar", {}, appModelRelationship("a%2Fb.vdat")},
    {"one app-model relationship to a URI with a scheme, not marked external",
     {},
     appModelRelationship("file:///etc/passwd")},
    {"one app-model relationship to the content types as written", {}, appModelRelationship("/[Content_Types].xml")},
};

class RepairedPackage : public pstest::PacksaverTest, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(RepairedPackage, IsSavedWithOneAppModelPart) {
  const RepairCase& c = GetParam();
  const auto packageFile = dir / "app.sfapp";
  const auto data = dir / "design.vdat";
  std::ofstream(data, std::ios::binary) << "new design";
  auto parts = c.parts;
  // A bystander with a relationship of its own, there to show that the repair touches only what
  // belongs to the app model.
  parts.push_back({"screenforge/document.xml", "<document/>"});
  opccheck::writeZip(
      packageFile,
      opccheck::packageItems("<Default Extension=\"vdat\" ContentType=\"" + std::string(kContentType) + "\"/>", "",
                             c.relationships + "<Relationship Id=\"doc\" Type=\"urn:document\" "
                                               "Target=\"screenforge/document.xml\"/>",
                             parts));
  // The first save repairs the package; the second meets the repaired one and must leave it in the
  // same state, without adding another relationship or part.
  for (int run = 0; run < 2; ++run) {
    // The loop counter hides the fixture's method of the same name, hence `this->`.
    this->run({"setScreenForgeData", packageFile.string(), data.string()});
    const auto zip = opccheck::readZip(packageFile);
    EXPECT_EQ(zip.bytes.at("screenforge/appModel.vdat"), "new design");
    EXPECT_EQ(zip.bytes.at("screenforge/document.xml"), "<document/>");
    // Relationships left by the orphan would otherwise attach themselves to the new part, because
    // they are tied to it by name alone.
    EXPECT_FALSE(zip.bytes.contains("screenforge/_rels/appModel.vdat.rels"));
    const auto& rels = zip.bytes.at("_rels/.rels");
    // The first and last match coincide when the type occurs once, but also when it does not occur
    // at all; the search for the target on the next line rules out the second possibility.
    EXPECT_EQ(rels.find(kRelationshipType), rels.rfind(kRelationshipType)) << rels;
    EXPECT_NE(rels.find("Target=\"screenforge/appModel.vdat\""), std::string::npos) << rels;
    EXPECT_EQ(rels.find("gone"), std::string::npos) << rels;
    EXPECT_EQ(rels.find("escape"), std::string::npos) << rels;
    EXPECT_NE(rels.find("Target=\"screenforge/document.xml\""), std::string::npos) << rels;
    opccheck::expectValidPackage(packageFile);
  }
  EXPECT_EQ(opccheck::folderEntries(dir.path()), (std::vector<std::string>{"app.sfapp", "design.vdat"}));
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, so two rows must not differ in punctuation alone. The cast is needed because
// std::isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Table, RepairedPackage, ::testing::ValuesIn(kRepairs), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

// Also read while kKept is being initialized, so it has to stay above that table.
const std::string kRelationshipsOpen =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
// Breaks off in the middle of an attribute, so a reader cannot tell which parts it would have
// linked to.
const char* const kMalformedRelationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=";
// Used as the relationships of word/document.xml, where "../screenforge/other.vdat" resolves from
// the folder /word/ to /screenforge/other.vdat, the very part that the app-model relationship
// targets in that case.
const char* const kDoctypeRelationships =
    "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"x\" Type=\"&x;\" Target=\"../screenforge/other.vdat\"/></Relationships>";

// The app-model relationship aimed at a part the package needs for something else, as other
// tools leave it: the relationship goes, the part stays, the fresh pair is added with a warning,
// and every later save succeeds without one.
struct KeptCase {
  const char* name;
  std::vector<opccheck::Item> parts;
  std::string relationships;   // of the package, beside the app-model one
  std::string target;          // what the app-model relationship targets
  // A row that sets this to false still requires the item to be present after each save; only the
  // comparison of its bytes is skipped.
  bool unchanged = true;       // the kept item stays byte-identical (not the rewritten XML items)
  bool valid = true;           // a package the schema checks accept
  std::string overrides = {};  // Override elements of the content types
};

// Writes no TargetMode, which makes the relationship internal: the target is a part, resolved from
// the folder of the source part. The arguments are not escaped.
std::string relationshipTo(const char* id, const char* type, const char* target) {
  return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

const char* const kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

const KeptCase kKept[] = {
    {"the package's relationships", {}, "", "_rels/.rels", false},
    {"a part's relationships",
     {{"screenforge/document.xml", "<document/>"}, {"screenforge/_rels/document.xml.rels", kEmptyRelationships}},
     relationshipTo("doc", "urn:document", "screenforge/document.xml"),
     "screenforge/_rels/document.xml.rels"},
    {"the content types, encoded", {}, "", "%5BContent_Types%5D.xml", false},
    {"the main document",
     {{"word/document.xml", "<document/>"}},
     relationshipTo("doc", kOfficeDocument, "word/document.xml"),
     "word/document.xml"},
    {"the core properties",
     {{"docProps/core.xml",
       "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\"/>"}},
     kCoreRelationship,
     "docProps/core.xml",
     false,
     true,
     "<Override PartName=\"/docProps/core.xml\" "
     "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"},
    {"the styles another part links to",
     {{"word/document.xml", "<document/>"},
      {"word/styles.xml", "<styles/>"},
      {"word/_rels/document.xml.rels",
       kRelationshipsOpen +
           relationshipTo("s", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles",
                          "styles.xml") +
           "</Relationships>"}},
     relationshipTo("doc", kOfficeDocument, "word/document.xml"),
     "word/styles.xml"},
    {"custom XML another part links to",
     {{"word/document.xml", "<document/>"},
      {"customXml/item1.xml", "<item/>"},
      {"word/_rels/document.xml.rels",
       kRelationshipsOpen +
           relationshipTo("c", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml",
                          "../customXml/item1.xml") +
           "</Relationships>"}},
     relationshipTo("doc", kOfficeDocument, "word/document.xml"),
     "customXml/item1.xml"},
    {"a part a malformed relationships part may link to",
     {{"screenforge/other.vdat", "other"},
      {"word/document.xml", "<document/>"},
      {"word/_rels/document.xml.rels", kMalformedRelationships}},
     relationshipTo("doc", kOfficeDocument, "word/document.xml"),
     "screenforge/other.vdat",
     true,
     false},
    {"a part a relationships part with a document type may link to",
     {{"screenforge/other.vdat", "other"},
      {"word/document.xml", "<document/>"},
      {"word/_rels/document.xml.rels", kDoctypeRelationships}},
     relationshipTo("doc", kOfficeDocument, "word/document.xml"),
     "screenforge/other.vdat",
     true,
     false},
};

class KeptTarget : public pstest::PacksaverTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptTarget, TheAppModelRelationshipGoesThePartStaysAndEverySaveSucceeds) {
  const KeptCase& c = GetParam();
  const auto packageFile = dir / "app.sfapp";
  const auto data = dir / "design.vdat";
  std::ofstream(data, std::ios::binary) << "new design";
  auto parts = c.parts;
  // The usual app-model name is occupied as well, by a part that the app-model relationship does
  // not point to. A save thus has to let go of one part and replace the other.
  parts.insert(parts.begin(), {"screenforge/appModel.vdat", "old design"});
  opccheck::writeZip(packageFile, opccheck::packageItems(
                                      "<Default Extension=\"vdat\" ContentType=\"" + std::string(kContentType) + "\"/>",
                                      c.overrides, appModelRelationship(c.target) + c.relationships, parts));
  const auto before = opccheck::readZip(packageFile);
  // Only the encoded content-types target starts with '%', and its ZIP item has the plain name.
  // Another encoded target would need its own translation here.
  const std::string keptItem = c.target.starts_with('%') ? "[Content_Types].xml" : c.target;
  for (int save = 0; save < 3; ++save) {
    const auto r = run({"setScreenForgeData", packageFile.string(), data.string()});
    // The first save detaches the relationship and warns. From then on the relationship points at
    // the app model's own part, so the later saves have no reason to warn.
    if (save == 0) {
      ASSERT_EQ(r.warnings.size(), 1u) << c.name;
      EXPECT_EQ(r.warnings[0].identifier, "VELTRA:screenforge:packsaver:appModelTargetKept") << r.warnings[0].message;
    } else {
      // The streamed text is evaluated only when the check fails, that is when there is a warning,
      // so reading the first element is within bounds.
      EXPECT_TRUE(r.warnings.empty()) << c.name << ", save " << save + 1 << ": " << r.warnings[0].message;
    }
    const auto zip = opccheck::readZip(packageFile);
    ASSERT_TRUE(zip.bytes.contains(keptItem)) << c.name;
    if (c.unchanged) {
      EXPECT_TRUE(zip.bytes.at(keptItem) == before.bytes.at(keptItem)) << c.name;
    }
    EXPECT_EQ(zip.bytes.at("screenforge/appModel.vdat"), "new design");
    const auto& rels = zip.bytes.at("_rels/.rels");
    EXPECT_EQ(rels.find(kRelationshipType), rels.rfind(kRelationshipType)) << rels;
    EXPECT_NE(rels.find("Target=\"screenforge/appModel.vdat\""), std::string::npos) << rels;
    for (const auto& [name, bytes] : before.bytes) {
      // The names left out are the new app-model part and the XML items a save may rewrite. All
      // others must come through byte for byte, including the malformed relationships part and the
      // one with a document type.
      if (name != "screenforge/appModel.vdat" && name != "_rels/.rels" && name != "[Content_Types].xml" &&
          name != "docProps/core.xml") {
        EXPECT_TRUE(zip.bytes.contains(name) && zip.bytes.at(name) == bytes) << name << " changed or went";
      }
    }
    // Skipped for the two rows whose relationships part could not pass the schema checks even
    // before the save.
    if (c.valid) opccheck::expectValidPackage(packageFile);
  }
  EXPECT_EQ(opccheck::folderEntries(dir.path()), (std::vector<std::string>{"app.sfapp", "design.vdat"}));
}

// The name is built as for the other tables: "the content types, encoded" becomes
// "the_content_types__encoded", with one underscore each for the comma and the space.
INSTANTIATE_TEST_SUITE_P(Table, KeptTarget, ::testing::ValuesIn(kKept), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

// A workbook with `sheets` sheets of `links` hyperlinks each, the way a spreadsheet program
// writes them: each sheet's relationships part holds one external relationship per link.
std::vector<opccheck::Item> workbook(int sheets, int links, std::size_t& relationshipsBytes) {
  // `relationshipsBytes` is an output: it is reset here and then adds up the relationships parts
  // of the sheets, without the workbook's own. The package has no app-model relationship, part or
  // content type, so the first save has to add them all.
  const std::string sheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
  std::string overrides =
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  std::string workbookRels = kRelationshipsOpen;
  std::vector<opccheck::Item> parts{{"xl/workbook.xml", "<workbook/>"}};
  relationshipsBytes = 0;
  for (int s = 1; s <= sheets; ++s) {
    const std::string sheet = "sheet" + std::to_string(s) + ".xml";
    overrides += "<Override PartName=\"/xl/worksheets/" + sheet + "\" ContentType=\"" + sheetType + "\"/>";
    // The temporaries behind both c_str() calls live until the end of the statement, and
    // relationshipTo copies the text before that.
    workbookRels += relationshipTo(("rId" + std::to_string(s)).c_str(),
                                   "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet",
                                   ("worksheets/" + sheet).c_str());
    std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n" + kRelationshipsOpen;
    for (int l = 1; l <= links; ++l) {
      const std::string n = std::to_string(l);
      // The long target matters, because the sizes the test asks for depend on it: 16 MiB over
      // 65,530 links is about 256 bytes per relationship. A shorter URL could bring the total
      // below that.
      rels += "<Relationship Id=\"rId" + n +
              "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
              "Target=\"https://intranet.example.com/reports/2026/quarterly/department-" +
              std::to_string(s) + "/archive/entry-" + n + ".html?view=full-details#summary-row-" + n +
              "\" TargetMode=\"External\"/>";
    }
    rels += "</Relationships>";
    // The size has to be added before `rels` is moved into the list, since the string's content is
    // unspecified afterwards.
    relationshipsBytes += rels.size();
    parts.push_back({"xl/worksheets/" + sheet, "<worksheet/>"});
    parts.push_back({"xl/worksheets/_rels/" + sheet + ".rels", std::move(rels)});
  }
  workbookRels += "</Relationships>";
  parts.push_back({"xl/_rels/workbook.xml.rels", workbookRels});
  return opccheck::packageItems("<Default Extension=\"xml\" ContentType=\"application/xml\"/>", overrides,
                                relationshipTo("wb", kOfficeDocument, "xl/workbook.xml"), parts);
}

// Relationships parts far beyond what a parsed item may hold: only scanned, so each save
// succeeds, and they come through as they were.
TEST_F(HostilePackage, WorkbooksWithManyHyperlinksAreSavedAgainAndAgain) {
  const struct {
    int sheets, links;
    // One book has a single large relationships part, the other spreads 360,000 links over six
    // sheets for at least 70 MiB in total.
    std::size_t atLeast;  // the relationships parts together, in bytes
  } books[] = {{1, 65530, std::size_t{16} << 20}, {6, 60000, std::size_t{70} << 20}};
  const auto data = dir / "design.vdat";
  std::ofstream(data, std::ios::binary) << "new design";
  for (const auto& b : books) {
    const auto packageFile = dir / "book.xlsx";
    std::size_t bytes = 0;
    opccheck::writeZip(packageFile, workbook(b.sheets, b.links, bytes));
    // Guards the generator: if the workbook came out too small, the saves below would succeed
    // without showing anything about large relationships parts.
    EXPECT_GT(bytes, b.atLeast);
    const auto rawBefore = rawItems(packageFile);
    // Later saves find the app-model part already there, so they take the path of replacing it,
    // not adding it, and must be just as quiet.
    for (int save = 0; save < 3; ++save) {
      const auto r = run({"setScreenForgeData", packageFile.string(), data.string()});
      EXPECT_TRUE(r.warnings.empty());
    }
    const auto rawAfter = rawItems(packageFile);
    for (const auto& [name, raw] : rawBefore) {
      // The content types and the package's own relationships have to change to take in the
      // app-model part, so only the workbook's items are compared.
      if (name.starts_with("xl/")) {
        EXPECT_TRUE(rawAfter.contains(name) && rawAfter.at(name) == raw) << name;
      }
    }
    // The workbook came without an app-model part, so an entry with an unpacked size of 10, the
    // length of "new design", can only be the one the saves wrote.
    EXPECT_NE(rawAfter.at("screenforge/appModel.vdat").find("/10/"), std::string::npos);
    EXPECT_EQ(opccheck::folderEntries(dir.path()), (std::vector<std::string>{"book.xlsx", "design.vdat"}));
    // Both books use the same file name; removing it lets the next one start from a folder that
    // holds only the data file.
    std::filesystem::remove(packageFile);
  }
}

// Applies only to the TEST_P of this class, which appears as Table/HostilePackage with one test
// per row. The two TEST_F tests run once each under the plain class name.
INSTANTIATE_TEST_SUITE_P(Table, HostilePackage, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

}  // namespace
