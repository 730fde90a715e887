// veltra soundcodecs / moviecodecs: one process initializes the manager over the installed
// plugins, asks, prints and destroys; options override the locations.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <fstream>

#include "host_session.hpp"
#include "media_fixtures.hpp"

#include "program_run.hpp"

namespace {

// Runs veltra with `args`; standard error joined to standard output.
vtest::ProgramRun veltra(const std::string& args) { return vtest::runVeltra(args); }

TEST(VeltraMediaCodecs, AnswersQueriesOverTheInstalledPlugins) {
  vtest::TempDir dir;
  mediafx::writeSound(dir / "tone.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 4);  // FLAC under a WAV name
  std::ofstream(dir / "notes.flac") << "text";

  const std::vector<std::tuple<std::string, int, std::string>> cases{
      {"soundcodecs for-read " + (dir / "tone.wav").string(), 0, "sndfile\n"},
      {"soundcodecs for-read " + (dir / "notes.flac").string(), 1, "no installed plugin reads " + (dir / "notes.flac").string() + "\n"},
      {"soundcodecs for-write out.ogg", 0, "sndfile\n"},
      {"soundcodecs -- for-write --odd-name.FLAC", 0, "sndfile\n"},
      {"moviecodecs for-read " + (dir / "tone.wav").string(), 1, "no installed plugin reads " + (dir / "tone.wav").string() + "\n"},
      {"moviecodecs all-read", 0, "avformat\n"},
      {"soundcodecs --plugins " + dir.path().string() + " readable", 1,
       "error: multimedia:audiofile:MissingPluginDependencies: No audio file plugin could be loaded: the installed plugins, "
       "or libraries they depend on, are missing.\n"},
      {"moviecodecs --converter2 " + (dir / "none.so").string() + " readable", 1,
       "error: VELTRA:plugload:cannotLoadLibrary: The library \"" + (dir / "none.so").string() + "\" cannot be loaded: " +
           (dir / "none.so").string() + ": cannot open shared object file: No such file or directory\n"},
  };
  for (const auto& [args, status, out] : cases) {
    const auto r = veltra(args);
    EXPECT_EQ(r.status, status) << args;
    EXPECT_EQ(r.out, out) << args;
  }
  const auto types = veltra("soundcodecs writeable");
  EXPECT_EQ(types.status, 0);
  EXPECT_NE(types.out.find("\nflac\n"), std::string::npos) << types.out;
}

TEST(VeltraMediaCodecs, HasHelpAndRefusesWhatItCannotUse) {
  for (const char* command : {"soundcodecs", "moviecodecs"}) {
    const auto help = veltra(std::string(command) + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find(std::string("usage: veltra [--module-path DIR] ") + command), std::string::npos) << help.out;
  }
  for (const char* args : {"soundcodecs", "soundcodecs all-read", "moviecodecs for-write x.avi", "moviecodecs --filter f.so readable",
                           "soundcodecs for-read", "soundcodecs readable extra", "soundcodecs --plugins",
                           "soundcodecs -x readable"}) {
    const auto r = veltra(args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.out;
    EXPECT_NE(r.out.find("usage: veltra"), std::string::npos) << args << ": " << r.out;
  }
}

}  // namespace
