// veltra defer MESSAGE: the command returns first, the handle prints at the host's idle point.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct Run {
  int status;
  std::string out;
};

// Runs veltra with `args`; standard error joined to standard output.
Run veltra(const std::string& args) {
  const std::string command = std::string(VELTRA_PROGRAM) + " " + args + " 2>&1";
  Run run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  while (const std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) run.out.append(buffer.data(), n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(VeltraDefer, TheHandlePrintsOnceAfterTheCommandReturned) {
  const auto r = veltra("defer 'hello, later'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "defer returned; 1 request(s) wait for the host's next idle point\nhello, later\n");
}

TEST(VeltraDefer, HasHelpAndWantsExactlyOneMessage) {
  const auto help = veltra("defer --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: veltra [--module-path DIR] defer MESSAGE"), std::string::npos) << help.out;
  for (const char* args : {"defer", "defer one two"}) {
    const auto r = veltra(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.out.find("usage: veltra [--module-path DIR] defer MESSAGE"), std::string::npos) << r.out;
  }
}

}  // namespace
