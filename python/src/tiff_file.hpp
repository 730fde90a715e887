// The TiffHandle class of veltra._veltra (tiff_file.cpp).
#pragma once

#include <pybind11/pybind11.h>

namespace veltrapy {

void defineTiffHandle(pybind11::module_& m);

}  // namespace veltrapy
