// veltra: the host program. Loads extension modules from the module path and calls them.
#include <csignal>
#include <cstdio>
#include <iostream>

#include "cli_messages.hpp"
#include "command.hpp"
#include "command_line.hpp"
#include "libgw/module_host.hpp"
#include "program_end.hpp"

namespace veltra {
namespace {

std::vector<Command>& registry() {
  static std::vector<Command> list;
  return list;
}

const Command* findCommand(const std::string& name) {
  for (const auto& c : registry()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

void printProgramHelp(std::ostream& out) {
  out << "usage: veltra [--module-path DIR] [--version] COMMAND [ARGS]\n\ncommands:\n";
  for (const auto& c : registry())
    out << "  " << c.name << std::string(c.name.size() < 12 ? 12 - c.name.size() : 1, ' ') << c.summary << "\n";
  out << "\noptions:\n  --module-path DIR  look for modules in DIR first (may be given more than once)\n"
         "  --version          print the host's version, as 'veltra version' does\n"
         "  -h, --help         print this help\n"
         "\nRun 'veltra COMMAND --help' for a command's arguments. Options take their value as\n"
         "--name VALUE or --name=VALUE; -- ends the options.\n"
         "Modules are found in the --module-path folders, then VELTRA_MODULE_PATH, then the host's own.\n";
}

// Runs one top-level command; its errors become messages and exit statuses.
int runCommand(const Command& command, const std::vector<std::string>& rest) {
  try {
    return command.run(rest);
  } catch (const UsageError& e) {
    std::cerr << "error: " << e.what() << "\nusage: veltra [--module-path DIR] " << command.usage << "\n";
    return 2;
  } catch (const qrfl::HostError& e) {
    printError(std::cerr, e.identifier, e.message);
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace

const std::vector<Command>& commands() { return registry(); }

CommandRegistration::CommandRegistration(Command command) { registry().push_back(std::move(command)); }

void printError(std::ostream& out, const std::string& identifier, const std::string& message) {
  out << "error: " << (identifier.empty() ? "" : identifier + ": ") << message << "\n";
}

void printHelp(const std::string& name, const std::string& description) {
  const Command* c = findCommand(name);
  std::cout << "usage: veltra [--module-path DIR] " << (c ? c->usage : name) << "\n";
  if (!description.empty()) std::cout << "\n" << description << "\n";
}

}  // namespace veltra

namespace {

int runProgram(int argc, char** argv) {
  using namespace veltra;
  // A write past the file size limit (ulimit -f) then fails with EFBIG, reported and rolled
  // back, rather than the signal ending the program with its temporary file left.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> paths;
  bool version = false;
  CommandLine line;
  line.repeated("--module-path", paths);
  line.flag("--version", version);
  line.stopAtFirstPositional();
  std::vector<std::string> rest;
  try {
    if (!line.parse({argv + 1, argv + argc})) {
      printProgramHelp(std::cout);
      return 0;
    }
    rest = line.rest();
  } catch (const UsageError& e) {
    std::cerr << "error: " << e.what() << "\n";
    printProgramHelp(std::cerr);
    return 2;
  }
  if (version) {
    printVersion();
    return 0;
  }
  if (rest.empty()) {
    printProgramHelp(std::cerr);
    return 2;
  }
  const Command* command = findCommand(rest.front());
  if (!command) {
    std::vector<std::string> names;
    for (const auto& c : registry()) names.push_back(c.name);
    std::cerr << "error: unknown command " << rest.front() << "; did you mean " << nearest(rest.front(), names)
              << "?\n";
    printProgramHelp(std::cerr);
    return 2;
  }
  const std::vector<std::filesystem::path> folders(paths.begin(), paths.end());
  gw::ModuleHost::instance().setModulePath(gw::modulePath(folders));
  rest.erase(rest.begin());
  const int status = runCommand(*command, rest);
  // The host's idle point: requests posted during the command run now, in order.
  return runPostedWork() || status != 0 ? status : 1;
}

}  // namespace

int main(int argc, char** argv) { return veltra::flushResults(runProgram(argc, argv)); }
