// What the media tests share: a scratch folder with copies of the test libraries, the log those
// libraries write their loading and unloading to, and running a scenario in a child process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host_session.hpp"

namespace mediatest {

// The built test library `name` (e.g. "recorder").
std::filesystem::path testLibrary(const std::string& name);
// The installed plugin folders and converter / filter libraries.
std::filesystem::path installed(const std::string& relative);

// Calls `module` with text arguments, as the host's file functions do.
gw::CallResult callWithTexts(const std::string& module, int outCount, const std::vector<std::string>& texts);
// "initializePluginManager" of `module` over the plugin folder `plugins` (by default the one
// installed for the module) and the installed converters (and, for soundcodecs, filter).
gw::CallResult initializeOver(const std::string& module, const std::filesystem::path& plugins = {});

// True while the dynamic loader has the library file at `path` mapped in this process.
bool isMapped(const std::filesystem::path& path);

// Runs `scenario` in a child process and expects it to finish without a failed check: for
// scenarios that leave a module locked for good, which must not reach the other tests.
void inChildProcess(const std::function<void()>& scenario);

class MediaTest : public vtest::HostTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Copies test library `library` to `relative` under the scratch folder, which it returns.
  std::filesystem::path place(const std::string& library, const std::string& relative);
  std::filesystem::path operator/(const std::string& relative) const { return dir_ / relative; }
  // The log's lines so far, and then only those written since the last call.
  std::vector<std::string> events();
  std::vector<std::string> newEvents();

 private:
  vtest::TempDir dir_;
  std::size_t seen_ = 0;
};

}  // namespace mediatest
