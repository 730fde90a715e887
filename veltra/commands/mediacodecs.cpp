// veltra soundcodecs / moviecodecs QUERY: builds the module's plugin manager over the installed
// plugins, asks one question, prints the answer and destroys the manager again.
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "../command.hpp"
#include "../command_line.hpp"
#include "libgw/layout.hpp"
#include "libgw/module_host.hpp"
#include "libhv/hv.hpp"
#include "mediaioplugins/plugin_manager.hpp"

namespace veltra {
namespace {

// Answers questions about the installed media plugins for two commands that share runQuery and
// differ in the Variant they pass. runQuery checks the words against the variant's query table,
// has the module build its plugin manager, sends the query's command and prints the answer line by
// line. A ManagerGuard made before the build destroys the manager on every way out after it,
// errors included. The `plugins` query has no module command: listPluginFiles answers it from the
// folder itself, and the manager is still built so that its errors show.
struct Query {
  std::string word;     // as typed on the command line
  std::string command;  // the module's command; empty for the listing of the plugin files
  // Sets how many words the query takes, whether FILE is passed to the module, and whether an
  // empty answer counts as a failure.
  bool takesFile;
};

struct Variant {
  std::string module;
  std::string pluginDir;  // beneath the installed media plugins
  // Decides three things that must agree: whether `--filter` is accepted, whether the help shows
  // it, and whether a filter path follows the two converters in the initialize call.
  bool hasFilter;
  std::vector<Query> queries;
  std::string description;
};

// The table is a function-local static, so the references and Query pointers that runQuery and
// ManagerGuard hold into it stay valid throughout a query.
const Variant& audio() {
  static const Variant v{
      "soundcodecs",
      "audio",
      true,
      {{"for-read", "getPluginForRead", true},
       {"for-write", "getPluginForWrite", true},
       {"readable", "getReadableFileTypes", false},
       {"writeable", "getWriteableFileTypes", false},
       {"plugins", "", false}},
      "Asks the installed audio file plugins, through the soundcodecs module:\n"
      "  for-read FILE    the plugin that reads FILE (by content when it exists, else by extension)\n"
      "  for-write FILE   the plugin that writes files of FILE's extension\n"
      "  readable         the file types the plugins read, one per line\n"
      "  writeable        the file types the plugins write, one per line\n"
      "  plugins          each library of the plugin folder: the plugin it is, or why it is skipped\n"};
  return v;
}

const Variant& video() {
  static const Variant v{
      "moviecodecs",
      "video",
      false,
      {{"for-read", "getPluginForRead", true},
       {"readable", "getReadableFileTypes", false},
       {"all-read", "getAllPluginsForRead", false},
       {"plugins", "", false}},
      "Asks the installed video file plugins, through the moviecodecs module:\n"
      "  for-read FILE    the plugin that reads FILE (by content when it exists, else by extension)\n"
      "  readable         the file types the plugins read, one per line\n"
      "  all-read         the plugins that read at all, one per line\n"
      "  plugins          each library of the plugin folder: the plugin it is, or why it is skipped\n"};
  return v;
}

const std::string kOptionsHelp =
    "\nOptions (defaults: the plugins, converters and filter installed with this host):\n"
    "  --plugins DIR       the folder of media plugins the manager loads\n"
    "  --converter1 FILE   the first sample converter library\n"
    "  --converter2 FILE   the second sample converter library\n";
const std::string kFilterHelp = "  --filter FILE       the filter library\n";
const std::string kStatusHelp =
    "\nExit status 1 when no plugin reads (writes) FILE, when no plugin can be used, or on an error.\n";

// Text gives one line and a cell array one per element. Empty text gives no line at all, which is
// how runQuery learns that no plugin fits FILE.
std::vector<std::string> answerLines(const hvArray* answer) {
  std::vector<std::string> lines;
  if (hvIsChar(answer)) {
    if (const std::string t = get_string(answer); !t.empty()) lines.push_back(t);
  } else if (hvIsCell(answer)) {
    for (std::size_t i = 0; i < get_number_of_elements(answer); ++i) lines.push_back(get_string(hvGetCell(answer, i)));
  }
  return lines;
}

// One line per library file of the folder, in file-name order: "FILE<tab>plugin NAME" or
// "FILE<tab>skipped: REASON". A location that is no folder lists nothing; the module's own build
// of the manager then reports it.
void listPluginFiles(const std::string& location) {
  pluginmanager::Folder folder;
  try {
    folder = pluginmanager::loadFolder(location);
  } catch (const pluginmanager::Exception&) {
    return;
  }
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& p : folder.plugins) lines.emplace_back(p.file(), "plugin " + p.name());
  for (const auto& s : folder.skipped) lines.emplace_back(s.file, "skipped: " + s.reason);
  // Merges the two lists: pairs compare by file name first, so plugins and skipped files end up
  // interleaved by name.
  std::sort(lines.begin(), lines.end());
  for (const auto& [file, state] : lines) std::cout << file << "\t" << state << "\n";
}

// Destroys the module's manager however the query ends (without a manager it does nothing).
struct ManagerGuard {
  // A reference, so the string must outlive the guard; runQuery passes the name held in the static
  // variant.
  const std::string& module;
  // An exception leaving a destructor would end the program, so a HostError is printed here
  // instead. It does not change the exit status runQuery has already chosen.
  ~ManagerGuard() {
    try {
      const hvArrayPtr destroy(hvCreateString("destroyPluginManager"));
      gw::ModuleHost::instance().call(module, 0, std::vector<const hvArray*>{destroy.get()});
    } catch (const qrfl::HostError& e) {
      std::cerr << "error: " << (e.identifier.empty() ? "" : e.identifier + ": ") << e.message << "\n";
    }
  }
};

int runQuery(const Variant& v, const std::string& name, const std::vector<std::string>& args) {
  CommandLine line;
  std::optional<std::string> pluginsOption, converter1Option, converter2Option, filterOption;
  std::vector<std::string> words;  // after "--" a FILE may start with dashes
  line.option("--plugins", pluginsOption);
  line.option("--converter1", converter1Option);
  line.option("--converter2", converter2Option);
  // For a variant without a filter the option is never registered, so the parser answers
  // `--filter` as it does other unknown options.
  if (v.hasFilter) line.option("--filter", filterOption);
  line.positionals(words);
  if (!line.parse(args)) {
    printHelp(name, v.description + kOptionsHelp + (v.hasFilter ? kFilterHelp : "") + kStatusHelp);
    return 0;
  }
  const gw::InstalledStages stages = gw::installedStages();
  // An option given on the command line replaces the installed default entirely; the two folders
  // are not combined.
  const std::string plugins = pluginsOption.value_or(gw::mediaPluginDir() / v.pluginDir);
  const std::string converter1 = converter1Option.value_or(stages.converter1);
  const std::string converter2 = converter2Option.value_or(stages.converter2);
  const std::string filter = filterOption.value_or(stages.filter);
  if (words.empty()) throw UsageError("which query?");
  const Query* query = nullptr;
  for (const auto& q : v.queries) {
    // Points into the variant's own table, not at a copy. The words in a table must differ, since
    // a later match would replace an earlier one.
    if (q.word == words[0]) query = &q;
  }
  if (!query) {
    std::vector<std::string> known;
    for (const auto& q : v.queries) known.push_back(q.word);
    throw UsageError("unknown query " + words[0] + "; did you mean " + nearest(words[0], known) + "?");
  }
  // The query word itself counts, so `for-read FILE` is two words and `readable` is one.
  if (words.size() != (query->takesFile ? 2u : 1u)) {
    throw UsageError(query->takesFile ? query->word + " takes one FILE" : query->word + " takes no FILE");
  }

  // Done before the manager is built, so the reasons for skipped files are already printed if the
  // build then raises an error.
  if (query->command.empty()) listPluginFiles(plugins);
  auto& host = gw::ModuleHost::instance();
  std::vector<std::string> initArgs{"initializePluginManager", plugins, converter1, converter2};
  if (v.hasFilter) initArgs.push_back(filter);
  std::vector<hvArrayPtr> init;
  std::vector<const hvArray*> initInputs;
  // `init` owns the strings and `initInputs` only borrows them, so `init` must live until the call
  // returns. Growing `init` moves the owners but not the arrays, which keeps the borrowed pointers
  // valid.
  for (const auto& a : initArgs) initInputs.push_back(init.emplace_back(hvCreateString(a)).get());
  // Set first: a build that fails after the manager was made leaves one to destroy.
  const ManagerGuard guard{v.module};
  host.call(v.module, 0, initInputs);
  // The listing is already printed and the build has succeeded; returning here lets the guard
  // destroy the manager.
  if (query->command.empty()) return 0;

  const hvArrayPtr command(hvCreateString(query->command));
  const hvArrayPtr file(hvCreateString(query->takesFile ? words[1] : ""));
  std::vector<const hvArray*> inputs{command.get()};
  if (query->takesFile) inputs.push_back(file.get());
  const auto result = host.call(v.module, 1, inputs);
  const auto lines = answerLines(result.outputs.empty() ? nullptr : result.outputs[0].get());
  for (const auto& line : lines) std::cout << line << "\n";
  // For the listing queries an empty answer is a valid result with status 0. For a FILE it means
  // that no plugin fits, which scripts can see from status 1.
  if (query->takesFile && lines.empty()) {
    std::cerr << "no installed plugin " << (query->command == "getPluginForWrite" ? "writes" : "reads") << " "
              << words[1] << "\n";
    return 1;
  }
  return 0;
}

// The name given here only heads the help text; the module that is called comes from the variant.
int runSound(const std::vector<std::string>& args) { return runQuery(audio(), "soundcodecs", args); }
int runMovie(const std::vector<std::string>& args) { return runQuery(video(), "moviecodecs", args); }

// Nothing ties this usage text to the table in audio(), so a query added there must be added here
// and to the variant's description by hand.
const CommandRegistration soundRegistration{
    {"soundcodecs",
     "soundcodecs [--plugins DIR] [--converter1 FILE] [--converter2 FILE] [--filter FILE] "
     "[--] (for-read FILE | for-write FILE | readable | writeable | plugins)",
     "ask the audio file plugins which reads or writes a file, and which types they handle", runSound}};
const CommandRegistration movieRegistration{
    {"moviecodecs",
     "moviecodecs [--plugins DIR] [--converter1 FILE] [--converter2 FILE] [--] (for-read FILE | readable | all-read | "
     "plugins)",
     "ask the video file plugins which reads a file, which types they read, and which read at all", runMovie}};

}  // namespace
}  // namespace veltra
