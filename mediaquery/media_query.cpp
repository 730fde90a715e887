// The soundcodecs / moviecodecs module: holds one plugin manager and its loaders between calls,
// keeps the module locked while a manager exists, and answers the plugin queries. The build
// picks the audio or the video variant with MEDIAQUERY_VIDEO.
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "builds.hpp"
#include "mediaioplugins/plugin_manager.hpp"
#include "mediaioutils/gwutils.hpp"
#include "plugload/plugin_loader.hpp"
#include "veltra/module.hpp"

namespace mediaquery {
namespace {

using Build = std::conditional_t<MEDIAQUERY_VIDEO != 0, VideoBuild, AudioBuild>;
using Messages = Build::Messages;
constexpr std::size_t kLoaderCount = Build::loaderEntries.size();

// A module-wide owning slot.
template <typename T>
class Holder {
 public:
  T* get() const noexcept { return object_.get(); }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  // Takes a completely built object; the previous one is destroyed only once this one is in place.
  void install(std::unique_ptr<T> object) noexcept {
    const std::unique_ptr<T> previous = std::exchange(object_, std::move(object));
  }
  // Null first, then the object goes, so the holder never shows a half-destroyed object.
  void empty() noexcept { const std::unique_ptr<T> previous = std::exchange(object_, nullptr); }

 private:
  std::unique_ptr<T> object_;
};

struct State {
  Holder<PluginManager> pluginManager;
  std::array<Holder<PluginLoader>, kLoaderCount> loaders;  // converter 1, converter 2 (, filter)

  // At unload: the loaders from last to first, then the manager.
  ~State() {
    for (auto it = loaders.rbegin(); it != loaders.rend(); ++it) it->empty();
    pluginManager.empty();
  }
};

State state;

const Command* findCommand(std::string_view name) {
  for (const auto& c : Build::commands) {
    if (c.name.size() == name.size() && std::memcmp(c.name.data(), name.data(), name.size()) == 0) return &c;
  }
  return nullptr;
}

void destroyPluginManager() {
  // Without a manager there is no lock of ours to release, even if loaders remain.
  if (!state.pluginManager) return;
  state.pluginManager.empty();
  for (auto& loader : state.loaders) loader.empty();
  gwUnlock();
}

void initializePluginManager(const hvArray* inputs[]) {
  std::array<std::string, 1 + kLoaderCount> locations;
  for (std::size_t i = 0; i < locations.size(); ++i) locations[i] = get_string(inputs[1 + i]);
  destroyPluginManager();
  gwLock();
  bool pluginsMissing = false;
  try {
    state.pluginManager.install(std::make_unique<PluginManager>(locations[0]));
  } catch (const pluginmanager::Exception& e) {
    // Only a missing plugin set is the caller's business; any other failure leaves the module
    // without a manager and goes on to the loaders.
    pluginsMissing = e.name() != nullptr && std::string_view(e.name()) == "PluginsNotFound";
  }
  if (pluginsMissing) Messages::raiseMissingPluginDependencies();
  for (std::size_t i = 0; i < kLoaderCount; ++i) {
    state.loaders[i].install(std::make_unique<PluginLoader>(locations[1 + i], Build::loaderEntries[i]));
  }
}

// The host always gives a module at least one output slot.
void run(const Command& command, hvArray* outputs[], const hvArray* inputs[]) {
  PluginManager* manager = state.pluginManager.get();
  switch (command.action) {
    case Action::initialize:
      initializePluginManager(inputs);
      break;
    case Action::destroy:
      destroyPluginManager();
      break;
    case Action::pluginForRead:
      outputs[0] = gwutils::getPluginForRead(manager, inputs[1]);
      break;
    case Action::pluginForWrite:
      outputs[0] = gwutils::getPluginForWrite(manager, inputs[1]);
      break;
    case Action::readableFileTypes:
      outputs[0] = gwutils::getReadableFileTypes(manager);
      break;
    case Action::writeableFileTypes:
      outputs[0] = gwutils::getWriteableFileTypes(manager);
      break;
    case Action::allPluginsForRead:
      outputs[0] = gwutils::getAllPluginsForRead(manager);
      break;
  }
}

}  // namespace
}  // namespace mediaquery

extern "C" void gwFunction(int, hvArray* outputs[], int inCount, const hvArray* inputs[]) {
  using namespace mediaquery;
  // Nothing else is read, and nothing changes, unless the command and its arguments are there.
  if (inCount < 1 || !hvIsChar(inputs[0])) Messages::raiseCommandNotText();
  // The whole text, NULs included: "destroyPluginManager\0junk" is no command.
  const std::string name = get_string(inputs[0]);
  const Command* command = findCommand(name);
  if (!command) return;
  if (inCount - 1 < command->arguments) Messages::raiseNotEnoughArguments(name, command->arguments, inCount - 1);
  run(*command, outputs, inputs);
}
