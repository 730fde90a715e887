// A well-behaved test plugin that also serves as converter and filter library: it reads and
// writes ".rec" files, recognises a file by its "RECORDED" header, and logs its lifetime.
#include <cstdio>
#include <cstring>

#include "lifetime_log.hpp"
#include "mediaioplugins/plugin_abi.hpp"
#include "mediaioplugins/stage_abi.hpp"

namespace {

const char* const readExtensions[] = {"rec", ".Rec2", nullptr};
const char* const writeExtensions[] = {"rec", "rex", nullptr};

int canRead(const char* path) {
  char header[8] = {};
  FILE* file = std::fopen(path, "rb");
  if (!file) return 0;
  const bool ok =
      std::fread(header, 1, sizeof header, file) == sizeof header && std::memcmp(header, "RECORDED", 8) == 0;
  std::fclose(file);
  return ok ? 1 : 0;
}

const MediaPluginDescriptor descriptor{mediaio::kPluginAbiVersion, "recorder", readExtensions, writeExtensions,
                                       canRead};

void copy(const void* in, void* out, std::size_t n) { std::memcpy(out, in, n); }
void keep(float*, std::size_t, std::size_t) {}
const MediaConverter converter{mediaio::kStageAbiVersion, "copy", 1, 1, copy};
const MediaFilter filter{mediaio::kStageAbiVersion, "keep", keep};

}  // namespace

extern "C" [[gnu::visibility("default")]] const MediaPluginDescriptor* mediaioPluginDescriptor() { return &descriptor; }
extern "C" [[gnu::visibility("default")]] const MediaConverter* createConverter() { return &converter; }
extern "C" [[gnu::visibility("default")]] const MediaFilter* createFilter() { return &filter; }
