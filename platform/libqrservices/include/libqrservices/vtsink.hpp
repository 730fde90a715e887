// Where text written to one of the host's streams ends up: the standard streams, or a buffer.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace qrservices {

// A destination for text. Sinks are shared by whoever writes to them, from any thread.
class [[gnu::visibility("default")]] VTSink {
 public:
  virtual ~VTSink();
  virtual void write(std::string_view text) = 0;
};

// Writes to a C stream (standard output or error), flushing each write so that text from the
// host and from posted work appears in the order it was written.
class [[gnu::visibility("default")]] VTFileSink final : public VTSink {
 public:
  explicit VTFileSink(std::FILE * file) : file_(file) {}
  void write(std::string_view text) override;

 private:
  std::FILE* file_;  // not owned
};

// Keeps everything written to it; used to capture a stream.
class [[gnu::visibility("default")]] VTStringSink final : public VTSink {
 public:
  void write(std::string_view text) override;
  std::string text() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace qrservices
