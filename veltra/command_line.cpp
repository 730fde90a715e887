// CLI11 under the commands' conventions (see command_line.hpp).
#include "command_line.hpp"

#include <algorithm>
#include <numeric>

#include "command.hpp"

namespace veltra {
namespace {

std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      diagonal = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, substitution});
    }
  }
  return row[b.size()];
}

bool looksLikeOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

}  // namespace

std::string nearest(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t bestDistance = 0;
  for (const auto& c : candidates) {
    const std::size_t d = editDistance(word, c);
    if (best.empty() || d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return best;
}

CommandLine::CommandLine() {
  app_.set_help_flag();
  app_.allow_extras();  // looked at in parse(), to name the nearest option
  app_.add_flag("-h,--help", help_);
}

CLI::Option* CommandLine::option(const std::string& name, std::optional<std::string>& value) {
  return app_
      .add_option_function<std::string>(
          name, [&value](const std::string& v) { value = v; }, "")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option* CommandLine::repeated(const std::string& name, std::vector<std::string>& values) {
  return app_.add_option(name, values)->allow_extra_args(false);
}

CLI::Option* CommandLine::flag(const std::string& name, bool& value) { return app_.add_flag(name, value); }

void CommandLine::positionals(std::vector<std::string>& words) { app_.add_option("words", words); }

void CommandLine::stopAtFirstPositional() {
  prefix_ = true;
  app_.prefix_command();
}

bool CommandLine::parse(const std::vector<std::string>& args) {
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  try {
    app_.parse(reversed);
  } catch (const CLI::ArgumentMismatch& e) {
    // The only mismatch our options can have: a value missing, or "--name=" on a switch.
    std::string what = e.what();
    const auto colon = what.find(':');
    throw UsageError(colon == std::string::npos ? what : what.substr(0, colon) + " needs a value");
  } catch (const CLI::ParseError& e) {
    throw UsageError(e.what());
  }
  if (help_) return false;
  const auto extras = app_.remaining();
  for (const auto& word : extras) {
    if (word == "--") break;  // the rest are arguments, whatever they look like
    if (!looksLikeOption(word)) {
      if (prefix_) break;  // the command name: the rest belongs to the command
      continue;
    }
    std::vector<std::string> known;
    for (const CLI::Option* o : app_.get_options()) {
      for (const auto& n : o->get_lnames()) known.push_back("--" + n);
    }
    const std::string guess = nearest(word, known);
    throw UsageError("unknown option " + word + (guess.empty() ? "" : "; did you mean " + guess + "?"));
  }
  if (!prefix_) {
    for (const auto& word : extras) {
      if (word != "--") throw UsageError("unexpected argument '" + word + "'");
    }
  }
  return true;
}

std::vector<std::string> CommandLine::rest() const {
  auto words = app_.remaining();
  if (!words.empty() && words.front() == "--") words.erase(words.begin());
  return words;
}

}  // namespace veltra
