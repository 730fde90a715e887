// Running a program through the shell, as a person or a script does, for tests of the veltra
// program and of outside checkers.
#pragma once

#include <filesystem>
#include <string>

namespace vtest {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when the program did not exit normally
  std::string out;  // standard output (with standard error when joined)
  std::string err;  // standard error, when kept apart
};

// Runs `command` with /bin/sh. Standard error joins standard output unless `separateErrors`.
ProgramRun runCommand(const std::string& command, bool separateErrors = false);

// Runs the built veltra program with `args` (already quoted for the shell).
ProgramRun runVeltra(const std::string& args, bool separateErrors = false);

// `path` quoted for the shell.
std::string shellQuoted(const std::filesystem::path& path);

}  // namespace vtest
