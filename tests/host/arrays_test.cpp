// The array library: classes, shapes, containers, text, handles and lifetime bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host_session.hpp"
#include "libhv/hv.hpp"

namespace {

using vtest::dimsOf;

// Exercises the array library through its public calls, from storage and shape to text, structs,
// cells, shared copies and function handles. Numeric tests look at the raw bytes and the address
// behind hvGetData, while container tests compare hv::liveArrayCount before and after to see who
// frees what. An hvArrayPtr owns its array, and a value given to hvSetField or hvSetCell belongs
// to the container from then on. Misuse shows up in two ways, as a raised qrfl::HostError or as a
// null result, and the tests pin down which call does which.
class Arrays : public vtest::HostTest {};

TEST_F(Arrays, NumericClassesHaveTheirWidthAndAreZeroFilled) {
  const struct {
    hvClassID classID;
    std::size_t width;
  } cases[] = {{hvDOUBLE_CLASS, 8}, {hvSINGLE_CLASS, 4}, {hvINT8_CLASS, 1},   {hvUINT8_CLASS, 1}, {hvINT16_CLASS, 2},
               {hvUINT16_CLASS, 2}, {hvINT32_CLASS, 4},  {hvUINT32_CLASS, 4}, {hvINT64_CLASS, 8}, {hvUINT64_CLASS, 8}};
  for (const auto& c : cases) {
    const std::size_t dims[3] = {5, 7, 3};
    hvArrayPtr a(hvCreateNumericArray(3, dims, c.classID, hvREAL));
    EXPECT_EQ(hvGetClassID(a.get()), c.classID);
    EXPECT_EQ(hvGetElementSize(a.get()), c.width);
    // 5 x 7 x 3 = 105 elements, so the loop below reads 105 bytes for the one-byte classes and 840
    // for the eight-byte ones.
    EXPECT_EQ(get_number_of_elements(a.get()), 105u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(hvGetData(a.get())) % 64, 0u);
    const auto* bytes = static_cast<const unsigned char*>(hvGetData(a.get()));
    for (std::size_t i = 0; i < 105 * c.width; ++i) ASSERT_EQ(bytes[i], 0) << "class " << c.classID;
  }
}

// Small arrays keep their elements beside the array's own record, larger ones in a block of
// their own, and from 2 MiB on in a mapping of whole huge pages: every size on either side of
// those limits is aligned, zero-filled and its own.
TEST_F(Arrays, EverySizeIsAlignedZeroFilledAndSeparate) {
  // The class is UINT8, so a count is also a size in bytes: 2097152 is exactly 2 MiB, with a
  // neighbour one byte below and one above.
  for (const std::size_t count :
       {1, 7, 8, 9, 63, 64, 65, 100, 4096, 262143, 262145, 2097151, 2097152, 2097153, 3158073}) {
    const std::size_t dims[2] = {count, 1};
    std::vector<hvArrayPtr> arrays;
    for (int i = 0; i < 3; ++i) {
      // A block freed after being written is given again: still zero when it comes back.
      hvArrayPtr scratch(hvCreateUninitNumericArray(2, dims, hvUINT8_CLASS, hvREAL));
      std::memset(hvGetData(scratch.get()), 0xA5, count);
      scratch.reset();
      arrays.emplace_back(hvCreateNumericArray(2, dims, hvUINT8_CLASS, hvREAL));
      const auto* bytes = static_cast<const unsigned char*>(hvGetData(arrays.back().get()));
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % 64, 0u) << count;
      for (std::size_t b = 0; b < count; ++b) ASSERT_EQ(bytes[b], 0) << count;
    }
    // The three arrays are alive together and get the fill values 1, 2 and 3 before any is read
    // back. If two of them overlapped, the later fill would show in the first or last byte of the
    // earlier one.
    for (std::size_t i = 0; i < arrays.size(); ++i) std::memset(hvGetData(arrays[i].get()), int(i + 1), count);
    for (std::size_t i = 0; i < arrays.size(); ++i) {
      const auto* bytes = static_cast<const unsigned char*>(hvGetData(arrays[i].get()));
      EXPECT_EQ(bytes[0], i + 1);
      EXPECT_EQ(bytes[count - 1], i + 1);
    }
  }
}

TEST_F(Arrays, DimensionsKeepTwoAndDropTrailingSingletons) {
  // Missing dimensions are filled up with 1, so {4} becomes 4 x 1. Only ones at the end go: {4, 5,
  // 1, 1} shrinks to {4, 5}, but {4, 5, 1, 2} stays whole because its 1 is followed by a 2. A zero
  // is a real extent and is kept.
  const struct {
    std::vector<std::size_t> given;
    std::vector<std::size_t> kept;
  } cases[] = {{{}, {1, 1}},          {{4}, {4, 1}},          {{4, 1}, {4, 1}},
               {{4, 5, 1}, {4, 5}},   {{4, 5, 1, 1}, {4, 5}}, {{4, 5, 1, 2}, {4, 5, 1, 2}},
               {{0, 3, 3}, {0, 3, 3}}};
  for (const auto& c : cases) {
    hvArrayPtr a(hvCreateUninitNumericArray(c.given.size(), c.given.data(), hvUINT8_CLASS, hvREAL));
    EXPECT_EQ(dimsOf(a.get()), c.kept);
  }
}

TEST_F(Arrays, LargeArraysAreAlignedAndWritable) {
  const std::size_t dims[3] = {1024, 1024, 3};  // past the size that is mapped from the kernel
  hvArrayPtr a(hvCreateUninitNumericArray(3, dims, hvUINT16_CLASS, hvREAL));
  auto* data = static_cast<std::uint16_t*>(hvGetData(a.get()));
  ASSERT_EQ(reinterpret_cast<std::uintptr_t>(data) % 64, 0u);
  data[0] = 1;
  // The last element, index 3145727, ends exactly at the 6 MiB the array takes at two bytes each;
  // writing it touches the far end of the block.
  data[1024 * 1024 * 3 - 1] = 2;
  EXPECT_EQ(hvGetScalar(a.get()), 1.0);
}

TEST_F(Arrays, ImpossibleSizesRaiseInsteadOfWrapping) {
  // 2^62 x 16 is 2^66, which wraps to 0 in 64 bits. An unchecked product would ask for no memory
  // at all and seem to succeed, so the size has to be tested before it is multiplied.
  const std::size_t dims[2] = {std::size_t{1} << 62, 16};
  try {
    hvCreateNumericArray(2, dims, hvDOUBLE_CLASS, hvREAL);
    FAIL() << "no error";
  } catch (const qrfl::HostError& e) {
    EXPECT_EQ(e.identifier, "VELTRA:hv:outOfMemory");
  }
}

TEST_F(Arrays, LogicalsAreOneBytePerElementAndStartFalse) {
  const std::size_t dims[2] = {3, 2};
  hvArrayPtr a(hvCreateLogicalArray(2, dims));
  EXPECT_EQ(hvGetClassID(a.get()), hvLOGICAL_CLASS);
  hvLogical* l = hvGetLogicals(a.get());
  ASSERT_NE(l, nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(l[i]);
  l[4] = true;
  // The typed pointer and hvGetData name the same storage, and true is stored as the byte 1.
  EXPECT_EQ(static_cast<const unsigned char*>(hvGetData(a.get()))[4], 1);
  // Asking a double array for logicals gives null; it does not raise.
  EXPECT_EQ(hvGetLogicals(vtest::scalar(1).get()), nullptr);
}

TEST_F(Arrays, ScalarsReadFromAnyNumericClass) {
  const std::size_t dims[2] = {1, 1};
  hvArrayPtr i8(hvCreateNumericArray(2, dims, hvINT8_CLASS, hvREAL));
  *static_cast<std::int8_t*>(hvGetData(i8.get())) = -5;
  EXPECT_EQ(hvGetScalar(i8.get()), -5.0);
  EXPECT_EQ(hvGetScalar(vtest::scalar(2.75).get()), 2.75);
  auto m = vtest::matrix(2, 2, {1, 2, 3, 4});
  // Indexes count from zero, so 3 is the last of the four elements and 4 is the first one refused.
  EXPECT_EQ(hvGetElementAsDouble(m.get(), 3), 4.0);
  EXPECT_THROW(hvGetElementAsDouble(m.get(), 4), qrfl::HostError);
  EXPECT_THROW(hvGetScalar(vtest::matrix(0, 0).get()), qrfl::HostError);
  EXPECT_THROW(hvGetScalar(vtest::cell({}).get()), qrfl::HostError);
  // A null array counts as empty, and so does any shape with a zero extent, such as 0 x 3.
  EXPECT_TRUE(hvIsEmpty(nullptr));
  EXPECT_TRUE(hvIsEmpty(vtest::matrix(0, 3).get()));
}

TEST_F(Arrays, TextIsUtf16AndConvertsBothWays) {
  hvArrayPtr t(hvCreateString("gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80"));  // "grüß 😀"
  EXPECT_EQ(hvGetClassID(t.get()), hvCHAR_CLASS);
  EXPECT_EQ(get_ustring(t.get()), u"gr\u00fc\u00df \U0001F600");
  // Four letters, a space and a surrogate pair make 4 + 1 + 2 = 7 units, though the same text
  // takes 11 bytes in UTF-8.
  EXPECT_EQ(dimsOf(t.get()), (std::vector<std::size_t>{1, 7}));  // the emoji is two units
  EXPECT_EQ(get_string(t.get()), "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80");
  char* narrow = hvArrayToString(t.get());
  EXPECT_STREQ(narrow, "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80");
  // The converted text is a buffer of the caller's own, separate from the array, and goes back
  // through hvFree.
  hvFree(narrow);
  char16_t* wide = hvArrayToString_UTF16(t.get());
  EXPECT_EQ(std::u16string(wide), get_ustring(t.get()));
  hvFree(wide);
  // The two conversions differ on an array that is not text: hvArrayToString answers null,
  // get_ustring raises.
  EXPECT_EQ(hvArrayToString(vtest::scalar(1).get()), nullptr);
  EXPECT_THROW(get_ustring(vtest::scalar(1).get()), qrfl::HostError);
  EXPECT_EQ(get_ustring(vtest::text("").get()), u"");
}

// Few fields are searched by name and many through a map: a struct growing past the change,
// field by field or created with them all, finds each field by its number and refuses no name twice.
TEST_F(Arrays, StructFieldsAreFoundAtEveryFieldCount) {
  std::vector<std::string> names;
  for (int f = 0; f < 40; ++f) names.push_back("f" + std::to_string(f));
  std::vector<const char*> pointers;
  for (const auto& n : names) pointers.push_back(n.c_str());
  // The struct starts with the first `given` names, and the loop then sets all 40. Fields below
  // `given` therefore exist already, and the others are appended one at a time.
  for (const std::size_t given : {0, 3, 16, 17, 40}) {
    hvArrayPtr s(hvCreateStructMatrix(1, 2, static_cast<int>(given), pointers.data()));
    for (std::size_t f = 0; f < names.size(); ++f) {
      hvSetField(s.get(), 1, names[f].c_str(), hvCreateDoubleScalar(static_cast<double>(f)));
      // Setting an existing field must not add one: with 16 given, the count stays 16 up to f = 15
      // and becomes 17 at f = 16.
      ASSERT_EQ(hvGetNumberOfFields(s.get()), static_cast<int>(std::max(given, f + 1))) << given << " " << f;
      // All earlier fields are looked up again after each step, so a field lost while the struct
      // grows is noticed at the step that lost it.
      for (std::size_t g = 0; g <= f; ++g) {
        ASSERT_EQ(hvGetScalar(hvGetField(s.get(), 1, names[g].c_str())), static_cast<double>(g)) << given << " " << f;
        // Element 0 never gets a value. A field belongs to every element, yet reads as null where
        // nothing was set.
        ASSERT_EQ(hvGetField(s.get(), 0, names[g].c_str()), nullptr);
        ASSERT_STREQ(hvGetFieldNameByNumber(s.get(), static_cast<int>(g)), names[g].c_str());
      }
      ASSERT_EQ(hvGetField(s.get(), 1, "absent"), nullptr);
    }
  }
}

TEST_F(Arrays, StructFieldsKeepTheirOrderAndOwnTheirValues) {
  const std::size_t before = hv::liveArrayCount();
  {
    const char* names[] = {"filename", "index"};
    hvArrayPtr s(hvCreateStructMatrix(1, 2, 2, names));
    EXPECT_EQ(hvGetNumberOfFields(s.get()), 2);
    hvSetField(s.get(), 1, "index", hvCreateDoubleScalar(7));
    hvSetField(s.get(), 0, "offset", hvCreateDoubleScalar(9));  // a new field, last
    EXPECT_STREQ(hvGetFieldNameByNumber(s.get(), 0), "filename");
    EXPECT_STREQ(hvGetFieldNameByNumber(s.get(), 2), "offset");
    EXPECT_EQ(hvGetScalar(hvGetField(s.get(), 1, "index")), 7.0);
    EXPECT_EQ(hvGetScalar(hvGetField(s.get(), 0, "offset")), 9.0);
    EXPECT_EQ(hvGetField(s.get(), 0, "index"), nullptr);       // no value yet
    EXPECT_EQ(hvGetField(s.get(), 0, "missing"), nullptr);     // no such field
    EXPECT_EQ(hvGetField(s.get(), 5, "index"), nullptr);       // no such element
    hvSetField(s.get(), 1, "index", hvCreateDoubleScalar(8));  // replaces and frees the old value
    // Three arrays are left: the struct, the index value 8 and the offset value 9. The 7 that was
    // replaced is already gone.
    EXPECT_EQ(hv::liveArrayCount(), before + 3);
    EXPECT_THROW(hvSetField(s.get(), 0, "not a name", nullptr), qrfl::HostError);
  }
  EXPECT_EQ(hv::liveArrayCount(), before);
}

TEST_F(Arrays, CellsOwnTheirValues) {
  hvArrayPtr c(hvCreateCellMatrix(1, 3));
  hvSetCell(c.get(), 2, hvCreateString("wav"));
  EXPECT_EQ(hvGetCell(c.get(), 0), nullptr);
  EXPECT_EQ(vtest::textOf(hvGetCell(c.get(), 2)), "wav");
  EXPECT_THROW(hvSetCell(c.get(), 3, nullptr), qrfl::HostError);
}

TEST_F(Arrays, SharedDataCopiesShareElementsAndOutliveTheOriginal) {
  hvArrayPtr a(hvCreateDoubleMatrix(2, 2, hvREAL));
  EXPECT_FALSE(hvIsSharedData(a.get()));
  hvArrayPtr copy(hvCreateSharedDataCopy(a.get()));
  EXPECT_EQ(hvGetData(copy.get()), hvGetData(a.get()));
  EXPECT_TRUE(hvIsSharedData(a.get()));
  EXPECT_TRUE(hvIsSharedData(copy.get()));
  // The write goes through the original after the copy was made and is still seen by the copy,
  // because hvGetData does not separate shared elements. Code that writes through it has to think
  // of the other holders.
  static_cast<double*>(hvGetData(a.get()))[3] = 4.5;
  a.reset();
  EXPECT_EQ(static_cast<const double*>(hvGetData(copy.get()))[3], 4.5);
  // Once the original is gone the copy is the sole holder, so sharing is a present state and not a
  // lasting mark.
  EXPECT_FALSE(hvIsSharedData(copy.get()));

  hvArrayPtr s = vtest::record({{"x", vtest::text("kept").release()}});
  hvArrayPtr sCopy(hvCreateSharedDataCopy(s.get()));
  EXPECT_TRUE(hvIsSharedData(s.get()));
  s.reset();
  EXPECT_FALSE(hvIsSharedData(sCopy.get()));
  EXPECT_EQ(vtest::textOf(hvGetField(sCopy.get(), 0, "x")), "kept");
  EXPECT_FALSE(hvIsSharedData(nullptr));
}

TEST_F(Arrays, FunctionHandlesRunTheirCallable) {
  int runs = 0;
  hvArrayPtr h(
      hvCreateFunctionHandle([&runs](int outCount, hvArray* outputs[], int inCount, const hvArray* const inputs[]) {
        ++runs;
        // The handle fills an output only if one was asked for; 3 x 2 gives the 6 checked below.
        if (outCount > 0) outputs[0] = hvCreateDoubleScalar(inCount > 0 ? hvGetScalar(inputs[0]) * 2 : -1);
      }));
  EXPECT_EQ(hvGetClassID(h.get()), hvFUNCTION_CLASS);
  EXPECT_EQ(get_number_of_elements(h.get()), 1u);
  hvArrayPtr three = vtest::scalar(3);
  const hvArray* in[] = {three.get()};
  hvArray* out[1] = {nullptr};
  hvInvokeFunctionHandle(h.get(), 1, out, 1, in);
  hvArrayPtr result(out[0]);
  EXPECT_EQ(hvGetScalar(result.get()), 6.0);
  // out[0] still holds the pointer that `result` now owns. With an output count of 0 the callable
  // leaves the slot alone.
  hvInvokeFunctionHandle(h.get(), 0, out, 0, nullptr);
  EXPECT_EQ(runs, 2);

  hvArrayPtr none(hvCreateFunctionHandleMatrix(0, 0, {}));
  EXPECT_TRUE(hvIsEmpty(none.get()));
  EXPECT_THROW(hvInvokeFunctionHandle(none.get(), 0, out, 0, nullptr), qrfl::HostError);
}

// Not a HostTest: the double free here is on purpose.
TEST(ArrayBookkeeping, DestroyingTwiceIsCountedNotActedOn) {
  hvArray* a = hvCreateDoubleScalar(1);
  // Counters are compared with their value at the start, since other tests in the process may have
  // moved them. The first destroy is valid, the second adds one, and destroying null adds nothing.
  const std::size_t invalid = hv::invalidDestroyCount();
  hvDestroyArray(a);
  hvDestroyArray(a);
  EXPECT_EQ(hv::invalidDestroyCount(), invalid + 1);
  hvDestroyArray(nullptr);
  EXPECT_EQ(hv::invalidDestroyCount(), invalid + 1);
}

}  // namespace
