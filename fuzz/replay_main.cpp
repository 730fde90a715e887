// Runs a fuzz target over kept inputs without libFuzzer: each argument is a file, or a folder
// whose files are run in name order. The sanitizer build runs the regression folders this way.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "support/fuzz_host.hpp"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  vfuzz::replaying() = true;
  LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg = argv[i];
    if (std::filesystem::is_directory(arg)) {
      for (const auto& file : vfuzz::filesIn(arg)) {
        if (std::filesystem::is_regular_file(file) && file.filename().string().front() != '.') inputs.push_back(file);
      }
    } else {
      inputs.push_back(arg);
    }
  }
  for (const auto& input : inputs) {
    const auto bytes = vfuzz::readFile(input);
    if (!bytes) vfuzz::fail("cannot read " + input.string());
    std::printf("%s\n", input.c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(bytes->data(), bytes->size());
  }
  std::printf("%zu inputs ran cleanly\n", inputs.size());
  return 0;
}
