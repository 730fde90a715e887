// Which arrays are alive, and which module call owns each temporary one.
#include <pthread.h>

#include <mutex>
#include <unordered_set>
#include <vector>

#include "array_impl.hpp"

namespace hv {

struct FrameAccess {
  static std::unordered_set<hvArray*>& owned(CallFrame* frame) { return frame->owned_; }
};

namespace {

// One lock for the live set and every frame's set: an array may be destroyed on a thread
// other than the one whose call created it.
std::mutex registryMutex;
std::unordered_set<const hvArray*> liveArrays;
std::size_t invalidDestroys = 0;
thread_local CallFrame* currentFrame = nullptr;

// A fork while another thread holds the registry's lock would leave the child's copy locked for
// good, and the child's first array would wait forever: the fork waits for the lock, and both
// sides let go of it after.
[[maybe_unused]] const int forkSafety =
    ::pthread_atfork([] { registryMutex.lock(); }, [] { registryMutex.unlock(); }, [] { registryMutex.unlock(); });

void attachLocked(hvArray* a, CallFrame* frame) {
  a->owner = frame;
  if (frame) FrameAccess::owned(frame).insert(a);
}

}  // namespace

hvArray* newArray(hvClassID classID, std::vector<std::size_t> dims) {
  auto array = std::make_unique<hvArray>();
  array->classID = classID;
  array->count = elementCount(dims);
  array->dims = std::move(dims);
  std::lock_guard lock(registryMutex);
  liveArrays.insert(array.get());
  attachLocked(array.get(), currentFrame);
  return array.release();
}

void detachFromFrame(hvArray* a) {
  std::lock_guard lock(registryMutex);
  if (a->owner) FrameAccess::owned(a->owner).erase(a);
  a->owner = nullptr;
}

void attachToCurrentFrame(hvArray* a) {
  std::lock_guard lock(registryMutex);
  if (a->owner) FrameAccess::owned(a->owner).erase(a);
  attachLocked(a, currentFrame);
}

std::size_t liveArrayCount() {
  std::lock_guard lock(registryMutex);
  return liveArrays.size();
}

std::size_t invalidDestroyCount() {
  std::lock_guard lock(registryMutex);
  return invalidDestroys;
}

CallFrame::CallFrame() : parent_(currentFrame) { currentFrame = this; }

CallFrame::~CallFrame() {
  currentFrame = parent_;
  std::vector<hvArray*> left;
  {
    std::lock_guard lock(registryMutex);
    left.assign(owned_.begin(), owned_.end());
    for (hvArray* a : left) a->owner = nullptr;
    owned_.clear();
  }
  for (hvArray* a : left) hvDestroyArray(a);
}

hvArray* CallFrame::release(hvArray* a) {
  if (!a) return nullptr;
  {
    std::lock_guard lock(registryMutex);
    if (a->owner == this) {
      owned_.erase(a);
      a->owner = nullptr;
      return a;
    }
  }
  hvArray* copy = hvCreateSharedDataCopy(a);
  detachFromFrame(copy);
  return copy;
}

}  // namespace hv

void hvDestroyArray(hvArray* a) {
  if (!a) return;
  {
    std::lock_guard lock(hv::registryMutex);
    if (hv::liveArrays.erase(a) == 0) {
      ++hv::invalidDestroys;  // a double free: counted for the tests, never acted on
      return;
    }
    if (a->owner) hv::FrameAccess::owned(a->owner).erase(a);
  }
  delete a;  // releases shared contents; struct fields and cells destroy their arrays
}

bool hvSetArrayScope(hvArray* a, hvVariableScope scope) {
  if (!a) return false;
  if (scope == hvPERSISTENT_SCOPE) {
    hv::detachFromFrame(a);
  } else {
    hv::attachToCurrentFrame(a);
  }
  return true;
}
