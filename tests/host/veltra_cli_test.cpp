// The veltra program's own commands and its exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host_session.hpp"
#include "program_run.hpp"

namespace {

// Runs veltra with `args`; standard error joined to standard output.
vtest::ProgramRun veltra(const std::string& args) { return vtest::runVeltra(args); }

TEST(VeltraProgram, ListsTheModulesOnItsModulePathWithTheirApiVersion) {
  const auto r = veltra(std::string("--module-path ") + VELTRA_TEST_MODULE_DIR + " modules");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("probe\tapi 131594 flags 134217728"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("old_api\tapi 131593"), std::string::npos) << r.out;
}

// A module file any user may change is listed with that reason and never loaded; so is a module
// of a folder any user may write in.
TEST(VeltraProgram, ListsModulesOtherUsersMayChangeAsUnusable) {
  vtest::TempDir dir;
  std::filesystem::create_directories(dir / "anyones");
  std::filesystem::create_directories(dir / "shared");
  std::filesystem::copy_file(std::string(VELTRA_TEST_MODULE_DIR) + "/probe.so", dir / "anyones/probe.so");
  std::filesystem::copy_file(std::string(VELTRA_TEST_MODULE_DIR) + "/probe.so", dir / "shared/probe.so");
  std::filesystem::permissions(dir / "anyones/probe.so", std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  std::filesystem::permissions(dir / "shared", std::filesystem::perms::all);
  for (const char* folder : {"anyones", "shared"}) {
    const auto r = veltra("--module-path " + vtest::shellQuoted(dir / folder) + " modules");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string line = "probe\t-\t" + (dir / folder / "probe.so").string() + "\t(";
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("by every user)"), std::string::npos) << r.out;
  }
}

TEST(VeltraProgram, ReportsItsVersion) {
  const auto r = veltra("version");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("module API 131594"), std::string::npos) << r.out;
}

TEST(VeltraProgram, UsageErrorsExitWithTwo) {
  for (const char* args : {"", "no-such-command", "--bogus version", "version extra"}) {
    const auto r = veltra(args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.out;
    EXPECT_NE(r.out.find("usage: veltra"), std::string::npos) << args << ": " << r.out;
  }
}

TEST(VeltraProgram, VersionIsAlsoAnOption) {
  const auto option = veltra("--version");
  EXPECT_EQ(option.status, 0);
  EXPECT_EQ(option.out, veltra("version").out);
}

// The conventions every command keeps: --name=VALUE as well as --name VALUE, "--" ending the
// options, and an unknown option or command answered with the nearest known one.
TEST(VeltraProgram, CommandsFollowTheUsualConventions) {
  const std::string modules = VELTRA_TEST_MODULE_DIR;
  struct Case {
    std::string args;
    int status;
    std::string shows;
  };
  for (const Case& c : std::vector<Case>{
           {"--module-path=" + modules + " modules", 0, "probe\tapi 131594"},
           {"--module-path " + modules + " --module-path=/nowhere modules", 0, "probe\tapi 131594"},
           {"--modul-path " + modules + " modules", 2, "unknown option --modul-path; did you mean --module-path?"},
           {"modles", 2, "unknown command modles; did you mean modules?"},
           {"pixload missing.tif --idnex 2", 2, "unknown option --idnex; did you mean --index?"},
           {"pixload missing.tif --colormap=c.npy", 2, "did you mean --colormap-out?"},
           {"pixload missing.tif --index=2 --rows=0:1:inf", 1, "unableToOpenFile: Unable to open file \"missing.tif\""},
           {"pixload --index=2 -- --missing.tif", 1, "Unable to open file \"--missing.tif\""},
           {"pixload missing.tif --index", 2, "--index needs a value"},
           {"pixload -- --help", 1, "Unable to open file \"--help\""},
           {"defer -- --dashes", 0, "\n--dashes\n"},
           {"defer --mesage hi", 2, "unknown option --mesage; did you mean --help?"},
           {"soundcodecs --plugns x readable", 2, "unknown option --plugns; did you mean --plugins?"},
           {"moviecodecs --plugins=/nowhere -- for-read --x.avi", 1, "MissingPluginDependencies"},
           {"packsaver writeCod a.vm --text=x", 2, "unknown packsaver command writeCod; did you mean writeCode?"},
           {"version --", 0, "module API"},
       }) {
    const auto r = veltra(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.out;
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << c.args << ": " << r.out;
  }
}

TEST(VeltraProgram, EveryCommandHasHelp) {
  for (const char* command : {"version", "modules"}) {
    const auto r = veltra(std::string(command) + " --help");
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_NE(r.out.find("usage: veltra [--module-path DIR] " + std::string(command)), std::string::npos) << r.out;
  }
  EXPECT_EQ(veltra("--help").status, 0);
}

// How the program ends: the posted work runs, including what it posts in turn, for a bounded
// number of rounds; results that cannot be written make it fail, whatever wrote them.
TEST(VeltraProgram, EndsOnlyOnceThePostedWorkRanAndTheResultsWereWritten) {
  const auto lines = [](const std::string& line, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += line + "\n";
    return out;
  };
  const std::string posted = "defer returned; 1 request(s) wait for the host's next idle point\n";
  const std::string full = "error: the results could not all be written to standard output\n";
  struct End {
    std::string args;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<End> cases{
      {"defer --times 3 hi", 0, posted + lines("hi", 3), ""},
      {"defer --times 100 hi", 0, posted + lines("hi", 100), ""},
      {"defer --times 101 hi", 1, posted + lines("hi", 100),
       "error: 1 posted request(s) were still queued after 100 rounds of posted work, and did not run\n"},
      {"--help > /dev/full", 1, "", full},
      {"version > /dev/full", 1, "", full},
      {std::string("--module-path ") + VELTRA_TEST_MODULE_DIR + " modules > /dev/full", 1, "", full},
      {"moviecodecs readable > /dev/full", 1, "", full},
      {"defer hi > /dev/full", 1, "", full},  // what the posted work printed is lost too
      {"version extra > /dev/full", 2, "",
       "error: version takes no arguments\nusage: veltra [--module-path DIR] version\n"},
  };
  for (const auto& c : cases) {
    // Requests that never ran keep their handle copies until the process ends: under the leak
    // checker that exit would fail the run for what the case sets out to show.
    const bool dropsWork = c.err.find("did not run") != std::string::npos;
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string saved = sanitizer ? sanitizer : "";
    if (dropsWork) setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    const auto r = vtest::runVeltra(c.args, true);
    if (dropsWork) sanitizer ? setenv("ASAN_OPTIONS", saved.c_str(), 1) : unsetenv("ASAN_OPTIONS");
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

// The demo's sample maker answers --help and refuses other options, rather than write a file of
// that name; a name that begins with "-" follows "--".
TEST(SampleTiffProgram, TakesOptionsAsOptions) {
  vtest::TempDir dir;
  const std::string program =
      vtest::shellQuoted(std::filesystem::path(VELTRA_PROGRAM).parent_path() / "veltra-sample-tiff");
  const auto in = [&](const std::string& args) {
    return vtest::runCommand("cd " + vtest::shellQuoted(dir.path()) + " && " + program + " " + args, true);
  };
  for (const char* help : {"--help", "-h", "out.tif --help"}) {
    const auto r = in(help);
    EXPECT_EQ(r.status, 0) << help << ": " << r.err;
    EXPECT_EQ(r.out.rfind("usage: veltra-sample-tiff", 0), 0u) << r.out;
  }
  for (const char* bad : {"--bogus", "--bogus out.tif", "", "a.tif b.tif"}) {
    const auto r = in(bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("usage: veltra-sample-tiff"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  const auto r = in("-- --odd.tif");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(std::filesystem::file_size(dir / "--odd.tif"), 1000u);
}

}  // namespace
