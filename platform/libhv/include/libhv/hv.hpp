// The host's array library: typed, column-major arrays shared by the host and its modules.
//
// Lifetime: an array a module creates during a call belongs to that call and is destroyed when
// the call returns, unless it is placed in an output slot, a struct field or a cell, or given
// persistent scope with hvSetArrayScope(a, hvPERSISTENT_SCOPE). Arrays created outside any module
// call belong to whoever created them. hvDestroyArray frees at once, in either case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct hvArray;

enum hvClassID : int {
  hvUNKNOWN_CLASS = 0,
  hvCELL_CLASS = 1,
  hvSTRUCT_CLASS = 2,
  hvLOGICAL_CLASS = 3,
  hvCHAR_CLASS = 4,
  hvDOUBLE_CLASS = 6,
  hvSINGLE_CLASS = 7,
  hvINT8_CLASS = 8,
  hvUINT8_CLASS = 9,
  hvINT16_CLASS = 10,
  hvUINT16_CLASS = 11,
  hvINT32_CLASS = 12,
  hvUINT32_CLASS = 13,
  hvINT64_CLASS = 14,
  hvUINT64_CLASS = 15,
  hvFUNCTION_CLASS = 16,
};

enum hvComplexity : int { hvREAL = 0 };

enum hvVariableScope : int { hvPERSISTENT_SCOPE = 0, hvCALL_SCOPE = 1 };

using hvLogical = bool;  // one byte per element

// What a function handle runs: the same shape as a module's entry point.
using hvCallable = std::function<void(int outCount, hvArray* outputs[], int inCount, const hvArray* const inputs[])>;

// --- Inspection ---------------------------------------------------------------------------
hvClassID hvGetClassID(const hvArray* a);
std::size_t get_number_of_elements(const hvArray* a);
std::size_t hvGetNumberOfDimensions(const hvArray* a);
const std::size_t* hvGetDimensions(const hvArray* a);  // hvGetNumberOfDimensions entries
std::size_t hvGetM(const hvArray* a);
std::size_t hvGetN(const hvArray* a);            // product of every dimension after the first
std::size_t hvGetElementSize(const hvArray* a);  // bytes per element; 0 for non-numeric classes
bool hvIsEmpty(const hvArray* a);                // a null array counts as empty
bool hvIsNumeric(const hvArray* a);              // double, single and the integer classes
// First element as a double, for numeric, logical and text arrays; raises "VELTRA:hv:notScalar" otherwise.
double hvGetScalar(const hvArray* a);
// Element `index` as a double, for numeric, logical and text arrays (64-bit integers may round);
// raises "VELTRA:hv:notScalar" for other classes and "VELTRA:hv:indexOutOfRange" past the end.
double hvGetElementAsDouble(const hvArray* a, std::size_t index);
// Element storage of numeric, logical and text arrays (null otherwise), 64-byte aligned.
void* hvGetData(hvArray* a);
const void* hvGetData(const hvArray* a);
hvLogical* hvGetLogicals(hvArray* a);  // null unless logical

// --- Creation (dims beyond the second that are 1 are dropped; fewer than two are padded with 1) ---
hvArray* hvCreateDoubleScalar(double value);
hvArray* hvCreateDoubleMatrix(std::size_t m, std::size_t n, hvComplexity complexity);
hvArray* hvCreateNumericArray(std::size_t dimensionCount, const std::size_t* dimensions, hvClassID classID,
                              hvComplexity complexity);  // zero-filled
hvArray* hvCreateUninitNumericArray(std::size_t dimensionCount, const std::size_t* dimensions, hvClassID classID,
                                    hvComplexity complexity);                              // not filled
hvArray* hvCreateLogicalArray(std::size_t dimensionCount, const std::size_t* dimensions);  // all false

// --- Text (stored as UTF-16, a 1-by-N row) ---------------------------------------------------
// UTF-8 text; bytes that are not UTF-8 become lone surrogates U+DC80..U+DCFF (qri18n::fromNative).
hvArray* hvCreateString(std::string_view utf8);
hvArray* hvCreateStringUTF16(std::u16string_view text);
bool hvIsChar(const hvArray* a);
// New NUL-terminated copies of a text array (null when `a` is not text); release with hvFree.
char* hvArrayToString(const hvArray* a);
char16_t* hvArrayToString_UTF16(const hvArray* a);
void hvFree(void* text);
// The text of a text array; raises "VELTRA:hv:notText" when `a` is not text.
std::string get_string(const hvArray* a);
std::u16string get_ustring(const hvArray* a);

// --- Structs (fields in creation order) and cells ---------------------------------------------
hvArray* hvCreateStructMatrix(std::size_t m, std::size_t n, int fieldCount, const char* const* fieldNames);
bool hvIsStruct(const hvArray* a);
int hvGetNumberOfFields(const hvArray* a);
const char* hvGetFieldNameByNumber(const hvArray* a, int field);
// Field value of element `index`; null when the field does not exist or holds no value yet.
hvArray* hvGetField(const hvArray* s, std::size_t index, const char* name);
// Hands `value` to the struct (any previous value of that field is destroyed). Adds the field
// when the struct does not have it yet.
void hvSetField(hvArray* s, std::size_t index, const char* name, hvArray* value);
hvArray* hvCreateCellMatrix(std::size_t m, std::size_t n);
bool hvIsCell(const hvArray* a);
hvArray* hvGetCell(const hvArray* c, std::size_t index);        // null when unset
void hvSetCell(hvArray* c, std::size_t index, hvArray* value);  // hands `value` to the cell

// --- Function handles -----------------------------------------------------------------------
hvArray* hvCreateFunctionHandle(hvCallable function);
hvArray* hvCreateFunctionHandleMatrix(std::size_t m, std::size_t n, std::vector<hvCallable> functions);
bool hvIsFunctionHandle(const hvArray* a);
// Runs element 0 of a handle array. Arrays the function leaves in `outputs` belong to the caller.
void hvInvokeFunctionHandle(const hvArray* handle, int outCount, hvArray* outputs[], int inCount,
                            const hvArray* const inputs[]);

// --- Lifetime -------------------------------------------------------------------------------
hvArray* hvCreateSharedDataCopy(const hvArray* a);  // shares a's elements, fields or cells
bool hvIsSharedData(const hvArray* a);              // whether another array shares a's elements, fields or cells
bool hvSetArrayScope(hvArray* a, hvVariableScope scope);
void hvDestroyArray(hvArray* a);  // null is ignored

struct hvDestroy_deleter {
  void operator()(hvArray* a) const noexcept { hvDestroyArray(a); }
};
using hvArrayPtr = std::unique_ptr<hvArray, hvDestroy_deleter>;

// --- The host's bookkeeping (used by the host's call boundary and by tests) ------------------
namespace hv {

std::size_t liveArrayCount();
// What the machine can give now: its available memory and free swap, read from /proc/meminfo at
// each call (its physical memory where that cannot be read). Arrays of 2 MiB and more beyond it
// raise "VELTRA:hv:outOfMemory" when created.
std::uint64_t obtainableMemory();
// hvDestroyArray calls on something that was not a live array (double frees), since start.
std::size_t invalidDestroyCount();

// Scope of one module call: arrays created on this thread while it is the innermost frame
// belong to it.
class CallFrame {
 public:
  CallFrame();
  ~CallFrame();  // destroys every array the frame still owns
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;
  // Takes `a` out of the frame for the caller. An array the frame does not own (an input, a
  // persistent array) is not moved: the caller gets a shared-data copy of it instead.
  hvArray* release(hvArray* a);

 private:
  friend struct FrameAccess;
  CallFrame* parent_;
  std::unordered_set<hvArray*> owned_;
};

}  // namespace hv
