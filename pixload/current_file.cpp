// The module-wide name of the file being read.
#include "current_file.hpp"

std::u16string& currentFileName() {
  static std::u16string name;
  return name;
}
