// The one translation at packsaver's entry: a standard exception leaves as a plain one with the
// same text, dropping its type and whatever else it carried.
#pragma once

#include <exception>
#include <string>

namespace packsaver {

// A std::exception that carries nothing but its text (std::exception itself cannot hold one).
class PlainException final : public std::exception {
 public:
  explicit PlainException(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// Runs `body`; a std::exception escaping it is thrown again as a PlainException with the same
// what(). Anything else, the host's own errors included, passes through unchanged.
template <typename Body>
void withPlainExceptions(Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    throw PlainException(e.what());
  }
}

}  // namespace packsaver
