// Numeric and logical arrays: creation and inspection.
#include <cstring>
#include <limits>

#include "array_impl.hpp"
#include "libqrfl/msgid.hpp"

namespace hv {

// Creates typed element arrays and reads their shape and values. The stored creators meet in
// createStored, which settles the dimensions, proves the byte count fits, obtains the storage and
// then lets newArray register the array with the current call. Inspectors take null and answer
// with a neutral value, while the scalar and element readers raise an error instead. The width
// given here serves both allocation and element addressing, so the two must agree for each class;
// 0 marks a class without element storage.
std::size_t elementSize(hvClassID classID) {
  switch (classID) {
    case hvLOGICAL_CLASS:
    case hvINT8_CLASS:
    case hvUINT8_CLASS:
      return 1;
    case hvCHAR_CLASS:
    case hvINT16_CLASS:
    case hvUINT16_CLASS:
      return 2;
    case hvSINGLE_CLASS:
    case hvINT32_CLASS:
    case hvUINT32_CLASS:
      return 4;
    case hvDOUBLE_CLASS:
    case hvINT64_CLASS:
    case hvUINT64_CLASS:
      return 8;
    default:
      return 0;
  }
}

std::vector<std::size_t> normalizeDimensions(std::size_t dimensionCount, const std::size_t* dimensions) {
  std::vector<std::size_t> dims(dimensions, dimensions + dimensionCount);
  while (dims.size() < 2) dims.push_back(1);
  while (dims.size() > 2 && dims.back() == 1) dims.pop_back();
  return dims;
}

std::size_t elementCount(const std::vector<std::size_t>& dims) {
  std::size_t count = 1;
  for (std::size_t d : dims) {
    // The limit is divided before the multiplication because a wrapped product could look like a
    // small, valid count. The zero test keeps the division defined.
    if (d != 0 && count > std::numeric_limits<std::size_t>::max() / d) {
      raiseOutOfMemory(std::uint64_t{std::numeric_limits<std::uint64_t>::max()});
    }
    count *= d;
  }
  return count;
}

namespace {

// The range test relies on the numeric classes lying together in the enumeration; another class
// placed between the two ends would be accepted too.
bool isNumericClass(hvClassID classID) { return classID >= hvDOUBLE_CLASS && classID <= hvUINT64_CLASS; }

hvArray* createStored(std::size_t dimensionCount, const std::size_t* dimensions, hvClassID classID, bool zeroed) {
  auto dims = normalizeDimensions(dimensionCount, dimensions);
  const std::size_t count = elementCount(dims);
  const std::size_t width = elementSize(classID);
  // The width must not be zero here, so callers pass a class that elementSize knows. For doubles
  // the largest count let through is the size_t limit divided by 8.
  if (count > std::numeric_limits<std::size_t>::max() / width) {
    raiseOutOfMemory(std::uint64_t{std::numeric_limits<std::uint64_t>::max()});
  }
  auto storage = Storage::allocate(count * width, zeroed);  // before the array: nothing to undo on failure
  hvArray* a = newArray(classID, std::move(dims));
  a->storage = std::move(storage);
  return a;
}

hvArray* createNumeric(std::size_t dimensionCount, const std::size_t* dimensions, hvClassID classID, bool zeroed) {
  // Refusing other classes first also keeps a zero width away from the division in createStored.
  if (!isNumericClass(classID)) raiseUnsupportedClass(std::int64_t{classID});
  return createStored(dimensionCount, dimensions, classID, zeroed);
}

template <typename T>
double valueAsDouble(const void* data) {
  T value;
  // Copying the bytes into a local reads the element without relying on the alignment or declared
  // type of the memory behind the pointer.
  std::memcpy(&value, data, sizeof value);
  // 64-bit integers above 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992.
  return static_cast<double>(value);
}

}  // namespace

hvArray* createText(std::u16string_view text) {
  // Empty text is 0 by 0, not 1 by 0; "abc" is 1 by 3 and takes 6 bytes.
  const std::size_t dims[2] = {text.empty() ? 0 : std::size_t{1}, text.size()};
  hvArray* a = createStored(2, dims, hvCHAR_CLASS, false);
  // Storage of zero bytes has a null data pointer, which memcpy must not be given even for a
  // length of zero.
  if (!text.empty()) std::memcpy(a->storage->data(), text.data(), text.size() * sizeof(char16_t));
  return a;
}

}  // namespace hv

hvClassID hvGetClassID(const hvArray* a) { return a ? a->classID : hvUNKNOWN_CLASS; }
std::size_t get_number_of_elements(const hvArray* a) { return a ? a->count : 0; }
std::size_t hvGetNumberOfDimensions(const hvArray* a) { return a ? a->dims.size() : 0; }
const std::size_t* hvGetDimensions(const hvArray* a) { return a ? a->dims.data() : nullptr; }
std::size_t hvGetM(const hvArray* a) { return a ? a->dims[0] : 0; }
// Dimensions past the second are folded into the columns: a 2 by 3 by 4 array has 24 / 2 = 12.
std::size_t hvGetN(const hvArray* a) { return a && a->dims[0] ? a->count / a->dims[0] : 0; }
std::size_t hvGetElementSize(const hvArray* a) { return a ? hv::elementSize(a->classID) : 0; }
bool hvIsEmpty(const hvArray* a) { return !a || a->count == 0; }
bool hvIsNumeric(const hvArray* a) { return a && hv::isNumericClass(a->classID); }

// Null does not mean only a missing array: structs, cells and function handles have no storage,
// and an empty array's storage has no data.
void* hvGetData(hvArray* a) { return a && a->storage ? a->storage->data() : nullptr; }
const void* hvGetData(const hvArray* a) { return a && a->storage ? a->storage->data() : nullptr; }

hvLogical* hvGetLogicals(hvArray* a) {
  return a && a->classID == hvLOGICAL_CLASS ? static_cast<hvLogical*>(hvGetData(a)) : nullptr;
}

double hvGetScalar(const hvArray* a) {
  // Emptiness is tested here so that it is reported as "not a scalar" and not as an index error. A
  // larger array is accepted and gives its first element.
  if (!a || !a->storage || a->count == 0) hv::raiseNotScalar();
  return hvGetElementAsDouble(a, 0);
}

double hvGetElementAsDouble(const hvArray* a, std::size_t index) {
  if (!a || !a->storage) hv::raiseNotScalar();
  // Indexes count from 0 but are reported from 1: index 3 in an array of 3 is reported as 4 of 3.
  if (index >= a->count) hv::raiseIndexOutOfRange(std::uint64_t{index + 1}, std::uint64_t{a->count});
  const auto* p = static_cast<const unsigned char*>(a->storage->data()) + index * hv::elementSize(a->classID);
  switch (a->classID) {
    case hvLOGICAL_CLASS:
      // Any nonzero byte reads as exactly 1.0, so a stored 2 does not leak out.
      return hv::valueAsDouble<std::uint8_t>(p) != 0 ? 1.0 : 0.0;
    case hvCHAR_CLASS:
      // Text gives the number of its UTF-16 code unit: 'A' reads as 65.
      return hv::valueAsDouble<char16_t>(p);
    case hvDOUBLE_CLASS:
      return hv::valueAsDouble<double>(p);
    case hvSINGLE_CLASS:
      return hv::valueAsDouble<float>(p);
    case hvINT8_CLASS:
      return hv::valueAsDouble<std::int8_t>(p);
    case hvUINT8_CLASS:
      return hv::valueAsDouble<std::uint8_t>(p);
    case hvINT16_CLASS:
      return hv::valueAsDouble<std::int16_t>(p);
    case hvUINT16_CLASS:
      return hv::valueAsDouble<std::uint16_t>(p);
    case hvINT32_CLASS:
      return hv::valueAsDouble<std::int32_t>(p);
    case hvUINT32_CLASS:
      return hv::valueAsDouble<std::uint32_t>(p);
    case hvINT64_CLASS:
      return hv::valueAsDouble<std::int64_t>(p);
    case hvUINT64_CLASS:
      return hv::valueAsDouble<std::uint64_t>(p);
    default:
      hv::raiseNotScalar();
  }
}

hvArray* hvCreateDoubleScalar(double value) {
  const std::size_t dims[2] = {1, 1};
  // Zeroing is skipped because the only element is written on the next line.
  hvArray* a = hv::createNumeric(2, dims, hvDOUBLE_CLASS, false);
  std::memcpy(a->storage->data(), &value, sizeof value);
  return a;
}

hvArray* hvCreateDoubleMatrix(std::size_t m, std::size_t n, hvComplexity) {
  const std::size_t dims[2] = {m, n};
  return hv::createNumeric(2, dims, hvDOUBLE_CLASS, true);
}

hvArray* hvCreateNumericArray(std::size_t dimensionCount, const std::size_t* dimensions, hvClassID classID,
                              hvComplexity) {
  return hv::createNumeric(dimensionCount, dimensions, classID, true);
}

// The caller must write every element before reading it. Small blocks hold indeterminate bytes;
// blocks from 2 MiB on happen to arrive zeroed from the kernel, so a test with large arrays will
// not reveal a missed element.
hvArray* hvCreateUninitNumericArray(std::size_t dimensionCount, const std::size_t* dimensions, hvClassID classID,
                                    hvComplexity) {
  return hv::createNumeric(dimensionCount, dimensions, classID, false);
}

hvArray* hvCreateLogicalArray(std::size_t dimensionCount, const std::size_t* dimensions) {
  return hv::createStored(dimensionCount, dimensions, hvLOGICAL_CLASS, true);
}

bool hvIsSharedData(const hvArray* a) {
  if (!a) return false;
  // Only the pointer in use can tell how many arrays share the contents; with none set the array
  // counts as its own sole user. A function handle also reads as shared while it is being invoked,
  // since the invocation holds a copy of the pointer.
  const long users = a->storage      ? a->storage.use_count()
                     : a->structData ? a->structData.use_count()
                     : a->cells      ? a->cells.use_count()
                     : a->handles    ? a->handles.use_count()
                                     : 1;
  return users > 1;
}

hvArray* hvCreateSharedDataCopy(const hvArray* a) {
  if (!a) return nullptr;
  // The copy has its own dimensions and its own registration, and is destroyed separately. Only
  // the contents are shared: a write through one array's data pointer shows in the other, and the
  // last owner frees them.
  hvArray* copy = hv::newArray(a->classID, a->dims);
  copy->storage = a->storage;
  copy->structData = a->structData;
  copy->cells = a->cells;
  copy->handles = a->handles;
  return copy;
}
