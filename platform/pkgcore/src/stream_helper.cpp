// Stream copy in fixed-size chunks.
#include "pkgcore/stream_helper.hpp"

#include <array>

namespace opc {

bool StreamHelper::copyStreamToStream(std::istream& in, std::ostream& out) {
  if (!in.good() || !out.good()) return false;
  std::array<char, 1 << 16> buffer;
  for (;;) {
    in.read(buffer.data(), buffer.size());
    const std::streamsize got = in.gcount();
    if (got > 0 && !out.write(buffer.data(), got)) return false;
    if (in.bad()) return false;  // a read error, such as reading a folder
    if (in.eof()) break;
    if (in.fail()) return false;
  }
  return out.flush().good();
}

}  // namespace opc
