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
    const auto r = vtest::runVeltra(c.args, true);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

}  // namespace
