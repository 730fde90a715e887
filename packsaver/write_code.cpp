// "writeCode": the app's code text into its code file, through the host's code-file writer.
#include <string>

#include "commands.hpp"
#include "libqrrichscript/rich_script_file_writer.hpp"

namespace packsaver {

void writeCodeCommand(int, hvArray*[], int, const hvArray* inputs[]) {
  const std::u16string path = get_ustring(inputs[1]);
  // Made before the code text is converted: a failure there destroys it unclosed, which leaves
  // the code file as it was.
  qrrichscript::RichScriptFileWriter writer(path, {std::u16string(), std::u16string()});
  const std::u16string code = get_ustring(inputs[2]);
  writer.setVELTRACode(code);
  writer.close(false);
  // Released in reverse order: the code text, the writer, the path.
}

}  // namespace packsaver
