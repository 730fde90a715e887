// veltra packsaver: runs packsaver's two commands from the shell.
#include <fstream>
#include <iostream>

#include "../command.hpp"
#include "libgw/module_host.hpp"
#include "cli_messages.hpp"
#include "libqri18n/utf.hpp"

namespace veltra {
namespace {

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

std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) raiseCannotReadTextFile(path);
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) raiseCannotReadTextFile(path);  // a read error, such as reading a folder
  if (qri18n::toUtf8(qri18n::toUtf16(text)) != text) raiseNotUtf8Text(path);
  return text;
}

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
  if (wantsHelp(args)) {
    printHelp("packsaver", kDescription);
    return 0;
  }
  if (args.empty()) throw UsageError("packsaver needs a command");
  if (args[0] == "writeCode") {
    if (args.size() != 4) throw UsageError("writeCode takes CODEFILE and either --text TEXT or --from FILE");
    if (args[2] == "--text") {
      callPacksaver({"writeCode", args[1], args[3]});
    } else if (args[2] == "--from") {
      callPacksaver({"writeCode", args[1], readTextFile(args[3])});
    } else {
      throw UsageError("writeCode takes --text TEXT or --from FILE after CODEFILE");
    }
    return 0;
  }
  if (args[0] == "setScreenForgeData") {
    if (args.size() != 3) throw UsageError("setScreenForgeData takes PACKAGE and DATAFILE");
    callPacksaver({"setScreenForgeData", args[1], args[2]});
    return 0;
  }
  throw UsageError("unknown packsaver command " + args[0]);
}

const CommandRegistration registration{
    {"packsaver",
     "packsaver (writeCode CODEFILE (--text TEXT | --from FILE) | setScreenForgeData PACKAGE DATAFILE)",
     "write an app's code file or store its design data in its package", runPacksaver}};

}  // namespace
}  // namespace veltra
