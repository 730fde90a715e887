// The host's path operations on UTF-16 paths, POSIX flavour.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The platform's native spelling of a path: repeated separators collapsed and "." components
// dropped. With `resolveHome`, a leading "~/" names the user's home folder.
std::u16string make_native_form(std::u16string_view path, bool resolveHome);

// The form the platform's file functions accept (UTF-8 bytes on POSIX) for a native-form path.
std::filesystem::path make_native_access_form(std::u16string_view path);

// The last component of a path: what follows the last separator ("" for a path ending in one).
std::u16string extract_filename(std::u16string_view path);
