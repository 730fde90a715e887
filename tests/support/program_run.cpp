// Running programs through the shell and collecting what they print.
#include "program_run.hpp"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "host_session.hpp"

namespace vtest {

ProgramRun runCommand(const std::string& command, bool separateErrors) {
  ProgramRun run;
  TempDir dir;
  const auto errFile = dir / "stderr.txt";
  // The redirection is added to the end of the text, so in `a; b` it applies to b alone.
  const std::string full = command + (separateErrors ? " 2>" + shellQuoted(errFile) : std::string(" 2>&1"));
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  while (const std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) run.out.append(buffer.data(), n);
  // Waits for the shell to end, so the error file is read only afterwards, and before `dir`
  // removes it on return.
  const int status = pclose(pipe);
  // An exit with 3 gives 3; a shell ended by a signal gives -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (separateErrors) {
    std::ifstream in(errFile);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return run;
}

ProgramRun runVeltra(const std::string& args, bool separateErrors) {
  return runCommand(shellQuoted(VELTRA_PROGRAM) + " " + args, separateErrors);
}

std::string shellQuoted(const std::filesystem::path& path) {
  std::string out = "'";
  // A single quote closes the quoting, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'.
  for (const char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace vtest
