// veltra defer MESSAGE: the command returns first, the handle prints at the host's idle point.
#include <gtest/gtest.h>

#include <string>

#include "program_run.hpp"

namespace {

// Runs veltra with `args`; standard error joined to standard output.
vtest::ProgramRun veltra(const std::string& args) { return vtest::runVeltra(args); }

TEST(VeltraDefer, TheHandlePrintsOnceAfterTheCommandReturned) {
  const auto r = veltra("defer 'hello, later'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "defer returned; 1 request(s) wait for the host's next idle point\nhello, later\n");
}

TEST(VeltraDefer, HasHelpAndWantsExactlyOneMessage) {
  const auto help = veltra("defer --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: veltra [--module-path DIR] defer [--times N] MESSAGE"), std::string::npos)
      << help.out;
  for (const char* args : {"defer", "defer one two", "defer --times 0 x", "defer --times 2x x", "defer x --times"}) {
    const auto r = veltra(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.out.find("usage: veltra [--module-path DIR] defer [--times N] MESSAGE"), std::string::npos) << r.out;
  }
}

}  // namespace
