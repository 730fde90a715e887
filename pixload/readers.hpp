// The pixel readers: each writes the region of one image into the zero-filled output of its
// description (info.out) [numOutRows, numOutCols, samples], or throws.
#pragma once

#include <cstdint>
#include <memory>

#include "pixel_region.hpp"
#include "tiff_image_info.hpp"
#include "unpackers.hpp"

// Stripped images, all samples of a pixel together (planarConfig 1) / one plane per sample.
void readStripsContig(const TiffImageInfo& info, const PixelRegion& region);
void readStripsSeparate(const TiffImageInfo& info, const PixelRegion& region);

// Tiled images.
void readTilesContig(const TiffImageInfo& info, const PixelRegion& region);
void readTilesSeparate(const TiffImageInfo& info, const PixelRegion& region);

// YCbCr images, converted to RGB by libtiff: uint8 [rows, cols, 3].
void readRgbaStrips(const TiffImageInfo& info, const PixelRegion& region);
void readRgbaTiles(const TiffImageInfo& info, const PixelRegion& region);

// Whole one-bit, one-sample stripped images: logical [imageLength, imageWidth].
void readBilevelScanlines(const TiffImageInfo& info);

// The first column (row) at or after x (y) on the region's grid; it may lie past the tile or the stop.
std::uint64_t firstRegionCol(std::uint64_t x, const PixelRegion& region);
std::uint64_t firstRegionRow(std::uint64_t y, const PixelRegion& region);
