// What the packsaver tests share: a temporary folder, calls of the module, and package fixtures.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "host_session.hpp"
#include "opc_check.hpp"

namespace pstest {

// Every argument string becomes a host array and reaches the module through one helper. The
// failing-call helper runs that same path and returns the caught error, so a test can check its
// identifier and message. Paths are built under the test's own folder.
inline constexpr const char* kRelationshipType =
    "http://schemas.quorin.com/screenForge/app/2014/relationships/appModel";
inline constexpr const char* kContentType = "application/vnd.quorin.veltra.screenForge.appModel+vdat";

class PacksaverTest : public vtest::HostTest {
 protected:
  vtest::TempDir dir;

  static gw::CallResult run(std::initializer_list<std::string_view> texts, int outCount = 0) {
    // Owns the arrays that inputs only points to, so it has to live until the call returns.
    std::vector<hvArrayPtr> owned;
    std::vector<const hvArray*> inputs;
    for (const auto t : texts) {
      owned.push_back(vtest::text(t));
      inputs.push_back(owned.back().get());
    }
    return vtest::call("packsaver", outCount, inputs);
  }
  static qrfl::HostError runError(std::initializer_list<std::string_view> texts) {
    try {
      run(texts);
    } catch (const qrfl::HostError& e) {
      return e;
    }
    ADD_FAILURE() << "no error was raised";
    return {};
  }
  std::string path(std::string_view name) const { return (dir / name).string(); }
  std::filesystem::path writeFile(std::string_view name, const std::string& bytes) const {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
};

}  // namespace pstest
