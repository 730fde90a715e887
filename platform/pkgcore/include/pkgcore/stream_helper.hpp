// Copying one stream into another, with a result that says whether every byte arrived.
#pragma once

#include <istream>
#include <ostream>

namespace opc {

struct StreamHelper {
  // Copies everything `in` holds into `out`. True only when `in` was read to its end without a
  // read error and `out` took every byte; a stream that failed to open yields false at once.
  static bool copyStreamToStream(std::istream& in, std::ostream& out);
};

}  // namespace opc
