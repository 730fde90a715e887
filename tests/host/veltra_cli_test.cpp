// The veltra program's own commands and its exit codes.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
