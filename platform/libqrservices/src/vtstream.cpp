// The host's two streams and their sink stacks.
#include "libqrservices/vtstream.hpp"

#include <boost/make_shared.hpp>

namespace qrservices {

// Sends text to the sink on top of a stream's stack; push() and pop() swap in a changed copy under
// the mutex, so a snapshot from getStack() stays as it was.
VTStream& VTStream::VTOut() {
  static VTStream stream(boost::make_shared<VTFileSink>(stdout));
  return stream;
}

VTStream& VTStream::VTErr() {
  static VTStream stream(boost::make_shared<VTFileSink>(stderr));
  return stream;
}

VTStream::VTStream(boost::shared_ptr<VTSink> bottom)
    : stack_(boost::make_shared<const VTSinkStack>(std::vector<boost::shared_ptr<VTSink>>{std::move(bottom)})) {}

boost::shared_ptr<const VTSinkStack> VTStream::getStack() const {
  std::lock_guard lock(mutex_);
  return stack_;
}

// The lock is released before the sink runs, so a sink may itself push or pop, and one popped
// meanwhile can still receive this text.
void VTStream::write(std::string_view text) const { getStack()->top()->write(text); }

void VTStream::push(boost::shared_ptr<VTSink> sink) {
  if (!sink) return;
  std::lock_guard lock(mutex_);
  auto sinks = stack_->sinks();
  sinks.push_back(std::move(sink));
  stack_ = boost::make_shared<const VTSinkStack>(std::move(sinks));
}

bool VTStream::pop(const boost::shared_ptr<VTSink>& sink) {
  std::lock_guard lock(mutex_);
  auto sinks = stack_->sinks();
  // With three sinks this tries index 2, then 1; with one it tries none, so the bottom stays.
  for (std::size_t i = sinks.size(); i-- > 1;) {
    if (sinks[i] == sink) {
      sinks.erase(sinks.begin() + static_cast<std::ptrdiff_t>(i));
      stack_ = boost::make_shared<const VTSinkStack>(std::move(sinks));
      return true;
    }
  }
  return false;
}

ScopedSink::ScopedSink(VTStream& stream, boost::shared_ptr<VTSink> sink) : stream_(stream), sink_(std::move(sink)) {
  stream_.push(sink_);
}

// Removal goes by sink, not position, so overlapping scopes may end in any order.
ScopedSink::~ScopedSink() { stream_.pop(sink_); }

}  // namespace qrservices
