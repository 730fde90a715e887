// Every message identifier pixload raises, with its arguments: one table for the module.
#pragma once

#include <cstdint>
#include <string>

#include "libqrfl/msgid.hpp"

namespace VELTRA::pictdata::pixload {
// The types after the two strings are the message's arguments, in the order a caller passes them.
// Opens that fail through pixtiff::throwOpenFailure do not use this identifier: that function
// picks one of the TIFF helpers' own by errno.
struct unableToOpenFile : qrfl::ErrorId<"VELTRA:pictdata:pixload", "unableToOpenFile", std::u16string> {};
struct indexNotInRange : qrfl::ErrorId<"VELTRA:pictdata:pixload", "indexNotInRange"> {};
// Carries the index one-based, as the user counts. The signed type lets zero or a negative index
// be reported unchanged.
struct invalidDirIndex : qrfl::ErrorId<"VELTRA:pictdata:pixload", "invalidDirIndex", std::int64_t> {};
struct missingPhotometricTag : qrfl::WarningId<"VELTRA:pictdata:pixload", "missingPhotometricTag"> {};
struct loglLogluvImage : qrfl::WarningId<"VELTRA:pictdata:pixload", "loglLogluvImage"> {};
// checkDescription raises this with the directory's raw compression value, after keeping the
// warnings and before looking at libtiffError, so it wins when both apply.
struct unsupportedCompressionScheme
    : qrfl::ErrorId<"VELTRA:pictdata:pixload", "unsupportedCompressionScheme", std::uint64_t> {};
struct unsupportedBitDepth : qrfl::ErrorId<"VELTRA:pictdata:pixload", "unsupportedBitDepth", std::uint64_t> {};
struct rgbaBitDepth : qrfl::ErrorId<"VELTRA:pictdata:pixload", "rgbaBitDepth", std::uint64_t> {};
struct unsupportedSampleFormat : qrfl::ErrorId<"VELTRA:pictdata:pixload", "unsupportedSampleFormat", std::uint64_t> {};
struct notPhotoTransformed : qrfl::WarningId<"VELTRA:pictdata:pixload", "notPhotoTransformed"> {};
struct zDepthIgnored : qrfl::WarningId<"VELTRA:pictdata:pixload", "zDepthIgnored", std::uint64_t> {};
// The direct read raises this only when every planned chunk failed; if even one was read, the
// result is the unreadableData warning instead. With 3 planes and 4 region strips, 12 failures
// raise this and 11 only warn.
struct unableToReadFile
    : qrfl::ErrorId<"VELTRA:pictdata:pixload", "unableToReadFile", std::u16string, std::string> {};
struct outOfMemory : qrfl::ErrorId<"VELTRA:pictdata:pixload", "outOfMemory", std::u16string> {};

// Requests and images the table above leaves open.
struct emptyImage : qrfl::ErrorId<"VELTRA:pictdata:pixload", "emptyImage", std::uint64_t, std::uint64_t> {};
// Four neighbouring arguments share one type, so swapping two still compiles and only the message
// goes wrong. For rows starting at 12 with step 1 and stop 20 in an image of 10 rows,
// parsePixelRegion bounds the stop to 9 and reports 12, 1, 9, 10.
struct invalidPixelRegion : qrfl::ErrorId<"VELTRA:pictdata:pixload", "invalidPixelRegion", std::string, std::uint64_t,
                                          std::uint64_t, std::uint64_t, std::uint64_t> {};
struct unsupportedPaletteBitDepth
    : qrfl::ErrorId<"VELTRA:pictdata:pixload", "unsupportedPaletteBitDepth", std::uint64_t> {};
struct missingColormap : qrfl::ErrorId<"VELTRA:pictdata:pixload", "missingColormap", std::u16string> {};
// Strip, tile or scanline sizes that do not match the image, so a reader cannot use them safely.
struct inconsistentGeometry
    : qrfl::ErrorId<"VELTRA:pictdata:pixload", "inconsistentGeometry", std::u16string, std::string> {};
// Some strips, tiles or scanlines could not be read: how many, of how many, which, libtiff's first reason.
struct unreadableData : qrfl::WarningId<"VELTRA:pictdata:pixload", "unreadableData", std::u16string, std::uint64_t,
                                        std::uint64_t, std::string, std::string> {};
}  // namespace VELTRA::pictdata::pixload

namespace VELTRA::pictdata::validate {
// A separate type from the pixload identifier of the same short name, and without its string
// argument, so code that handles one does not handle the other.
struct outOfMemory : qrfl::ErrorId<"VELTRA:pictdata:validate", "outOfMemory"> {};
}  // namespace VELTRA::pictdata::validate

namespace pixload {
namespace ids = VELTRA::pictdata::pixload;

// Being inline, each of these objects is one entity shared by all sources that include the header.
inline constexpr qrfl::Raiser<ids::unableToOpenFile> raiseUnableToOpenFile;
inline constexpr qrfl::Raiser<ids::indexNotInRange> raiseIndexNotInRange;
inline constexpr qrfl::Raiser<ids::invalidDirIndex> raiseInvalidDirIndex;
inline constexpr qrfl::Warner<ids::missingPhotometricTag> warnMissingPhotometricTag;
inline constexpr qrfl::Warner<ids::loglLogluvImage> warnLoglLogluvImage;
inline constexpr qrfl::Raiser<ids::unsupportedCompressionScheme> raiseUnsupportedCompressionScheme;
inline constexpr qrfl::Raiser<ids::unsupportedBitDepth> raiseUnsupportedBitDepth;
inline constexpr qrfl::Raiser<ids::rgbaBitDepth> raiseRgbaBitDepth;
inline constexpr qrfl::Raiser<ids::unsupportedSampleFormat> raiseUnsupportedSampleFormat;
inline constexpr qrfl::Warner<ids::notPhotoTransformed> warnNotPhotoTransformed;
inline constexpr qrfl::Warner<ids::zDepthIgnored> warnZDepthIgnored;
inline constexpr qrfl::Raiser<ids::unableToReadFile> raiseUnableToReadFile;
inline constexpr qrfl::Raiser<ids::outOfMemory> raiseOutOfMemory;
// pixtiff::read reports this with "pages" when a page's region, samples or element width differ
// from the output's. All pages are checked before the output is touched.
inline constexpr qrfl::Raiser<ids::inconsistentGeometry> raiseInconsistentGeometry;
inline constexpr qrfl::Raiser<VELTRA::pictdata::validate::outOfMemory> raiseValidateOutOfMemory;
// Image width, then length.
inline constexpr qrfl::Raiser<ids::emptyImage> raiseEmptyImage;
// "rows" or "columns", then start, step and bounded stop as converted, then the image's extent.
inline constexpr qrfl::Raiser<ids::invalidPixelRegion> raiseInvalidPixelRegion;
inline constexpr qrfl::Raiser<ids::unsupportedPaletteBitDepth> raiseUnsupportedPaletteBitDepth;
inline constexpr qrfl::Raiser<ids::missingColormap> raiseMissingColormap;
// The direct read keeps this identifier through pixtiff::warn, which drops it when the thread has
// no read context or no warning list. Its reason belongs to the lowest planned chunk, not the
// first failure met: with 3 planes, strip 0 of plane 1 (chunk 1) replaces strip 2 of plane 0
// (chunk 6).
inline constexpr qrfl::Warner<ids::unreadableData> warnUnreadableData;

// For the catalog test: every identifier above.
using Messages = qrfl::MessageTable<ids::unableToOpenFile, ids::indexNotInRange, ids::invalidDirIndex,
                                    ids::missingPhotometricTag, ids::loglLogluvImage, ids::unsupportedCompressionScheme,
                                    ids::unsupportedBitDepth, ids::rgbaBitDepth, ids::unsupportedSampleFormat,
                                    ids::notPhotoTransformed, ids::zDepthIgnored, ids::unableToReadFile,
                                    ids::outOfMemory, VELTRA::pictdata::validate::outOfMemory, ids::emptyImage,
                                    ids::invalidPixelRegion, ids::unsupportedPaletteBitDepth, ids::missingColormap,
                                    ids::inconsistentGeometry, ids::unreadableData>;
}  // namespace pixload
