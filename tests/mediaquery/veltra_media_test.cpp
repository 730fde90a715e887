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

// Each case is a separate run of the program, so nothing carries over from one query to the next.
// An answer comes with status 0 and a query that fails with status 1; arguments that cannot be
// used give 2, as the last test here checks.
TEST(VeltraMediaCodecs, AnswersQueriesOverTheInstalledPlugins) {
  vtest::TempDir dir;
  mediafx::writeSound(dir / "tone.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 4);  // FLAC under a WAV name
  // Plain text under an audio name. Together with the FLAC data named .wav it shows that for-read
  // goes by what the file holds, not by its extension.
  std::ofstream(dir / "notes.flac") << "text";

  // One run per entry: arguments, exit status and the whole output. No out.ogg is created, so
  // for-write answers from the name alone. After "--" a name may begin with dashes, and ".FLAC"
  // shows that the case of the extension does not matter. A folder without plugins counts as
  // missing plugins, while a converter that cannot be loaded has its own error with the loader's
  // text.
  const std::vector<std::tuple<std::string, int, std::string>> cases{
      {"soundcodecs for-read " + (dir / "tone.wav").string(), 0, "sndfile\n"},
      {"soundcodecs for-read " + (dir / "notes.flac").string(), 1,
       "no installed plugin reads " + (dir / "notes.flac").string() + "\n"},
      {"soundcodecs for-write out.ogg", 0, "sndfile\n"},
      {"soundcodecs -- for-write --odd-name.FLAC", 0, "sndfile\n"},
      {"moviecodecs for-read " + (dir / "tone.wav").string(), 1,
       "no installed plugin reads " + (dir / "tone.wav").string() + "\n"},
      {"moviecodecs all-read", 0, "avformat\n"},
      {"soundcodecs --plugins " + dir.path().string() + " readable", 1,
       "error: multimedia:audiofile:MissingPluginDependencies: No audio file plugin could be loaded: the installed "
       "plugins, "
       "or libraries they depend on, are missing.\n"},
      {"moviecodecs --converter2 " + (dir / "none.so").string() + " readable", 1,
       "error: VELTRA:plugload:cannotLoadLibrary: The library \"" + (dir / "none.so").string() +
           "\" cannot be loaded: " + (dir / "none.so").string() +
           ": cannot open shared object file: No such file or directory\n"},
  };
  for (const auto& [args, status, out] : cases) {
    const auto r = veltra(args);
    EXPECT_EQ(r.status, status) << args;
    EXPECT_EQ(r.out, out) << args;
  }
  // A location that is a file was once no plugins at all, silently: now the missing-plugins error.
  for (const char* query : {"readable", "plugins"}) {
    const auto r = veltra(std::string("moviecodecs --plugins ") + (dir / "notes.flac").string() + " " + query);
    EXPECT_EQ(r.status, 1) << query;
    EXPECT_EQ(
        r.out,
        "error: multimedia:videofile:MissingPluginDependencies: No video file plugin could be loaded: the installed "
        "plugins, or libraries they depend on, are missing.\n")
        << query;
  }
  const auto types = veltra("soundcodecs writeable");
  EXPECT_EQ(types.status, 0);
  // The line breaks on both sides make "flac" a line of its own, so a longer type name that merely
  // contains it does not pass.
  EXPECT_NE(types.out.find("\nflac\n"), std::string::npos) << types.out;
}

// Each library file of the plugin folder, with the plugin it is or why it is skipped; the usable
// plugins are used.
TEST(VeltraMediaCodecs, ListsThePluginFilesWithTheirStateAndUsesTheGoodOnes) {
  vtest::TempDir dir;
  const auto sndfile = std::filesystem::path(VELTRA_PLUGIN_DIR) / "audio/sndfile.so";
  std::filesystem::copy_file(sndfile, dir / "sndfile.so");
  std::filesystem::copy_file(sndfile, dir / "sndfile-backup.so");
  std::ofstream(dir / "notes.so") << "text";
  const auto r = veltra("soundcodecs --plugins " + dir.path().string() + " plugins");
  EXPECT_EQ(r.status, 0);
  // The files are listed in name order: '-' sorts before '.', so sndfile-backup.so comes ahead of
  // sndfile.so. The backup is still the one skipped, so coming first in the list does not decide
  // which copy is used.
  EXPECT_EQ(r.out, (dir / "notes.so").string() + "\tskipped: " + (dir / "notes.so").string() + ": file too short\n" +
                       (dir / "sndfile-backup.so").string() + "\tskipped: the plugin \"sndfile\" is " +
                       (dir / "sndfile.so").string() + "\n" + (dir / "sndfile.so").string() + "\tplugin sndfile\n");
  EXPECT_EQ(veltra("soundcodecs --plugins " + dir.path().string() + " for-write x.flac").out, "sndfile\n");

  // With both copies gone, just the unusable notes.so is left. The list is still printed ahead of
  // the error, so the user sees why the file was skipped.
  std::filesystem::remove(dir / "sndfile.so");
  std::filesystem::remove(dir / "sndfile-backup.so");
  const auto none = veltra("soundcodecs --plugins " + dir.path().string() + " plugins");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out,
            (dir / "notes.so").string() + "\tskipped: " + (dir / "notes.so").string() +
                ": file too short\nerror: multimedia:audiofile:MissingPluginDependencies: No audio file plugin could "
                "be loaded: the installed plugins, or libraries they depend on, are missing.\n");
}

TEST(VeltraMediaCodecs, HasHelpAndRefusesWhatItCannotUse) {
  for (const char* command : {"soundcodecs", "moviecodecs"}) {
    const auto help = veltra(std::string(command) + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find(std::string("usage: veltra [--module-path DIR] ") + command), std::string::npos)
        << help.out;
  }
  // Wrong usage gives status 2 and the usage text: no query, a query or option the command does
  // not have, a missing file name, a surplus word, an option without its value, an unknown option.
  for (const char* args :
       {"soundcodecs", "soundcodecs all-read", "moviecodecs for-write x.avi", "moviecodecs --filter f.so readable",
        "soundcodecs for-read", "soundcodecs readable extra", "soundcodecs --plugins", "soundcodecs -x readable"}) {
    const auto r = veltra(args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.out;
    EXPECT_NE(r.out.find("usage: veltra"), std::string::npos) << args << ": " << r.out;
  }
}

}  // namespace
