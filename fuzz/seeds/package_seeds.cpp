// packsaver's seed corpus: packages written by packsaver itself (new, updated again, with empty
// and binary data), and variants of them edited with libzip the way other tools leave packages:
// every item stored uncompressed (so that mutations reach the XML), an extra part, a second
// app-model relationship, a relationship to a part that is gone, a missing core-properties part.
#include <zip.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "package_input.hpp"
#include "seeds.hpp"
#include "support/fuzz_host.hpp"

namespace vfuzz {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Entries = std::map<std::string, std::string>;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Stores `data` in the ZIP at `package` through packsaver itself, changing that file in place. A
// host error is rethrown as std::runtime_error with its identifier and message, so a refused seed
// stops the whole run instead of being skipped.
void setScreenForgeData(const fs::path& package, const fs::path& data) {
  const hvArrayPtr command(hvCreateString("setScreenForgeData"));
  const hvArrayPtr packagePath(hvCreateString(package.string()));
  const hvArrayPtr dataPath(hvCreateString(data.string()));
  try {
    gw::ModuleHost::instance().call("packsaver", 0,
                                    std::vector<const hvArray*>{command.get(), packagePath.get(), dataPath.get()});
  } catch (const qrfl::HostError& e) {
    throw std::runtime_error("packsaver refused a seed: " + e.identifier + ": " + e.message);
  }
}

struct ZipDiscard {
  void operator()(zip_t* z) const noexcept { zip_discard(z); }
};

// Reads each entry uncompressed into a map keyed by name: the archive's order is lost, and of two
// entries with the same name the later one wins.
Entries readEntries(const fs::path& path) {
  int error = 0;
  std::unique_ptr<zip_t, ZipDiscard> z(zip_open(path.c_str(), ZIP_RDONLY, &error));
  if (!z) throw std::runtime_error("package seeds: not a ZIP: " + path.string());
  Entries entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z.get(), 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st);
    std::string content(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, content.data(), content.size());
    zip_fclose(f);
    entries[st.name] = content;
  }
  return entries;
}

// A ZIP of `entries`, every item stored, written to `path`.
void writeEntries(const fs::path& path, const Entries& entries) {
  // ZIP_EXCL below refuses an existing file, and the variants all write to the same path, so the
  // previous package has to go first.
  fs::remove(path);
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (!z) throw std::runtime_error("package seeds: cannot write " + path.string());
  for (const auto& [name, content] : entries) {
    // libzip keeps a pointer to the content rather than a copy and reads it in zip_close, so
    // `entries` must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(z, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) zip_source_free(source);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(z) != 0) throw std::runtime_error("package seeds: cannot close " + path.string());
}

// The search resumes behind the inserted text, so `to` may contain `from`: replacing "</Types>"
// with an element followed by "</Types>" ends after one pass. `from` must not be empty, as it
// would match forever.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The package's relationship element of the app-model type, as written.
std::string appModelRelationship(const std::string& rels) {
  // The closing quote makes this match a type ending in appModel and not the target path, where
  // ".vdat" follows the word. From there the element's start is searched backwards and its "/>"
  // forwards; the + 2 below keeps those two characters.
  const std::size_t type = rels.find("appModel\"");
  if (type == std::string::npos) return {};
  const std::size_t begin = rels.rfind("<Relationship ", type);
  const std::size_t end = rels.find("/>", type);
  return rels.substr(begin, end + 2 - begin);
}

}  // namespace

int writePackageSeeds(const fs::path& folder) {
  initHost({"packsaver"});
  const fs::path scratch = folder / ".scratch";
  fs::create_directories(scratch);
  const auto package = scratch / "app.zip";
  const auto data = scratch / "design.vdat";
  int written = 0;
  // Joins the two files and appends the trailer that tells the target where to cut them. With a
  // 1000-byte package and 300 bytes of data, split is 1000: the target takes the first 1000 bytes
  // as the package and the other 300 as the data file. `flags` are PackageTrailer's bits.
  auto keep = [&](const std::string& name, const Bytes& packageBytes, const Bytes& dataBytes, std::uint8_t flags = 0) {
    Bytes body = packageBytes;
    body.insert(body.end(), dataBytes.begin(), dataBytes.end());
    PackageTrailer t;
    t.split = static_cast<std::uint32_t>(packageBytes.size());
    t.flags = flags;
    writeFile(folder / name, t.write().after(body, PackageTrailer::size));
    ++written;
  };

  // A fixed start value gives the same bytes on every run, so the corpus is reproducible.
  std::mt19937 random(11);
  Bytes binary(300);
  for (auto& b : binary) b = static_cast<std::uint8_t>(random());
  using namespace std::literals;
  const Bytes design = bytesOf("VDAT\x01\x00design of an app: two buttons and a slider\r\n"sv);

  writeFile(data, design);
  setScreenForgeData(package, data);
  const Bytes fresh = *readFile(package);
  keep("new-package", fresh, binary);
  keep("no-package-yet", {}, design, 1);
  keep("no-data-file", fresh, {}, 2);
  writeFile(data, binary);
  // The package already exists here, so this call takes the update path. `fresh` had to be read
  // before it.
  setScreenForgeData(package, data);
  const Bytes updated = *readFile(package);
  // No flag is set, so the target writes an empty data file, unlike "no-data-file", where flag 2
  // leaves the file out.
  keep("updated-twice-empty-data", updated, {});

  // The same package with every item stored, then edited.
  const Entries entries = readEntries(package);
  // Each edit works on its own copy of `entries`, so variants don't build on one another. Every
  // call keeps two seeds, one as a ZIP and one as an item list with flag 4. The list has one byte
  // for a name's length and two for a content's, so edits must stay within 255 and 65535 bytes.
  auto variant = [&](const std::string& name, const std::function<void(Entries&)>& edit) {
    Entries e = entries;
    edit(e);
    writeEntries(package, e);
    keep(name, *readFile(package), design);
    // The same items for the target to pack, as a list the mutations can change freely.
    keep(name + "-items", writeItems(ZipItems(e.begin(), e.end())), design, 4);
  };
  variant("stored", [](Entries&) {});
  variant("extra-part", [](Entries& e) {
    e["custom/notes.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><notes>keep me</notes>";
    replaceAll(e["[Content_Types].xml"], "</Types>",
               "<Override PartName=\"/custom/notes.xml\" ContentType=\"application/xml\"/></Types>");
  });
  variant("two-app-model-relationships", [](Entries& e) {
    std::string& rels = e["_rels/.rels"];
    std::string second = appModelRelationship(rels);
    const std::size_t id = second.find("Id=\"");
    // Identifiers must be unique within a relationships part, so the copy gets another: Id="rId1"
    // would become Id="xrId1". The 4 skips the characters Id=" themselves.
    if (id != std::string::npos) second.insert(id + 4, "x");
    replaceAll(rels, "</Relationships>", second + "</Relationships>");
  });
  // Only the part goes; the relationship and any content type naming it stay.
  variant("relationship-to-missing-part", [](Entries& e) { e.erase("screenforge/appModel.vdat"); });
  variant("no-core-properties", [](Entries& e) {
    for (auto it = e.begin(); it != e.end();) it = it->first.starts_with("docProps/") ? e.erase(it) : std::next(it);
  });
  variant("app-model-under-another-name", [](Entries& e) {
    e["screenforge/older.vdat"] = e["screenforge/appModel.vdat"];
    e.erase("screenforge/appModel.vdat");
    // The relationship and the content type follow the renamed part, so the package stays
    // consistent under the other name.
    replaceAll(e["_rels/.rels"], "screenforge/appModel.vdat", "screenforge/older.vdat");
    replaceAll(e["[Content_Types].xml"], "screenforge/appModel.vdat", "screenforge/older.vdat");
  });
  variant("part-relationships", [](Entries& e) {
    // A part's own relationships sit in a _rels folder beside it, and their targets resolve from
    // the part's folder, so ../custom/x.bin means the custom/x.bin added below.
    e["screenforge/_rels/appModel.vdat.rels"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "relationships\"><Relationship Id=\"r1\" Type=\"http://example.com/t\" "
        "Target=\"../custom/x.bin\"/></Relationships>";
    e["custom/x.bin"] = "\x01\x02\x03";
  });
  fs::remove_all(scratch);
  return written;
}

}  // namespace vfuzz
