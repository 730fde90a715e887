// Fuzz target for packsaver "setScreenForgeData": the input is an existing package and a data
// file. Every call ends in success or a host error; on an error the package file is exactly
// what it was, on success it is a ZIP whose app-model part holds the data file's bytes, and in
// both cases the folder holds nothing but the two files and no descriptor or array is left.
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "package_input.hpp"
#include "support/fuzz_host.hpp"

namespace {

struct ZipCloser {
  void operator()(zip_t* z) const noexcept { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const noexcept { zip_fclose(f); }
};

// The bytes of entry `name` of the ZIP file at `path`, or nothing when there is no such entry
// or the archive does not hold together.
std::optional<std::vector<std::uint8_t>> zipEntry(const std::filesystem::path& path, const char* name) {
  int error = 0;
  const std::unique_ptr<zip_t, ZipCloser> archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) return std::nullopt;
  zip_stat_t st;
  // Item names compare ignoring ASCII case, as part names do.
  const zip_int64_t index = zip_name_locate(archive.get(), name, ZIP_FL_NOCASE);
  if (index < 0 || zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
      !(st.valid & ZIP_STAT_SIZE))
    return std::nullopt;
  const std::unique_ptr<zip_file_t, ZipFileCloser> file(
      zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes(st.size);
  if (zip_fread(file.get(), bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size())) return std::nullopt;
  return bytes;
}

bool hasEntry(const std::filesystem::path& path, const char* name) { return zipEntry(path, name).has_value(); }

// Packs `items` into a ZIP at `path`, stored or deflated; names libzip refuses are left out.
void packItems(const std::filesystem::path& path, const vfuzz::ZipItems& items, bool deflate) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) vfuzz::fail("cannot create " + path.string());
  for (const auto& [name, content] : items) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      continue;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    vfuzz::fail("cannot write " + path.string());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vfuzz::initHost({"packsaver"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vfuzz::Trailer trailer(std::span(data, size), vfuzz::PackageTrailer::size);
  const auto p = vfuzz::PackageTrailer::read(trailer);
  const auto body = trailer.body();
  const std::size_t split = std::min<std::size_t>(p.split, body.size());
  const auto packageBytes = body.first(split);
  const auto dataBytes = body.subspan(split);

  const auto folder = vfuzz::workDir() / "call";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto package = folder / "app.zip";
  const auto dataFile = folder / "design.vdat";
  if (p.packageFile() && p.packItems()) {
    packItems(package, vfuzz::readItems(packageBytes), p.deflateItems());
  } else if (p.packageFile()) {
    vfuzz::writeFile(package, packageBytes);
  }
  const auto packageBefore = vfuzz::readFile(package);
  if (p.dataFile()) vfuzz::writeFile(dataFile, dataBytes);
  const auto filesBefore = vfuzz::filesIn(folder);

  const vfuzz::Hygiene hygiene;
  vfuzz::Outcome outcome;
  {
    const hvArrayPtr command(hvCreateString("setScreenForgeData"));
    const hvArrayPtr packagePath(hvCreateString(package.string()));
    const hvArrayPtr dataPath(hvCreateString(dataFile.string()));
    outcome = vfuzz::call("packsaver", 0, {command.get(), packagePath.get(), dataPath.get()});
  }
  hygiene.check("packsaver");

  // Nothing but the two files, before and after: no temporary file left behind.
  auto filesAfter = vfuzz::filesIn(folder);
  // (libzip writes no file for an archive without items, so whether a package existed is asked of the folder.)
  if (!packageBefore && outcome.result)
    filesAfter.erase(std::remove(filesAfter.begin(), filesAfter.end(), package), filesAfter.end());
  if (filesAfter != filesBefore) {
    std::string listing;
    for (const auto& f : vfuzz::filesIn(folder)) listing += " " + f.filename().string();
    vfuzz::fail("packsaver: the folder's files changed, now:" + listing);
  }
  if (p.dataFile() && vfuzz::readFile(dataFile) != std::vector<std::uint8_t>(dataBytes.begin(), dataBytes.end()))
    vfuzz::fail("packsaver: the data file changed");

  if (outcome.error) {
    if (vfuzz::readFile(package) != packageBefore)
      vfuzz::fail("packsaver: a failed call changed the package (" + outcome.error->identifier + ": " +
                  outcome.error->message + ")");
  } else {
    const auto part = zipEntry(package, "screenforge/appModel.vdat");
    if (!part) vfuzz::fail("packsaver: the result has no readable app-model part");
    if (!p.dataFile()) vfuzz::fail("packsaver: succeeded without a data file");
    if (*part != std::vector<std::uint8_t>(dataBytes.begin(), dataBytes.end()))
      vfuzz::fail("packsaver: the app-model part differs from the data file");
    if (!hasEntry(package, "[Content_Types].xml") || !hasEntry(package, "_rels/.rels"))
      vfuzz::fail("packsaver: the result lacks its content types or package relationships");
  }
  return 0;
}
