// PNG previews of what pixload returned, showing what an image viewer shows.
#pragma once

#include <filesystem>

#include "libhv/hv.hpp"

namespace veltra {

// An 8-bit PNG of an image [rows, cols, samples] as its photometric interpretation means it:
// - grey (MinIsBlack), inverted for WhiteIsZero; logical as black and white;
// - RGB (YCbCr too, which pixload returns as RGB);
// - CMYK (Separated, four inks) converted to RGB;
// - a palette image through its uint16 colormap [N, 3] (indexes past it black);
// - any other interpretation by its sample count: grey for one or two, RGB for three or more.
// The first sample past the colour samples is shown as alpha; further extra samples are left
// out. uint8 images of 8 bits are shown as stored; every other class or depth is scaled to
// 0..255 over the finite range of the samples shown. Throws std::runtime_error, or raises the
// safe file writer's refusals.
void writePngPreview(const std::filesystem::path& path, const hvArray* image, const hvArray* colormap,
                     double bitsPerSample, double photometric);

}  // namespace veltra
