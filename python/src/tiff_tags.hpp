// TIFF tag values as Python values, the way tifffile users expect them.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <filesystem>

#include "pixtiff/tags.hpp"

namespace veltrapy {

namespace py = pybind11;

// Text as str (UTF-8, else cp1252, else Latin-1; several strings stay NUL-separated), byte and
// undefined values as bytes, numbers (rationals as float) as one scalar for one value, a tuple
// for fewer than 16 and a numpy array of the tag type's own width for more.
py::object tagValueToPython(const pixtiff::TagValue& value);

// (code, libtiff's name or None, value) for each entry of the directory at `offset` of the file
// at `path`, in file order; entries left out are issued as veltra.HostWarning.
py::list tiffTags(const std::filesystem::path& path, std::uint64_t offset);

}  // namespace veltrapy
