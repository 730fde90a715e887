// The file-name part of the file being read: the first argument of the readers' errors.
// Empty between calls.
#pragma once

#include <string>

std::u16string& currentFileName();
