// The region sink's records and its end: the error of a read with nothing read, the warning of
// one with some chunks unread.
#include "region_sink.hpp"

#include <tiffio.h>

#include "library_errors.hpp"

namespace {

OutLayout layoutOf(const pixtiff::Output& out, bool widenHalves) {
  OutLayout l;
  l.data = out.data;
  l.rows = out.rows;
  l.widenHalves = widenHalves;
  l.bytes = out.rows * out.cols * out.samples * (widenHalves ? 4 : out.elementBytes);
  if (out.order == pixtiff::Order::rowMajor) {
    l.row = out.cols * out.samples;
    l.col = out.samples;
    l.sample = 1;
  } else if (out.order == pixtiff::Order::planar) {
    l.row = out.cols;
    l.col = 1;
    l.sample = out.rows * out.cols;
  } else {
    l.row = 1;
    l.col = out.rows;
    l.sample = out.rows * out.cols;
  }
  return l;
}

}  // namespace

RegionSink::RegionSink(const TiffImageInfo& info, std::size_t chunks, const char* layout, const char* unit)
    : layout_(layoutOf(info.out, info.widenHalves)),
      elementBytes_(info.out.elementBytes),
      source_(info.decodeSource),
      read_(chunks, 0),
      layoutName_(layout),
      unit_(unit ? unit : layout) {}

void RegionSink::noteUnread(std::size_t chunk, std::string reason) {
  // Only the first chunk's reason is kept: a chunk after it leaves without the lock, so that a
  // file of millions of unreadable tiles does not queue every lane on it (a 900-byte file of 3
  // million tiles spent 60% of a read's time waiting here on 4 lanes).
  if (chunk >= reasonChunk_.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(reasonMutex_);
  if (chunk < reasonChunk_.load(std::memory_order_relaxed)) {
    reasonChunk_.store(chunk, std::memory_order_relaxed);
    reason_ = std::move(reason);
  }
}

void RegionSink::raiseHandleFailure(const std::string& reason) { pixtiff::throwLibtiffError("pixload", reason); }

void RegionSink::finish() {
  std::uint64_t read = 0;
  for (std::uint8_t r : read_) read += r;
  if (read == 0) {
    // libtiff's reason for the read, so that a caller can show it beside the error.
    pixtiff::ReadContext* context = pixtiff::ReadContext::current();
    if (reasonChunk_ != SIZE_MAX && context && context->reason) *context->reason = reason_;
    pixload::throwUnableToReadFile(pixtiff::readFileName(), layoutName_);
  }
  const std::uint64_t unread = read_.size() - read;
  if (unread > 0) {
    pixtiff::warn<VELTRA::pictdata::pixload::unreadableData>(
        pixtiff::readFileName(), unread, std::uint64_t{read_.size()}, std::string(unit_),
        reasonChunk_ == SIZE_MAX ? std::string("no data") : reason_);
  }
}

WorkersLease RegionSink::writeWorkersFor(std::uint64_t outputBytes, bool compressed) {
  // Decoding compressed data takes several times as long as writing it out: two threads keep
  // up, and more would only take caches and memory bandwidth from the decoding thread.
  return WorkerPool::forOutput(outputBytes, compressed ? 2 : 4);
}
