// The host's TIFF helpers over libtiff: opening by UTF-16 path, collecting libtiff's errors for
// one call and raising them under a message identifier, compression scheme names and the
// half-precision conversion.
#pragma once

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libqrtiffgwutils/messages.hpp"

// Opens a TIFF file by its UTF-16 path ("r" reads, "w" creates or truncates; libtiff's other
// mode letters pass through). Null when the file cannot be opened; when the file opens but is
// not a TIFF file libtiff reports why through the error handler.
TIFF* UOpen(std::u16string_view path, const char* mode);

namespace qrtiffgwutils {
// Raises why `path` could not be opened, from the open's errno: "VELTRA:tiffgwutils:fileNotFound",
// "permissionDenied" or "isADirectory", else "cannotOpen". Every opener of TIFF files outside
// the pixload module (which keeps its own identifier) raises these, so a missing file has one
// identifier there.
[[noreturn]] void raiseOpenFailure(std::u16string_view path, int error);
}  // namespace qrtiffgwutils

// A libtiff error handler (TIFFSetErrorHandler) that records each error for the current call.
void QRTIFFerrHandler(const char* module, const char* format, va_list args);

// Starts an empty error record for a new call.
void QRTIFFinitializeErrorStack();

// Returns when no libtiff error was recorded since the record was started; otherwise raises the
// first one (the cause; later ones tend to follow from it) as "VELTRA:tiffgwutils:libtiffError"
// and empties the record.
void QRTIFFcheckError();

// Records `reason` ("routine: text") as an error of the current call: for a reader that heard it
// from libtiff through a handle of its own and raises another identifier instead.
void QRTIFFrecordReason(std::string reason);

// The first error recorded since the record was started, as "routine: text", when there is one
// (after an error raised under another identifier, the record still holds libtiff's reason).
std::optional<std::string> QRTIFFfirstRecordedError();

// libtiff's warnings are not collected (the readers install no warning handler), so there is
// nothing to drop; callers mark the points where a warning would be discarded.
void QRTIFFsuppressWarning();

// The name of a compression scheme the linked libtiff can decode; empty for any other code.
std::string getCompressionScheme(std::uint16_t code);

// The IEEE 754 single-precision value of an IEEE 754 half-precision bit pattern (zeros,
// subnormals, infinities and NaNs included; a NaN keeps its sign and payload).
void convertHalfPrecisionToSinglePrecision(float* out, std::uint16_t half);

namespace qrtiffgwutils {

// `count` half-precision patterns widened as above into `out`: with F16C where the processor
// has it, else by the portable loop; both give the same bits.
void widenHalves(float* out, const std::uint16_t* in, std::size_t count);

// The two paths on their own, for the test that compares them. Call the F16C one only when
// hasF16c() says the processor has it.
void widenHalvesPortable(float* out, const std::uint16_t* in, std::size_t count);
void widenHalvesF16c(float* out, const std::uint16_t* in, std::size_t count);
bool hasF16c();

}  // namespace qrtiffgwutils
