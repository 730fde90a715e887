// The audio file plugin over libsndfile: the file types come from libsndfile's own list of major
// formats, and a file is readable when libsndfile opens it.
#include <sndfile.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mediaioplugins/plugin_abi.hpp"

namespace {

// An extension list the descriptor can point into: the strings, then a null-terminated view.
struct ExtensionList {
  std::vector<std::string> names;
  std::vector<const char*> view;

  void add(const char* extension) {
    if (!extension || !*extension) return;
    if (std::find(names.begin(), names.end(), extension) == names.end()) names.emplace_back(extension);
  }
  void seal() {
    view.clear();
    for (const auto& n : names) view.push_back(n.c_str());
    view.push_back(nullptr);
  }
};

int commandCount(int command) {
  int count = 0;
  sf_command(nullptr, command, &count, sizeof count);
  return count;
}

SF_FORMAT_INFO formatInfo(int command, int index) {
  SF_FORMAT_INFO info{};
  info.format = index;
  sf_command(nullptr, command, &info, sizeof info);
  return info;
}

// libsndfile writes a major format when some encoding of it passes its own format check.
bool writable(int majorFormat) {
  const int subtypes = commandCount(SFC_GET_FORMAT_SUBTYPE_COUNT);
  for (int s = 0; s < subtypes; ++s) {
    SF_INFO candidate{};
    candidate.samplerate = 44100;
    candidate.channels = 2;
    candidate.format = majorFormat | formatInfo(SFC_GET_FORMAT_SUBTYPE, s).format;
    if (sf_format_check(&candidate)) return true;
  }
  return false;
}

// Names users give these types besides the one in libsndfile's list.
const char* alias(int majorFormat) {
  switch (majorFormat & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_OGG:
      return "ogg";
    case SF_FORMAT_AIFF:
      return "aif";
    case SF_FORMAT_MPEG:
      return "mp3";
    default:
      return nullptr;
  }
}

int canRead(const char* path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (!file) return 0;
  sf_close(file);
  return 1;
}

struct Plugin {
  ExtensionList read;
  ExtensionList write;
  MediaPluginDescriptor descriptor{};

  Plugin() {
    const int majors = commandCount(SFC_GET_FORMAT_MAJOR_COUNT);
    for (int m = 0; m < majors; ++m) {
      const SF_FORMAT_INFO info = formatInfo(SFC_GET_FORMAT_MAJOR, m);
      // Headerless data cannot be recognised or read without being told its layout.
      if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) continue;
      const bool writes = writable(info.format);
      for (const char* extension : {info.extension, alias(info.format)}) {
        read.add(extension);
        if (writes) write.add(extension);
      }
    }
    read.seal();
    write.seal();
    descriptor = {mediaio::kPluginAbiVersion, "sndfile", read.view.data(), write.view.data(), canRead};
  }
};

}  // namespace

extern "C" [[gnu::visibility("default")]] const MediaPluginDescriptor* mediaioPluginDescriptor() {
  static const Plugin plugin;
  return &plugin.descriptor;
}
