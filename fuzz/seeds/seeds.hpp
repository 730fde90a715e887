// The seed writers of the fuzz targets, one per target; each returns how many seeds it wrote.
#pragma once

#include <filesystem>

namespace vfuzz {

int writePixloadSeeds(const std::filesystem::path& folder);
int writePackageSeeds(const std::filesystem::path& folder);
int writeMediaSeeds(const std::filesystem::path& folder);

}  // namespace vfuzz
