// The inside of an hvArray, shared by the library's sources and seen by nobody else.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libhv/hv.hpp"
#include "libhv/messages.hpp"
#include "libqrfl/base_msg_id.hpp"
#include "storage.hpp"

namespace hv {
// Looks a field up by any string-like name without building a std::string.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
}  // namespace hv

struct hvStructData {
  std::vector<std::string> names;
  // Each name's field number once there are more than a few (empty before), so that finding or
  // adding a field does not walk every name: a struct of many fields is built in linear time.
  std::unordered_map<std::string, int, hv::NameHash, std::equal_to<>> numbers;
  std::vector<hvArrayPtr> values;  // element-major: values[element * names.size() + field]
};

struct hvArray {
  hvClassID classID = hvDOUBLE_CLASS;
  std::vector<std::size_t> dims;  // at least two; newArray() gives every array its own
  std::size_t count = 0;          // number of elements
  // Exactly one of these holds the contents, by class; shared-data copies share it.
  std::shared_ptr<hv::Storage> storage;                    // numeric, logical, text
  std::shared_ptr<hvStructData> structData;                // struct
  std::shared_ptr<std::vector<hvArrayPtr>> cells;          // cell
  std::shared_ptr<const std::vector<hvCallable>> handles;  // function handle
  hv::CallFrame* owner = nullptr;                          // the call that destroys it, if any
};

namespace hv {

// Bytes per element of a class stored in `storage`, 0 for the others.
std::size_t elementSize(hvClassID classID);

// Dimensions as the host keeps them (at least two, no trailing singletons past the second),
// and their element count; raises "VELTRA:hv:outOfMemory" when the count overflows.
std::vector<std::size_t> normalizeDimensions(std::size_t dimensionCount, const std::size_t* dimensions);
std::size_t elementCount(const std::vector<std::size_t>& dims);

// Makes a new, empty array of `classID` and `dims` known to the registry (and to the current call).
hvArray* newArray(hvClassID classID, std::vector<std::size_t> dims);

// Takes `a` out of the call that owns it: a container, a persistent scope or the caller now has it.
void detachFromFrame(hvArray* a);
// Hands `a` to the innermost call on this thread, if there is one.
void attachToCurrentFrame(hvArray* a);

}  // namespace hv
