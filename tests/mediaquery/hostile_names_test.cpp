// What a caller hands the media modules to ask about: command names and file names that hold a
// NUL, a file name with an unpaired surrogate, playlists and lists that name other files (themselves, a FIFO, a real
// video), and types of the other build. Through the installed plugins each gets its intended answer or a clear error,
// promptly, and without leaving a file open or an array behind.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "media_fixture.hpp"
#include "media_fixtures.hpp"

namespace {

namespace fs = std::filesystem;

// A name with a NUL and more after it, as a caller's text may hold.
std::u16string withNul(const fs::path& path, std::u16string_view after) {
  std::u16string name = path.u16string();
  name += u'\0';
  name += after;
  return name;
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct HostileName {
  const char* what;
  const char* module;
  const char* command;
  std::u16string (*make)(const fs::path& dir);  // writes what the case needs, returns the name given
  const char* answer;                           // the plugin named, when no error is expected
  const char* error = nullptr;                  // the identifier expected instead
};

const HostileName kNames[] = {
    {"a video's name, a NUL and another extension", "moviecodecs", "getPluginForRead",
     [](const fs::path& d) { return withNul(d / "v.mp4", u".xyz"); }, "", "VELTRA:mediaioutils:fileNameNotExact"},
    {"a sound's name, a NUL and another extension", "soundcodecs", "getPluginForRead",
     [](const fs::path& d) { return withNul(d / "tone.wav", u".txt"); }, "", "VELTRA:mediaioutils:fileNameNotExact"},
    {"a name to write, a NUL and another extension", "soundcodecs", "getPluginForWrite",
     [](const fs::path& d) { return withNul(d / "out.wav", u".xyz"); }, "", "VELTRA:mediaioutils:fileNameNotExact"},
    {"a name ending in a NUL", "moviecodecs", "getPluginForRead",
     [](const fs::path& d) { return withNul(d / "v.mp4", u""); }, "", "VELTRA:mediaioutils:fileNameNotExact"},
    {"a name with an unpaired surrogate", "soundcodecs", "getPluginForRead",
     [](const fs::path& d) { return (d / "tone").u16string() + u'\xD800' + u".wav"; }, "",
     "VELTRA:mediaioutils:fileNameNotExact"},
    {"an HLS playlist that lists itself", "moviecodecs", "getPluginForRead",
     [](const fs::path& d) {
       writeText(d / "self.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nself.m3u8\n");
       return (d / "self.m3u8").u16string();
     },
     ""},
    {"an HLS playlist naming a FIFO", "moviecodecs", "getPluginForRead",
     [](const fs::path& d) {
       writeText(d / "fifo.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfifo\n");
       return (d / "fifo.m3u8").u16string();
     },
     ""},
    {"a concatenation list naming a FIFO", "moviecodecs", "getPluginForRead",
     [](const fs::path& d) {
       writeText(d / "fifo.ffconcat", "ffconcat version 1.0\nfile 'fifo'\n");
       return (d / "fifo.ffconcat").u16string();
     },
     ""},
    {"a concatenation list naming a real video", "moviecodecs", "getPluginForRead",
     [](const fs::path& d) {
       writeText(d / "video.ffconcat", "ffconcat version 1.0\nfile 'v.mp4'\n");
       return (d / "video.ffconcat").u16string();
     },
     ""},
    {"an HLS playlist naming a real video", "moviecodecs", "getPluginForRead",
     [](const fs::path& d) {
       writeText(d / "video.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nv.mp4\n#EXT-X-ENDLIST\n");
       return (d / "video.m3u8").u16string();
     },
     ""},
    {"the real video itself", "moviecodecs", "getPluginForRead",
     [](const fs::path& d) { return (d / "v.mp4").u16string(); }, "avformat"},
    {"a real FLAC file, to the video build", "moviecodecs", "getPluginForRead",
     [](const fs::path& d) { return (d / "tone.flac").u16string(); }, ""},
    {"a real FLAC file, to the audio build", "soundcodecs", "getPluginForRead",
     [](const fs::path& d) { return (d / "tone.flac").u16string(); }, "sndfile"},
    {"a missing MP3, to the video build", "moviecodecs", "getPluginForRead",
     [](const fs::path& d) { return (d / "x.mp3").u16string(); }, ""},
    {"a missing MP3, to the audio build", "soundcodecs", "getPluginForRead",
     [](const fs::path& d) { return (d / "x.mp3").u16string(); }, "sndfile"},
    {"a missing text file", "moviecodecs", "getPluginForRead",
     [](const fs::path& d) { return (d / "x.txt").u16string(); }, ""},
    {"a missing NFO file", "moviecodecs", "getPluginForRead",
     [](const fs::path& d) { return (d / "x.nfo").u16string(); }, ""},
    {"a missing playlist", "moviecodecs", "getPluginForRead",
     [](const fs::path& d) { return (d / "x.m3u8").u16string(); }, ""},
};

void PrintTo(const HostileName& c, std::ostream* out) { *out << c.what; }

class HostileNames : public mediatest::MediaTest, public ::testing::WithParamInterface<HostileName> {};

TEST_P(HostileNames, GetTheirAnswerPromptlyAndLeaveNothingOpen) {
  const HostileName& c = GetParam();
  const fs::path dir = *this / "files";
  fs::create_directories(dir);
  mediafx::writeVideo(dir / "v.mp4", "mp4", "mpeg4");
  mediafx::writeSound(dir / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  mediafx::writeSound(dir / "tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::u16string name = c.make(dir);

  // A probe that waits on a FIFO would hang the suite: a child, ended by an alarm if it hangs.
  mediatest::inChildProcess([&] {
    alarm(120);
    mediatest::initializeOver(c.module);
    const std::size_t descriptors = vtest::openFileDescriptors();
    const std::size_t arrays = hv::liveArrayCount();
    {
      const auto command = vtest::text(c.command);
      const auto file = vtest::text16(name);
      if (c.error) {
        EXPECT_EQ(vtest::callError(c.module, 1, {command.get(), file.get()}).identifier, c.error);
      } else {
        const auto answer = vtest::call(c.module, 1, {command.get(), file.get()});
        EXPECT_EQ(vtest::textOf(answer.outputs.at(0).get()), c.answer);
      }
    }
    EXPECT_EQ(vtest::openFileDescriptors(), descriptors);
    EXPECT_EQ(hv::liveArrayCount(), arrays);
    const auto destroy = vtest::text("destroyPluginManager");
    vtest::call(c.module, 0, {destroy.get()});
    alarm(0);
  });
}

INSTANTIATE_TEST_SUITE_P(Table, HostileNames, ::testing::ValuesIn(kNames), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

// A command name is its whole text: one with a NUL and more after it is no command, whatever
// comes before the NUL.
using mediatest::MediaTest;

// What this process has read from files so far (the kernel's count, /proc/self/io).
std::uint64_t bytesRead() {
  std::ifstream in("/proc/self/io");
  for (std::string key; in >> key;) {
    std::uint64_t value = 0;
    in >> value;
    if (key == "rchar:") return value;
  }
  return 0;
}

// A transport stream's first packets and then 64 MiB without a sync byte: the demuxer looks for
// the next packet to the end of whatever it is given, and is given 32 MiB.
TEST_F(MediaTest, AProbeReadsABoundedPartOfItsFile) {
  const auto file = *this / "zeros.ts";
  {
    std::ofstream out(file, std::ios::binary);
    std::string packet(188, '\xff');
    packet.replace(0, 4, "\x47\x1f\xff\x10");
    for (int i = 0; i < 20; ++i) out << packet;
    const std::string zeros(1 << 20, '\0');
    for (int i = 0; i < 64; ++i) out << zeros;
  }
  mediatest::initializeOver("moviecodecs");
  const auto command = vtest::text("getPluginForRead");
  const auto name = vtest::text(file.string());
  const std::uint64_t before = bytesRead();
  const auto answer = vtest::call("moviecodecs", 1, {command.get(), name.get()});
  const std::uint64_t read = bytesRead() - before;
  EXPECT_EQ(vtest::textOf(answer.outputs.at(0).get()), "");
  EXPECT_LE(read, std::uint64_t{33} << 20) << read << " bytes read";
  EXPECT_GE(read, std::uint64_t{32} << 20) << read << " bytes read: the file no longer tests the bound";
  const auto destroy = vtest::text("destroyPluginManager");
  vtest::call("moviecodecs", 0, {destroy.get()});
}

TEST_F(MediaTest, CommandNamesHoldingANulMatchNoCommand) {
  for (const char* module : {"soundcodecs", "moviecodecs"}) {
    mediatest::initializeOver(module);
    ASSERT_EQ(gw::ModuleHost::instance().lockCount(module), 1);
    const std::u16string nul(1, u'\0');
    for (const std::u16string& word : {u"destroyPluginManager" + nul + u"junk", u"destroyPluginManager" + nul,
                                       u"getReadableFileTypes" + nul, nul + u"destroyPluginManager"}) {
      const auto command = vtest::text16(word);
      const auto result = vtest::call(module, 1, {command.get()});
      EXPECT_EQ(result.outputs.at(0), nullptr) << module;
      EXPECT_EQ(gw::ModuleHost::instance().lockCount(module), 1) << module << ": the manager was destroyed";
    }
    const auto destroy = vtest::text("destroyPluginManager");
    vtest::call(module, 0, {destroy.get()});
    EXPECT_EQ(gw::ModuleHost::instance().lockCount(module), 0);
  }
}

}  // namespace
