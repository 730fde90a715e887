// Identifiers of the host's message exchange: the stream a request's output belongs to and the
// exchange (one conversation between a poster and the host) a request is part of.
#pragma once

#include <cstdint>
#include <string>

namespace qrms {

// A stream of the exchange. Non-negative values name streams the exchange opened; negative
// values are fixed by the host (-1: the interpreter's own output, -2: output of posted work).
using IqmStreamID = std::int64_t;

// One exchange. The default-constructed identifier is "no exchange": the request stands alone.
class [[gnu::visibility("default")]] IDType {
 public:
  IDType() = default;
  // A new identifier, distinct from every other one made in this process; safe from any thread.
  static IDType fresh();

  bool isNull() const { return value_ == 0; }
  std::uint64_t value() const { return value_; }
  std::string str() const;  // "-" for the null identifier

  friend bool operator==(const IDType&, const IDType&) = default;

 private:
  explicit IDType(std::uint64_t value) : value_(value) {}
  std::uint64_t value_ = 0;
};

}  // namespace qrms
