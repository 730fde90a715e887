// Type names as the source spells them.
#include "vtutil/demangle.hpp"

#include <boost/core/demangle.hpp>

namespace vtutil {

std::string demangle(const std::type_info& type) { return boost::core::demangle(type.name()); }

}  // namespace vtutil
