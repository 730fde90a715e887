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

}  // namespace
