// The fuzz targets' shared host session: module loading, files, leak checks, trailers.
#include "fuzz_host.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace vfuzz {

namespace {

// Removes the work folder when the process ends normally (libFuzzer's -runs and
// -max_total_time both end through exit).
struct WorkFolder {
  std::filesystem::path path;
  WorkFolder() {
    // The process id keeps fuzzers running side by side out of each other's files.
    path = std::filesystem::temp_directory_path() / ("veltra-fuzz-" + std::to_string(::getpid()));
    // An aborted process never runs the destructor, so a folder left under a reused process id is
    // cleared first.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~WorkFolder() {
    std::error_code ec;
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would terminate the process.
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

void initHost(std::initializer_list<std::string_view> modules) {
  qrfl::setWarningsShown(false);
  auto& host = gw::ModuleHost::instance();
  host.setModulePath(gw::modulePath());
  for (std::string_view name : modules) {
    try {
      host.load(name);
    } catch (const qrfl::HostError& e) {
      fail("cannot load " + std::string(name) + ": " + e.identifier + ": " + e.message);
    }
  }
}

// Returns a reference to the one flag, so a replaying driver switches it on by assignment.
bool& replaying() {
  static bool flag = false;
  return flag;
}

const std::filesystem::path& workDir() {
  // Created on the first call and destroyed at normal exit; fail() aborts, which leaves the folder
  // on disk.
  static const WorkFolder folder;
  return folder.path;
}

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Flushing brings out errors the stream's buffer would still hide. A file that could not be
  // opened also ends here, since the stream is already in a failed state.
  if (!out.flush()) fail("cannot write " + path.string());
}

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Only a file that cannot be opened gives nullopt; an empty one gives an empty vector.
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  // Directory iteration has no specified order, so sorting makes runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

std::size_t openFileDescriptors() {
  std::size_t n = 0;
  // The count includes the descriptor this iteration itself holds open. Both readings in Hygiene
  // include it, so it cancels out.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

void fail(std::string_view what) {
  std::fprintf(stderr, "fuzz target: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

Hygiene::Hygiene()
    : arrays_(hv::liveArrayCount()), descriptors_(openFileDescriptors()), invalid_(hv::invalidDestroyCount()) {}

// Call it once everything the input created has been released, as arrays still held count as
// leaked. The first difference aborts, so later ones go unreported.
void Hygiene::check(std::string_view what) const {
  const std::string name(what);
  if (const auto now = hv::liveArrayCount(); now != arrays_)
    fail(name + ": " + std::to_string(now - arrays_) + " arrays leaked");
  if (const auto now = openFileDescriptors(); now != descriptors_)
    fail(name + ": open file descriptors went from " + std::to_string(descriptors_) + " to " + std::to_string(now));
  if (hv::invalidDestroyCount() != invalid_) fail(name + ": an array was destroyed twice");
}

Outcome call(std::string_view module, int outCount, std::initializer_list<const hvArray*> inputs) {
  Outcome outcome;
  try {
    outcome.result = gw::ModuleHost::instance().call(module, outCount, std::vector<const hvArray*>(inputs));
  } catch (const qrfl::HostError& e) {
    // Only HostError is caught; any other exception passes through to the caller. Either result or
    // error is set on return, not both.
    outcome.error = e;
  }
  // For looking at what inputs do: VELTRA_FUZZ_TRACE=1 prints each call's outcome.
  static const bool trace = std::getenv("VELTRA_FUZZ_TRACE") != nullptr;
  if (trace) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(module.size()), module.data(),
                 outcome.error ? (outcome.error->identifier + ": " + outcome.error->message).c_str() : "ok");
  }
  return outcome;
}

// Splits the input at its end. With size 8 and 3 input bytes, the body is empty and the trailer is
// those 3 bytes followed by 5 zeros. The body is a view, so the input must outlive this object;
// the trailer bytes are copied.
Trailer::Trailer(std::span<const std::uint8_t> input, std::size_t size) : bytes_(size, 0) {
  const std::size_t taken = std::min(size, input.size());
  body_ = input.first(input.size() - taken);
  std::copy(input.end() - static_cast<std::ptrdiff_t>(taken), input.end(), bytes_.begin());
}

std::uint8_t Trailer::u8() { return next_ < bytes_.size() ? bytes_[next_++] : 0; }
std::uint16_t Trailer::u16() {
  // Read in its own statement because C++ does not fix the order in which the operands of | are
  // evaluated. Bytes 34 12 give 0x1234.
  const std::uint16_t low = u8();
  return static_cast<std::uint16_t>(low | (u8() << 8));
}
std::uint32_t Trailer::u32() {
  const std::uint32_t low = u16();
  // Widened before the shift: a 16-bit value promotes to int, and 0x8000 or more shifted by 16
  // would not fit.
  return low | (static_cast<std::uint32_t>(u16()) << 16);
}

TrailerWriter& TrailerWriter::u8(std::uint8_t v) {
  bytes_.push_back(v);
  return *this;
}
TrailerWriter& TrailerWriter::u16(std::uint16_t v) {
  // Low byte first, matching Trailer::u16: 0x1234 is stored as 34 12.
  return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8));
}
TrailerWriter& TrailerWriter::u32(std::uint32_t v) {
  return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
}

std::vector<std::uint8_t> TrailerWriter::after(std::span<const std::uint8_t> body, std::size_t size) const {
  std::vector<std::uint8_t> input(body.begin(), body.end());
  std::vector<std::uint8_t> trailer = bytes_;
  // Pads a short trailer with zeros but also cuts a long one. The size must equal the one given to
  // Trailer, which finds the split by counting back from the end.
  trailer.resize(size, 0);
  input.insert(input.end(), trailer.begin(), trailer.end());
  return input;
}

}  // namespace vfuzz
