// The installed plugins answering about real files: WAV, FLAC and Ogg files written by
// libsndfile and a short video written by FFmpeg's libraries, each found by its content even
// under another type's extension, through veltra's two modules.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>
#include <memory>

#include "media_fixture.hpp"
#include "media_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class RealFiles : public mediatest::MediaTest {
 protected:
  static void SetUpTestSuite() {
    files_ = std::make_unique<vtest::TempDir>();
    mediafx::writeSound(*files_ / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    mediafx::writeSound(*files_ / "tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    mediafx::writeSound(*files_ / "tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    mediafx::writeVideo(*files_ / "clip.avi", "avi", "mpeg4");
    // A program stream has no header listing its streams: they show up as packets are read.
    mediafx::writeVideo(*files_ / "clip.mpg", "mpeg", "mpeg1video");
    // The same contents under extensions that say something else.
    for (const auto& [from, to] : {std::pair{"tone.wav", "wav_as.flac"},
                                   {"tone.flac", "flac_as.ogg"},
                                   {"tone.ogg", "ogg_as.wav"},
                                   {"clip.avi", "avi_as.wav"},
                                   {"clip.avi", "avi_as.txt"},
                                   {"clip.mpg", "mpg_as.ogg"}}) {
      fs::copy_file(*files_ / from, *files_ / to);
    }
    std::ofstream(*files_ / "notes.wav") << "plain text, not a sound\n";
  }
  static void TearDownTestSuite() { files_.reset(); }

  static std::string file(const std::string& name) { return (*files_ / name).string(); }

  // Runs one query between initializing and destroying `module`'s manager over the installed plugins.
  hvArrayPtr ask(const std::string& module, const std::string& command, const std::string& argument = {}) {
    mediatest::initializeOver(module);
    const auto name = vtest::text(command);
    const auto arg = vtest::text(argument);
    auto result = vtest::call(module, 1, {name.get(), arg.get()});
    const auto destroy = vtest::text("destroyPluginManager");
    vtest::call(module, 0, {destroy.get()});
    EXPECT_EQ(gw::ModuleHost::instance().lockCount(module), 0);
    return std::move(result.outputs.at(0));
  }
  std::string reader(const std::string& module, const std::string& name) {
    return vtest::textOf(ask(module, "getPluginForRead", name).get());
  }
  Strings list(const std::string& module, const std::string& command) {
    const auto cell = ask(module, command);
    Strings out;
    for (std::size_t i = 0; i < get_number_of_elements(cell.get()); ++i)
      out.push_back(vtest::textOf(hvGetCell(cell.get(), i)));
    return out;
  }

  static std::unique_ptr<vtest::TempDir> files_;
};

std::unique_ptr<vtest::TempDir> RealFiles::files_;

TEST_F(RealFiles, EachFileIsFoundByItsContent) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      // file, the audio build's answer, the video build's answer
      {"tone.wav", "sndfile", ""},    {"tone.flac", "sndfile", ""},   {"tone.ogg", "sndfile", ""},
      {"wav_as.flac", "sndfile", ""}, {"flac_as.ogg", "sndfile", ""}, {"ogg_as.wav", "sndfile", ""},
      {"clip.avi", "", "avformat"},   {"avi_as.wav", "", "avformat"}, {"avi_as.txt", "", "avformat"},
      {"clip.mpg", "", "avformat"},   {"mpg_as.ogg", "", "avformat"}, {"notes.wav", "", ""},
  };
  for (const auto& [name, sound, movie] : cases) {
    EXPECT_EQ(reader("soundcodecs", file(name)), sound) << name;
    EXPECT_EQ(reader("moviecodecs", file(name)), movie) << name;
  }
}

TEST_F(RealFiles, FilesNotYetWrittenAreJudgedByTheirExtension) {
  EXPECT_EQ(reader("soundcodecs", file("future.FLAC")), "sndfile");
  EXPECT_EQ(reader("soundcodecs", file("future.ogg")), "sndfile");
  EXPECT_EQ(reader("soundcodecs", file("future.avi")), "");
  EXPECT_EQ(reader("moviecodecs", file("future.mkv")), "avformat");
  EXPECT_EQ(vtest::textOf(ask("soundcodecs", "getPluginForWrite", file("out.wav")).get()), "sndfile");
  EXPECT_EQ(vtest::textOf(ask("soundcodecs", "getPluginForWrite", file("out.avi")).get()), "");
}

TEST_F(RealFiles, FileTypeListsAreSortedAndUniqueAndHoldTheCommonTypes) {
  const auto contains = [](const Strings& list, const Strings& wanted) {
    for (const auto& w : wanted) EXPECT_NE(std::find(list.begin(), list.end(), w), list.end()) << w;
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
  };
  contains(list("soundcodecs", "getReadableFileTypes"), {"wav", "flac", "ogg", "aiff"});
  contains(list("soundcodecs", "getWriteableFileTypes"), {"wav", "flac", "ogg"});
  contains(list("moviecodecs", "getReadableFileTypes"), {"avi", "mkv", "mp4", "mov"});
  EXPECT_EQ(list("moviecodecs", "getAllPluginsForRead"), Strings{"avformat"});
}

// The video build reads containers of video only, and its answer for a file not yet written
// agrees with that list: every type listed is answered by avformat, and no other.
TEST_F(RealFiles, TheVideoBuildListsContainersOfVideoAndAnswersByThatList) {
  const Strings readable = list("moviecodecs", "getReadableFileTypes");
  for (const char* audioOrText :
       {"flac", "mp3", "wav", "m4a", "mka", "oga", "opus", "txt", "nfo", "srt", "m3u8", "ffconcat"}) {
    EXPECT_EQ(std::find(readable.begin(), readable.end(), audioOrText), readable.end()) << audioOrText;
    EXPECT_EQ(reader("moviecodecs", file(std::string("future.") + audioOrText)), "") << audioOrText;
  }
  for (const auto& type : readable) EXPECT_EQ(reader("moviecodecs", file("future." + type)), "avformat") << type;
}

}  // namespace
