// What every module test uses: calling a module through the host the way a caller does, making
// input arrays, and checking that nothing leaked (arrays, file descriptors) across a call.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "libgw/module_host.hpp"
#include "libhv/hv.hpp"
#include "libqrfl/host_error.hpp"

namespace vtest {

// Input arrays the test owns for the length of a call.
hvArrayPtr text(std::string_view utf8);
hvArrayPtr text16(std::u16string_view units);
hvArrayPtr scalar(double value);
hvArrayPtr matrix(std::size_t m, std::size_t n, std::initializer_list<double> columnMajor = {});
// A 1-by-1 struct with the given fields, in order, and a 1-by-N cell; both take the values
// (new arrays, e.g. `vtest::scalar(1).release()`; null leaves a field or cell without value).
hvArrayPtr record(std::initializer_list<std::pair<const char*, hvArray*>> fields);
hvArrayPtr cell(std::initializer_list<hvArray*> values);

// Calls `module` through the process's module host.
gw::CallResult call(std::string_view module, int outCount, std::initializer_list<const hvArray*> inputs);
gw::CallResult call(std::string_view module, int outCount, const std::vector<const hvArray*>& inputs);

// Calls `module` and returns the error it raised; fails the test when it raised none.
qrfl::HostError callError(std::string_view module, int outCount, std::initializer_list<const hvArray*> inputs);

std::string textOf(const hvArray* a);  // the UTF-8 text of a text array
std::vector<std::size_t> dimsOf(const hvArray* a);

std::size_t openFileDescriptors();

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A test fixture that fails the test when it ends with more live arrays or open file
// descriptors than it started with, or with a double free; warnings are not printed.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::size_t arraysAtStart_ = 0;
  std::size_t descriptorsAtStart_ = 0;
  std::size_t invalidAtStart_ = 0;
  bool shown_ = true;
};

}  // namespace vtest
