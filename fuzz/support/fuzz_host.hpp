// What every fuzz target shares: calling a module through the host the way a caller does, a
// private folder for the files an input becomes, and the check that an input left nothing
// behind (arrays, file descriptors, double frees).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libgw/module_host.hpp"
#include "libhv/hv.hpp"
#include "libqrfl/host_error.hpp"

namespace vfuzz {

// Loads `modules` once, before the first input, with warnings silenced. Modules stay loaded
// for the life of the process: their coverage counters must not be unmapped under libFuzzer.
void initHost(std::initializer_list<std::string_view> modules);

// True when kept inputs are replayed without libFuzzer: every input then runs in full, even
// one a target would leave out of a search as too slow.
bool& replaying();

// A folder of this process's own, removed at exit.
const std::filesystem::path& workDir();

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path);
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder);  // sorted

std::size_t openFileDescriptors();

// Prints what went wrong and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void fail(std::string_view what);

// The host's counts when an input starts; check() fails the input when they moved.
class Hygiene {
 public:
  Hygiene();
  void check(std::string_view what) const;

 private:
  std::size_t arrays_;
  std::size_t descriptors_;
  std::size_t invalid_;
};

// Calls `module` as a caller does. A host error is the normal answer to bad input: it comes
// back as the error, anything else the module lets escape is a finding.
struct Outcome {
  std::optional<gw::CallResult> result;
  std::optional<qrfl::HostError> error;
};
Outcome call(std::string_view module, int outCount, std::initializer_list<const hvArray*> inputs);

// Reads little-endian values from the end of an input: the parameters of a request, leaving the
// front of the input as the file it describes. An input too short for them reads zeros.
class Trailer {
 public:
  Trailer(std::span<const std::uint8_t> input, std::size_t size);
  std::span<const std::uint8_t> body() const { return body_; }
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();

 private:
  std::span<const std::uint8_t> body_;
  std::vector<std::uint8_t> bytes_;
  std::size_t next_ = 0;
};

// Builds the trailer Trailer reads: what a seed appends to a file.
class TrailerWriter {
 public:
  TrailerWriter& u8(std::uint8_t v);
  TrailerWriter& u16(std::uint16_t v);
  TrailerWriter& u32(std::uint32_t v);
  // The file followed by the trailer, padded to `size` bytes.
  std::vector<std::uint8_t> after(std::span<const std::uint8_t> body, std::size_t size) const;

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace vfuzz
