// The host program's commands: each lives in commands/ and registers itself here.
#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltra {

// A command's arguments (after the command name) in, an exit status out.
using CommandFunction = std::function<int(const std::vector<std::string>& args)>;

struct Command {
  std::string name;
  std::string usage;    // the line after "usage: veltra [--module-path DIR] "
  std::string summary;  // one line for `veltra --help`
  CommandFunction run;
};

// Thrown by a command for arguments it cannot use: the program prints the message and the
// command's usage line, and exits with status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const std::vector<Command>& commands();

// A static CommandRegistration in a command's source file adds it to the program.
struct CommandRegistration {
  explicit CommandRegistration(Command command);
};

// Prints "error: IDENTIFIER: MESSAGE" (just the message when there is no identifier) to `out`.
void printError(std::ostream& out, const std::string& identifier, const std::string& message);

// Prints the host's version and the module API it loads, for `veltra version` and `veltra --version`.
void printVersion();

// Prints "usage: ..." for `name` and, when given, a description below it, to standard output.
void printHelp(const std::string& name, const std::string& description);

}  // namespace veltra
