// A command's arguments parsed the same way in every command, by CLI11: options as
// `--name VALUE` or `--name=VALUE` (the last one given wins), `--` ending the options, `-h` or
// `--help` asking for help, and an unknown option answered with the nearest known one.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace veltra {

class CommandLine {
 public:
  CommandLine();

  // --name VALUE, kept as given; `value` stays empty when the option is absent.
  CLI::Option* option(const std::string& name, std::optional<std::string>& value);
  // --name VALUE, as often as given, every value kept in order.
  CLI::Option* repeated(const std::string& name, std::vector<std::string>& values);
  // --name, a switch.
  CLI::Option* flag(const std::string& name, bool& value);
  // The positional arguments, in order, into `words`.
  void positionals(std::vector<std::string>& words);
  // Everything from the first positional on is left for the caller (the program's own options
  // come before the command name).
  void stopAtFirstPositional();

  // Parses `args`; false when help was asked for. Throws UsageError for anything it cannot use.
  bool parse(const std::vector<std::string>& args);
  // What stopAtFirstPositional() left, in order.
  std::vector<std::string> rest() const;

 private:
  CLI::App app_;
  bool help_ = false;
  bool prefix_ = false;
};

// The candidate nearest to `word` by edit distance (the first of equals); empty when none.
std::string nearest(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace veltra
