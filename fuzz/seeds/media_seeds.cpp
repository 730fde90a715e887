// The media probe's seed corpus: sounds written by libsndfile in the formats it writes (WAV,
// AIFF, AU, CAF, W64, FLAC, Ogg Vorbis, ...) and short videos written by FFmpeg's libraries in
// several containers, each under its own extension and under a misleading one.
#include <sndfile.h>

#include <cstdio>
#include <string>

#include "media_fixtures.hpp"
#include "media_input.hpp"
#include "seeds.hpp"
#include "support/fuzz_host.hpp"

namespace vfuzz {

namespace {

// The file at `scratch` as seeds named with its own extension and with a misleading one.
int keep(const std::filesystem::path& scratch, const std::filesystem::path& folder, const std::string& name,
         std::string_view own, std::string_view other) {
  const auto bytes = readFile(scratch);
  std::filesystem::remove(scratch);
  if (!bytes) return 0;
  int n = 0;
  for (std::string_view extension : {own, other}) {
    TrailerWriter trailer;
    trailer.u8(mediaExtensionChoice(extension));
    writeFile(folder / (name + (n ? "-misnamed" : "")), trailer.after(*bytes, 1));
    ++n;
  }
  return n;
}

// Writes one seed file at `scratch` with `write`; false (and the reason on standard error) when
// this build of the libraries cannot write it.
template <typename Write>
bool made(const char* name, const std::filesystem::path& scratch, Write write) {
  try {
    write();
    return true;
  } catch (const mediafx::WriteError& e) {
    std::fprintf(stderr, "media seeds: %s skipped: %s\n", name, e.what());
    std::filesystem::remove(scratch);
    return false;
  }
}

}  // namespace

int writeMediaSeeds(const std::filesystem::path& folder) {
  int written = 0;
  struct Sound {
    const char* name;
    int format;
    std::string_view extension;
  };
  const Sound sounds[] = {
      {"wav-pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav"},
      {"wav-float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, ".wav"},
      {"wav-ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, ".wav"},
      {"wav-ima", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, ".wav"},
      {"wav-ms-adpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, ".wav"},
      {"wav-gsm", SF_FORMAT_WAV | SF_FORMAT_GSM610, ".wav"},
      {"aiff-pcm16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, ".aiff"},
      {"au-pcm16", SF_FORMAT_AU | SF_FORMAT_PCM_16, ".au"},
      {"caf-pcm16", SF_FORMAT_CAF | SF_FORMAT_PCM_16, ".caf"},
      {"caf-alac", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, ".caf"},
      {"w64-pcm16", SF_FORMAT_W64 | SF_FORMAT_PCM_16, ".w64"},
      {"rf64-pcm16", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, ".wav"},
      {"flac-pcm16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ".flac"},
      {"ogg-vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, ".ogg"},
      {"ogg-opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, ".ogg"},
      {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, ".mp3"},
      {"voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16, ""},
      {"ircam", SF_FORMAT_IRCAM | SF_FORMAT_PCM_16, ""},
      {"nist", SF_FORMAT_NIST | SF_FORMAT_PCM_16, ""},
      {"mat5", SF_FORMAT_MAT5 | SF_FORMAT_PCM_16, ""},
  };
  const auto scratch = folder / ".scratch";
  for (const Sound& s : sounds) {
    if (made(s.name, scratch, [&] { mediafx::writeSound(scratch, s.format, 800); })) {
      written += keep(scratch, folder, s.name, s.extension, ".avi");
    }
  }
  struct Video {
    const char* name;
    const char* container;
    const char* encoder;
    std::string_view extension;
  };
  const Video videos[] = {
      {"avi-mpeg4", "avi", "mpeg4", ".avi"},
      {"mp4-mpeg4", "mp4", "mpeg4", ".mp4"},
      {"mov-mjpeg", "mov", "mjpeg", ".mov"},
      {"mkv-mpeg4", "matroska", "mpeg4", ".mkv"},
      {"webm-vp8", "webm", "libvpx", ".webm"},
      {"nut-mpeg4", "nut", "mpeg4", ""},
      {"flv", "flv", "flv", ""},
      {"mpegts-mpeg2", "mpegts", "mpeg2video", ""},
      {"mpeg1", "mpeg", "mpeg1video", ""},
      {"gif", "gif", "gif", ""},
  };
  const mediafx::VideoLayout small{32, 24, 5, 10, 3};
  for (const Video& v : videos) {
    if (made(v.name, scratch, [&] { mediafx::writeVideo(scratch, v.container, v.encoder, small); })) {
      written += keep(scratch, folder, v.name, v.extension, ".wav");
    }
  }
  return written;
}

}  // namespace vfuzz
