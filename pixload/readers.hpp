// The pixel readers: each turns the region of one image into a new host array
// [numOutRows, numOutCols, samples], or raises.
#pragma once

#include <cstdint>
#include <memory>

#include "libhv/hv.hpp"
#include "pixel_region.hpp"
#include "tiff_image_info.hpp"
#include "unpackers.hpp"

// Stripped images, all samples of a pixel together (planarConfig 1) / one plane per sample.
hvArrayPtr readStripsContig(const TiffImageInfo& info, const PixelRegion& region);
hvArrayPtr readStripsSeparate(const TiffImageInfo& info, const PixelRegion& region);

// Tiled images.
hvArrayPtr readTilesContig(const TiffImageInfo& info, const PixelRegion& region);
hvArrayPtr readTilesSeparate(const TiffImageInfo& info, const PixelRegion& region);

// YCbCr images, converted to RGB by libtiff: uint8 [rows, cols, 3].
hvArrayPtr readRgbaStrips(const TiffImageInfo& info, const PixelRegion& region);
hvArrayPtr readRgbaTiles(const TiffImageInfo& info, const PixelRegion& region);

// Whole one-bit, one-sample stripped images: logical [imageLength, imageWidth].
hvArrayPtr readBilevelScanlines(const TiffImageInfo& info);

// The uninitialised output array of a region, of the class the bit depth and sample format give.
hvArrayPtr createOutputArray(const PixelRegion& region, const TiffImageInfo& info);

// The first column (row) at or after x (y) on the region's grid; it may lie past the tile or the stop.
std::uint64_t firstRegionCol(std::uint64_t x, const PixelRegion& region);
std::uint64_t firstRegionRow(std::uint64_t y, const PixelRegion& region);
bool isInRegion(std::uint64_t col, std::uint64_t row, const PixelRegion& region);
