// The media tests' scratch folders, lifetime log and child processes.
#include "media_fixture.hpp"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace mediatest {

std::filesystem::path testLibrary(const std::string& name) {
  return std::filesystem::path(MEDIA_TEST_LIB_DIR) / (name + ".so");
}

std::filesystem::path installed(const std::string& relative) {
  return std::filesystem::path(VELTRA_PLUGIN_DIR) / relative;
}

gw::CallResult callWithTexts(const std::string& module, int outCount, const std::vector<std::string>& texts) {
  // Owns the text arrays until the call returns, since inputs holds only raw pointers to them.
  std::vector<hvArrayPtr> owned;
  std::vector<const hvArray*> inputs;
  for (const auto& t : texts) inputs.push_back(owned.emplace_back(vtest::text(t)).get());
  return vtest::call(module, outCount, inputs);
}

gw::CallResult initializeOver(const std::string& module, const std::filesystem::path& plugins) {
  const bool audio = module == "soundcodecs";
  // The order is fixed: command, plugin folder, two converters, then the filter for soundcodecs,
  // so that module gets five texts and the other four.
  std::vector<std::string> init{
      "initializePluginManager", (plugins.empty() ? installed(audio ? "audio" : "video") : plugins).string(),
      installed("stages/int16tofloat.so").string(), installed("stages/floattoint16.so").string()};
  if (audio) init.push_back(installed("stages/dcblock.so").string());
  return callWithTexts(module, 0, init);
}

bool isMapped(const std::filesystem::path& path) {
  // RTLD_NOLOAD never maps the file, but a handle it returns counts as one more reference, which
  // dlclose must give back or the library would stay loaded.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

void inChildProcess(const std::function<void()>& scenario) {
  // Text still buffered at the fork would be printed by both processes.
  std::cout.flush();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    scenario();
    std::cout.flush();
    // Leaves without running TearDown, destructors or exit handlers, which belong to the parent.
    // HasFailure also sees failures recorded before the fork.
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal, such as a scenario's alarm, fails WIFEXITED and so counts as a
  // failure.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the scenario failed in its child process (see above)";
}

void MediaTest::SetUp() {
  HostTest::SetUp();
  setenv("VELTRA_MEDIA_TEST_LOG", (dir_ / "events.log").c_str(), 1);
}

void MediaTest::TearDown() {
  // Libraries unloaded from here on find no log name and write nothing.
  unsetenv("VELTRA_MEDIA_TEST_LOG");
  HostTest::TearDown();
}

std::filesystem::path MediaTest::place(const std::string& library, const std::string& relative) {
  const auto target = dir_ / relative;
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(testLibrary(library), target, std::filesystem::copy_options::overwrite_existing);
  return target;
}

std::vector<std::string> MediaTest::events() {
  std::vector<std::string> lines;
  // Before any library has logged, the file is missing and the result is empty.
  std::ifstream in(dir_ / "events.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> MediaTest::newEvents() {
  auto all = events();
  // With seen_ at 2 and five lines logged, this returns the last three; events() alone leaves
  // seen_ unchanged.
  std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
  seen_ = all.size();
  return fresh;
}

}  // namespace mediatest
