// Writes a fuzz target's seed corpus into a folder, with the project's own fixture writers.
//   veltra-fuzz-seeds TARGET FOLDER
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

#include "seeds.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: veltra-fuzz-seeds pixload|tags|packsaver|mediaquery FOLDER\n");
    return 2;
  }
  const std::string_view target = argv[1];
  const std::filesystem::path folder = argv[2];
  try {
    std::filesystem::create_directories(folder);
    int n = -1;
    if (target == "pixload") n = vfuzz::writePixloadSeeds(folder);
    // The tag decoder starts from the same TIFF files (their trailers are more bytes to it).
    if (target == "tags") n = vfuzz::writePixloadSeeds(folder);
    if (target == "packsaver") n = vfuzz::writePackageSeeds(folder);
    if (target == "mediaquery") n = vfuzz::writeMediaSeeds(folder);
    if (n < 0) {
      std::fprintf(stderr, "veltra-fuzz-seeds: no seeds for %s\n", argv[1]);
      return 2;
    }
    std::printf("%s: %d seeds in %s\n", argv[1], n, folder.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "veltra-fuzz-seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
