// packsaver's entry point: matches the command name exactly and runs its handler.
#include <array>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "messages.hpp"
#include "plain_exception.hpp"
#include "veltra/module.hpp"

namespace packsaver {
namespace {

using Handler = void (*)(int, hvArray*[], int, const hvArray*[]);

struct Command {
  std::u16string_view name;
  Handler handler;
};

// Matched in this order.
constexpr std::array<Command, 2> kCommands{{
    {u"writeCode", writeCodeCommand},
    {u"setScreenForgeData", setScreenForgeDataCommand},
}};

// Equal length and equal code units: no case folding, trimming or prefixes.
bool matches(const std::u16string& name, std::u16string_view command) {
  if (name.size() != command.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != command[i]) return false;
  }
  return true;
}

// A known command reads its second and third inputs as text; refuse before either is used.
void requireTextInputs(const std::u16string& command, int inCount, const hvArray* inputs[]) {
  if (inCount < 3) raiseTooFewInputs(command, inCount);
  for (int i = 1; i < 3; ++i) {
    if (!inputs[i] || !hvIsChar(inputs[i])) raiseInputNotText(command, i + 1);
  }
}

void dispatch(int outCount, hvArray* outputs[], int inCount, const hvArray* inputs[]) {
  if (inCount < 1 || !inputs[0]) raiseNoCommand();
  if (!hvIsChar(inputs[0])) raiseCommandNotText();
  const std::u16string name = get_ustring(inputs[0]);
  for (const auto& command : kCommands) {
    if (matches(name, command.name)) {
      requireTextInputs(name, inCount, inputs);
      command.handler(outCount, outputs, inCount, inputs);
      return;
    }
  }
  // Any other name: nothing to do, and no error.
}

}  // namespace
}  // namespace packsaver

extern "C" void gwFunction(int outCount, hvArray* outputs[], int inCount, const hvArray* inputs[]) {
  packsaver::withPlainExceptions([&] { packsaver::dispatch(outCount, outputs, inCount, inputs); });
}
