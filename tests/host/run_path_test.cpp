// The run paths of everything the build links: no entry is empty or relative to the current
// folder, where the dynamic loader would otherwise look for the platform's libraries and load
// whatever library someone left in the folder a program is started from.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_session.hpp"
#include "program_run.hpp"

namespace {

namespace fs = std::filesystem;

// Executables and shared libraries of the build tree (object files and archives are not linked
// by the loader).
std::vector<fs::path> linkedFiles() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(VELTRA_BINARY_DIR, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The install test's prefix and the consumer it builds are not the build tree's.
    if (it->is_directory() && (it->path().filename() == "CMakeFiles" || it->path().filename() == "work")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || it->is_symlink()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    Elf64_Ehdr header{};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) continue;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) continue;
    if (header.e_type == ET_EXEC || header.e_type == ET_DYN) files.push_back(it->path());
  }
  return files;
}

// The entries of a file's RUNPATH and RPATH, as readelf shows them.
std::vector<std::string> runPathEntries(const fs::path& file, std::string& shown) {
  const auto r = vtest::runCommand("readelf -d " + vtest::shellQuoted(file));
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> entries;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(RUNPATH)") == std::string::npos && line.find("(RPATH)") == std::string::npos) continue;
    const auto open = line.find('['), close = line.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string value = line.substr(open + 1, close - open - 1);
    shown += value;
    std::size_t start = 0;
    for (;;) {
      const auto colon = value.find(':', start);
      entries.push_back(value.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  return entries;
}

TEST(RunPaths, NoEntryNamesTheCurrentFolder) {
  const auto files = linkedFiles();
  std::set<std::string> names;
  for (const auto& file : files) {
    names.insert(file.filename().string());
    std::string shown;
    for (const auto& entry : runPathEntries(file, shown)) {
      EXPECT_TRUE(entry.starts_with("/") || entry.starts_with("$ORIGIN"))
          << file << " has the run path [" << shown << "], with the entry \"" << entry << "\"";
    }
  }
  // The walk found what the host is made of: the program, its libraries, modules and plugins.
  for (const char* name : {"veltra", "libgw.so.0.1.0", "pixload.so", "sndfile.so", "probe.so"}) {
    EXPECT_TRUE(names.contains(name)) << name << " was not found under " << VELTRA_BINARY_DIR;
  }
}

// A library of the name of one the program needs, in the folder it is started from, is not
// loaded: the program runs as from anywhere else.
TEST(RunPaths, ALibraryInTheCurrentFolderIsNotLoaded) {
  vtest::TempDir dir;
  for (const char* name : {"libgw.so.0", "libhv.so.0", "libqrfl.so.0", "libtiff.so.6", "libstdc++.so.6"}) {
    std::ofstream(dir / name) << "not a library\n";
  }
  const auto r = vtest::runCommand("cd " + vtest::shellQuoted(dir.path()) + " && " +
                                   vtest::shellQuoted(VELTRA_PROGRAM) + " --version");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("module API 131594"), std::string::npos) << r.out;
}

}  // namespace
