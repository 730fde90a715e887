// Test libraries note when the dynamic loader maps and unmaps them: "load NAME" and "unload NAME"
// lines (NAME: the library's file name) appended to the file VELTRA_MEDIA_TEST_LOG names.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace lifetime_log {

static void note(const char* event) {
  const char* log = std::getenv("VELTRA_MEDIA_TEST_LOG");
  Dl_info info{};
  if (!log || !dladdr(reinterpret_cast<void*>(&note), &info) || !info.dli_fname) return;
  std::string file = info.dli_fname;
  file = file.substr(file.rfind('/') + 1);
  const std::string line = std::string(event) + " " + file + "\n";
  const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const auto written = write(fd, line.data(), line.size());
  close(fd);
}

[[gnu::constructor]] static void loaded() { note("load"); }
[[gnu::destructor]] static void unloaded() { note("unload"); }

}  // namespace lifetime_log
