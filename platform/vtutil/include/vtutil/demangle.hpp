// Readable names of C++ types, for describing task items.
#pragma once

#include <string>
#include <typeinfo>

namespace vtutil {

[[gnu::visibility("default")]] std::string demangle(const std::type_info& type);

}  // namespace vtutil
