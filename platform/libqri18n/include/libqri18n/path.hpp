// The host's path operations on UTF-16 paths, POSIX flavour.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The platform's native spelling of a path: repeated separators collapsed and "." components
// dropped. With `resolveHome`, a leading "~/" names the user's home folder.
std::u16string make_native_form(std::u16string_view path, bool resolveHome);

// Why the platform cannot be given `path` exactly (it holds a NUL, where the platform would end
// the name, or an unpaired surrogate that is not an escaped byte of a name, see
// qri18n::fromNative): then another file would be named. Null when it can.
const char* native_path_problem(std::u16string_view path);

// The form the platform's file functions accept (UTF-8 bytes on POSIX, escaped bytes as
// themselves) for a native-form path.
// Throws std::invalid_argument for a path with a native_path_problem, rather than name another
// file; callers check first and refuse under their own identifier.
std::filesystem::path make_native_access_form(std::u16string_view path);

// The last component of a path: what follows the last separator ("" for a path ending in one).
std::u16string extract_filename(std::u16string_view path);
