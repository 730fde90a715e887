// The horizontal predictor undone by the typed readers themselves: libtiff is told to leave a
// chunk's differences as decoded (see readerUndoesPredictor), and the reader adds them up only
// on the rows, and up to the last column, that the region uses. libtiff's own loop carries each
// sum through memory, a store and a load per sample, and was a quarter to a third of the time of
// a deflated RGB or LZW grey16 read; the sums below carry in registers, sixteen bytes at once.
#pragma once

#include <cstdint>

#include "tiff_image_info.hpp"

// Whether the typed readers undo the horizontal predictor of `info`'s chunks themselves: a
// codec of libtiff's that takes the Predictor tag, Predictor 2, samples of 8, 16 or 32 bits,
// no YCbCr (whose rows libtiff sizes by its subsampling). libtiff's predictor then reports
// nothing (its checks on these sizes always pass), so a chunk reads alike either way.
// VELTRA_PIXLOAD_LIBTIFF_PREDICTOR, when set, leaves every predictor to libtiff.
bool readerUndoesPredictor(const TiffImageInfo& info);

// `info`, its decode handles leaving the predictor to the reader where readerUndoesPredictor
// holds (decodeSource.ownPredictor).
TiffImageInfo withOwnPredictor(const TiffImageInfo& info);

// Turns the first `elements` elements of a decoded row (`elementBytes` 1, 2 or 4 each, `stride`
// elements a pixel) from horizontal differences into values, as libtiff's predictor does:
// every element after the first pixel adds the one a pixel before it, modulo its width.
void undoHorizontalDifferences(void* row, std::uint64_t elements, unsigned stride, unsigned elementBytes);

// The same on `rows` rows `rowBytes` apart from `first`.
void undoHorizontalDifferences(void* first, std::uint64_t rowBytes, std::uint64_t rows, std::uint64_t elements,
                               unsigned stride, unsigned elementBytes);

// The same, one element at a time (for processors without SSSE3, and what the other is tested
// against).
void undoHorizontalDifferencesScalar(void* row, std::uint64_t elements, unsigned stride, unsigned elementBytes);
