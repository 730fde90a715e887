// What a read carries from its entry to the depths of the readers on the calling thread: the
// file's name for messages, where warnings and libtiff's reason go, the thread count and the
// progress callback. Set for the read's duration on the thread that runs it, so that reads on
// several threads at once never see each other's.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "pixtiff/pixtiff.hpp"

namespace pixtiff {

struct ReadContext {
  std::u16string fileName;
  std::vector<Warning>* warnings = nullptr;
  std::string* reason = nullptr;
  int threads = -1;  // beside the calling one; negative: the library's choice
  const Progress* progress = nullptr;
  std::uint64_t doneBefore = 0;  // chunks of earlier pages of a stack
  std::uint64_t total = 0;       // chunks of the whole read (an estimate before planning)
  bool direct = true;            // small uncompressed pages may be read without libtiff

  // The read on this thread, or null.
  static ReadContext*& current();
};

// Sets the read of this thread for a scope.
class ReadScope {
 public:
  explicit ReadScope(ReadContext& context) : previous_(ReadContext::current()) { ReadContext::current() = &context; }
  ~ReadScope() { ReadContext::current() = previous_; }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  ReadContext* previous_;
};

}  // namespace pixtiff
