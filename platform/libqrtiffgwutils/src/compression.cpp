// Compression scheme names, asked of the linked libtiff so that no name is given for a scheme
// it cannot decode.
#include "libqrtiffgwutils/qrtiffgwutils.hpp"

std::string getCompressionScheme(std::uint16_t code) {
  if (!TIFFIsCODECConfigured(code)) return {};
  const TIFFCodec* codec = TIFFFindCODEC(code);
  return codec && codec->name ? std::string(codec->name) : std::string();
}
