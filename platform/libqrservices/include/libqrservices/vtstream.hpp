// The host's output and error streams. Each is a stack of sinks: text goes to the sink on top;
// the bottom one (standard output, standard error) is always there. Whoever wants the stream's
// destination as it is now takes the top sink from getStack() and keeps it.
#pragma once

#include <boost/shared_ptr.hpp>
#include <mutex>
#include <string_view>
#include <vector>

#include "libqrservices/vtsink.hpp"

namespace qrservices {

// A snapshot of a stream's sinks, bottom first; never empty. Later pushes and pops do not change it.
class [[gnu::visibility("default")]] VTSinkStack {
 public:
  explicit VTSinkStack(std::vector<boost::shared_ptr<VTSink>> sinks) : sinks_(std::move(sinks)) {}
  const boost::shared_ptr<VTSink>& top() const { return sinks_.back(); }
  const boost::shared_ptr<VTSink>& bottom() const { return sinks_.front(); }
  std::size_t size() const { return sinks_.size(); }
  const std::vector<boost::shared_ptr<VTSink>>& sinks() const { return sinks_; }

 private:
  std::vector<boost::shared_ptr<VTSink>> sinks_;
};

class [[gnu::visibility("default")]] VTStream {
 public:
  static VTStream& VTOut();  // standard output at the bottom
  static VTStream& VTErr();  // standard error at the bottom

  boost::shared_ptr<const VTSinkStack> getStack() const;
  void write(std::string_view text) const;  // to the top sink

  void push(boost::shared_ptr<VTSink> sink);
  // Removes the topmost occurrence of `sink`; the bottom sink is never removed. Returns whether
  // it removed one.
  bool pop(const boost::shared_ptr<VTSink>& sink);

  VTStream(const VTStream&) = delete;
  VTStream& operator=(const VTStream&) = delete;

 private:
  explicit VTStream(boost::shared_ptr<VTSink> bottom);

  mutable std::mutex mutex_;
  boost::shared_ptr<const VTSinkStack> stack_;  // replaced, never changed, so readers need no lock
};

// Puts a sink on top of a stream for as long as it lives.
class [[gnu::visibility("default")]] ScopedSink {
 public:
  ScopedSink(VTStream & stream, boost::shared_ptr<VTSink> sink);
  ~ScopedSink();
  ScopedSink(const ScopedSink&) = delete;
  ScopedSink& operator=(const ScopedSink&) = delete;

 private:
  VTStream& stream_;
  boost::shared_ptr<VTSink> sink_;
};

}  // namespace qrservices
