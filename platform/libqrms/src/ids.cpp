// Making exchange identifiers: one counter for the whole process.
#include "libqrms/ids.hpp"

#include <atomic>

namespace qrms {

IDType IDType::fresh() {
  static std::atomic<std::uint64_t> next{1};
  return IDType(next.fetch_add(1, std::memory_order_relaxed));
}

std::string IDType::str() const { return isNull() ? std::string("-") : std::to_string(value_); }

}  // namespace qrms
