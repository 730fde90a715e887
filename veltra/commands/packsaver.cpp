// veltra packsaver: runs packsaver's two commands from the shell.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <optional>

#include "../command.hpp"
#include "../command_line.hpp"
#include "cli_messages.hpp"
#include "libgw/module_host.hpp"
#include "libqri18n/utf.hpp"
#include "libqrsafewrite/safe_file.hpp"

namespace veltra {
namespace {

// Checks the arguments of two packsaver commands, turns them into host strings and hands them to
// the module, which does the saving. For writeCode the text comes from the command line or from
// readTextFile, which reads and checks the whole file before the module is called, so an unusable
// source file never reaches it. For setScreenForgeData only the two paths are passed on, and
// DATAFILE is not opened here.
constexpr const char* kDescription =
    "Saves the documents of a ScreenForge app through the packsaver module.\n"
    "\n"
    "  writeCode CODEFILE --text TEXT   write TEXT into CODEFILE as UTF-8\n"
    "  writeCode CODEFILE --from FILE   write the UTF-8 text of FILE into CODEFILE\n"
    "  setScreenForgeData PACKAGE DATAFILE\n"
    "                                   store the bytes of DATAFILE as the app-model part of the\n"
    "                                   package PACKAGE (a new package when there is no file)\n"
    "\n"
    "A file is replaced whole or not at all: on any error it is left as it was.";

// The most a code file read with --from may hold: far beyond any app's code, and little enough
// that reading it whole (and the host's text of it, twice its size) costs a bounded amount.
constexpr std::uint64_t kMaxCodeFileBytes = std::uint64_t{64} << 20;

// Called once S_ISREG has failed, so the last return covers whatever kind the tests above do not
// name.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// A regular file of at most kMaxCodeFileBytes, opened once (never waiting on a FIFO) and read
// through that descriptor.
std::string readTextFile(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before its type could be
  // checked. O_NOCTTY keeps a terminal named here from becoming the controlling one.
  const qrsafewrite::Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) raiseCannotReadTextFile(path);
  const int fd = file.get();
  struct stat st {};
  // Asks the descriptor and not the path, so the file checked is the file read even if the path is
  // replaced meanwhile.
  if (::fstat(fd, &st) != 0) raiseCannotReadTextFile(path);
  if (!S_ISREG(st.st_mode)) raiseTextFileNotRegular(path, kindOf(st.st_mode));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxCodeFileBytes) raiseTextFileTooLarge(path, kMaxCodeFileBytes);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before any data arrived, so it is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) raiseCannotReadTextFile(path);
    if (got == 0) break;
    // It may have grown since it was looked at.
    if (static_cast<std::uint64_t>(got) > kMaxCodeFileBytes - text.size())
      raiseTextFileTooLarge(path, kMaxCodeFileBytes);
    // The text never grows past the limit, so the subtraction in the check above cannot wrap. With
    // 10 bytes of room left, a read of 10 is accepted and one of 11 refused.
    text.append(buffer, static_cast<std::size_t>(got));
  }
  // Checked on the whole text, because a multi-byte character may be split between two reads.
  if (!qri18n::isWellFormedUtf8(text)) raiseNotUtf8Text(path);
  return text;
}

// The first text is the module's command and the rest are its arguments. `owned` keeps the arrays
// alive during the call, while `inputs` holds plain pointers to them.
void callPacksaver(const std::vector<std::string>& texts) {
  std::vector<hvArrayPtr> owned;
  std::vector<const hvArray*> inputs;
  for (const auto& t : texts) {
    owned.emplace_back(hvCreateString(t));
    inputs.push_back(owned.back().get());
  }
  gw::ModuleHost::instance().call("packsaver", 0, inputs);
}

int runPacksaver(const std::vector<std::string>& args) {
  CommandLine line;
  std::optional<std::string> text, from;
  std::vector<std::string> words;
  line.option("--text", text);
  line.option("--from", from);
  line.positionals(words);
  if (!line.parse(args)) {
    printHelp("packsaver", kDescription);
    return 0;
  }
  if (words.empty()) throw UsageError("packsaver needs a command");
  if (words[0] != "writeCode" && words[0] != "setScreenForgeData") {
    throw UsageError("unknown packsaver command " + words[0] + "; did you mean " +
                     nearest(words[0], {"writeCode", "setScreenForgeData"}) + "?");
  }
  if (words[0] == "writeCode") {
    // The two are equal when both options are given or neither is, so this demands exactly one of
    // them.
    if (words.size() != 2 || text.has_value() == from.has_value())
      throw UsageError("writeCode takes CODEFILE and either --text TEXT or --from FILE");
    callPacksaver({"writeCode", words[1], text ? *text : readTextFile(*from)});
    return 0;
  }
  // Only setScreenForgeData gets this far, as writeCode has returned above.
  if (text || from) throw UsageError("only writeCode takes --text or --from");
  if (words.size() != 3) throw UsageError("setScreenForgeData takes PACKAGE and DATAFILE");
  callPacksaver({"setScreenForgeData", words[1], words[2]});
  return 0;
}

const CommandRegistration registration{
    {"packsaver", "packsaver (writeCode CODEFILE (--text TEXT | --from FILE) | setScreenForgeData PACKAGE DATAFILE)",
     "write an app's code file or store its design data in its package", runPacksaver}};

}  // namespace
}  // namespace veltra
