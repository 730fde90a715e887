// veltra: the host program. Loads extension modules from the module path and calls them.
#include <cstdio>
#include <iostream>

#include "command.hpp"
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
  out << "usage: veltra [--module-path DIR] COMMAND [ARGS]\n\ncommands:\n";
  for (const auto& c : registry()) out << "  " << c.name << std::string(c.name.size() < 12 ? 12 - c.name.size() : 1, ' ') << c.summary << "\n";
  out << "\nRun 'veltra COMMAND --help' for a command's arguments.\n"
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
    if (e.identifier.empty()) {
      std::cerr << "error: " << e.message << "\n";
    } else {
      std::cerr << "error: " << e.identifier << ": " << e.message << "\n";
    }
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace

const std::vector<Command>& commands() { return registry(); }

CommandRegistration::CommandRegistration(Command command) { registry().push_back(std::move(command)); }

bool wantsHelp(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") return true;
  }
  return false;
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
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::filesystem::path> folders;
  std::size_t i = 0;
  while (i < args.size() && args[i].starts_with("-")) {
    if (args[i] == "--module-path" && i + 1 < args.size()) {
      folders.emplace_back(args[i + 1]);
      i += 2;
    } else if (args[i] == "--help" || args[i] == "-h") {
      printProgramHelp(std::cout);
      return 0;
    } else {
      std::cerr << "error: unknown option " << args[i] << "\n";
      printProgramHelp(std::cerr);
      return 2;
    }
  }
  if (i == args.size()) {
    printProgramHelp(std::cerr);
    return 2;
  }
  const Command* command = findCommand(args[i]);
  if (!command) {
    std::cerr << "error: unknown command " << args[i] << "\n";
    printProgramHelp(std::cerr);
    return 2;
  }
  gw::ModuleHost::instance().setModulePath(gw::modulePath(folders));
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  const int status = runCommand(*command, rest);
  // The host's idle point: requests posted during the command run now, in order.
  return runPostedWork() || status != 0 ? status : 1;
}

}  // namespace

int main(int argc, char** argv) { return veltra::flushResults(runProgram(argc, argv)); }
