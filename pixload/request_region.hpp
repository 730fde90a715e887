// The module's "pixelregion" request field, turned into the region of an image.
#pragma once

#include "libhv/hv.hpp"
#include "pixel_region.hpp"
#include "tiff_image_info.hpp"

// Turns the request's "pixelregion" value (empty, null or a struct array of two elements:
// rows, then columns, each with "start", "incr", "stop") into a region of `info`'s image.
void parsePixelRegion(const hvArray* pixelregion, const TiffImageInfo& info, PixelRegion& region);
