// The tag decoder over tables written here byte by byte: what each type decodes to in either
// byte order, classic and BigTIFF, and what a hostile table gives: a typed error for a
// directory that cannot be read, a skipped entry with its warning otherwise, never a read
// outside the file or an allocation the file does not back.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "catalog_check.hpp"
#include "libqrfl/exception.hpp"
#include "messages.hpp"
#include "pixtiff/tags.hpp"

namespace {

using pixtiff::Tag;
using pixtiff::TagType;

// One entry as written: code, type, count and either the value's bytes (in the file's order,
// placed inline when they fit or after the table otherwise) or an explicit offset.
struct Entry {
  std::uint16_t code;
  std::uint16_t type;
  std::uint64_t count;
  std::vector<std::uint8_t> value;
  std::optional<std::uint64_t> offset{};  // written in place of the value when given
};

class TableWriter {
 public:
  TableWriter(bool bigTiff, bool bigEndian) : big_(bigTiff), bigEndian_(bigEndian) {}

  // Values of the type T in the file's byte order.
  template <typename T>
  std::vector<std::uint8_t> values(std::initializer_list<T> list) const {
    std::vector<std::uint8_t> out;
    for (T v : list) put(out, v);
    return out;
  }

  template <typename T>
  void put(std::vector<std::uint8_t>& out, T v) const {
    auto bytes = std::bit_cast<std::array<std::uint8_t, sizeof(T)>>(v);
    if ((std::endian::native == std::endian::big) != bigEndian_) std::reverse(bytes.begin(), bytes.end());
    out.insert(out.end(), bytes.begin(), bytes.end());
  }

  // The file: header, the directory right after it, then the values that do not fit inline.
  std::vector<std::uint8_t> file(const std::vector<Entry>& entries) const {
    std::vector<std::uint8_t> out{bigEndian_ ? std::uint8_t{'M'} : std::uint8_t{'I'},
                                  bigEndian_ ? std::uint8_t{'M'} : std::uint8_t{'I'}};
    const std::uint64_t ifd = big_ ? 16 : 8;
    if (big_) {
      put<std::uint16_t>(out, 43);
      put<std::uint16_t>(out, 8);
      put<std::uint16_t>(out, 0);
      put<std::uint64_t>(out, ifd);
    } else {
      put<std::uint16_t>(out, 42);
      put<std::uint32_t>(out, static_cast<std::uint32_t>(ifd));
    }
    const std::uint64_t inlineBytes = big_ ? 8 : 4;
    std::uint64_t next = ifd + (big_ ? 8 : 2) + entries.size() * (big_ ? 20 : 12) + (big_ ? 8 : 4);
    std::vector<std::uint8_t> tail;
    if (big_) {
      put<std::uint64_t>(out, entries.size());
    } else {
      put<std::uint16_t>(out, static_cast<std::uint16_t>(entries.size()));
    }
    for (const Entry& e : entries) {
      put(out, e.code);
      put(out, e.type);
      if (big_) {
        put<std::uint64_t>(out, e.count);
      } else {
        put<std::uint32_t>(out, static_cast<std::uint32_t>(e.count));
      }
      if (!e.offset && e.value.size() <= inlineBytes) {
        std::vector<std::uint8_t> field = e.value;
        field.resize(inlineBytes);
        out.insert(out.end(), field.begin(), field.end());
        continue;
      }
      const std::uint64_t at = e.offset.value_or(next);
      if (big_) {
        put<std::uint64_t>(out, at);
      } else {
        put<std::uint32_t>(out, static_cast<std::uint32_t>(at));
      }
      if (!e.offset) {
        tail.insert(tail.end(), e.value.begin(), e.value.end());
        next += e.value.size();
      }
    }
    if (big_) {
      put<std::uint64_t>(out, 0);
    } else {
      put<std::uint32_t>(out, 0);
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  }

  std::uint64_t ifdOffset() const { return big_ ? 16 : 8; }

 private:
  bool big_;
  bool bigEndian_;
};

pixtiff::ReadAt readerOf(const std::vector<std::uint8_t>& bytes) {
  return [&bytes](void* into, std::size_t n, std::uint64_t offset) -> std::size_t {
    if (offset >= bytes.size()) return 0;
    const std::size_t k = std::min<std::uint64_t>(n, bytes.size() - offset);
    std::memcpy(into, bytes.data() + offset, k);
    return k;
  };
}

std::vector<Tag> tagsOf(const std::vector<std::uint8_t>& bytes, std::vector<qrfl::BaseMsgID>* notes = nullptr) {
  const auto header = pixtiff::readHeader(readerOf(bytes), bytes.size());
  EXPECT_TRUE(header.has_value());
  return pixtiff::readTags(readerOf(bytes), header->firstIfd, header->format, notes);
}

template <typename T>
std::vector<T> as(const Tag& tag) {
  const auto* v = std::get_if<std::vector<T>>(&tag.value.data);
  EXPECT_NE(v, nullptr) << "tag " << tag.code << " holds another kind of value";
  return v ? *v : std::vector<T>{};
}

// The identifier of the typed error `read` throws, or "" when it throws none.
template <typename F>
std::string errorOf(F&& read) {
  try {
    read();
  } catch (const qrfl::IMsgIDException& e) {
    return e.get_error_id();
  }
  return "";
}

struct Layout {
  bool bigTiff;
  bool bigEndian;
};

class EveryType : public testing::TestWithParam<Layout> {};

TEST_P(EveryType, DecodesEachTypeInFileOrder) {
  const TableWriter w(GetParam().bigTiff, GetParam().bigEndian);
  const std::string twoStrings("first\0second\0", 13);
  std::vector<Entry> entries{
      {305, 2, twoStrings.size(), {twoStrings.begin(), twoStrings.end()}},
      {256, 3, 1, w.values<std::uint16_t>({640})},
      {258, 3, 3, w.values<std::uint16_t>({8, 8, 8})},
      {257, 4, 1, w.values<std::uint32_t>({480})},
      {282, 5, 1, w.values<std::uint32_t>({300, 4})},
      {33000, 6, 3, w.values<std::int8_t>({-1, 2, -128})},
      {33001, 7, 5, {0, 1, 2, 254, 255}},
      {33002, 8, 2, w.values<std::int16_t>({-2, 32767})},
      {33003, 9, 1, w.values<std::int32_t>({-70000})},
      {33004, 10, 2, w.values<std::int32_t>({-1, 3, 5, -8})},
      {33005, 11, 2, w.values<float>({1.5F, -0.25F})},
      {33006, 12, 1, w.values<double>({3.141592653589793})},
      {330, 13, 2, w.values<std::uint32_t>({4096, 8192})},
      {33007, 1, 2, {7, 200}},
      {256, 3, 1, w.values<std::uint16_t>({641})},  // a duplicate stays, in its place
      {33008, 3, 0, {}},
  };
  const auto tags = tagsOf(w.file(entries));
  ASSERT_EQ(tags.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(tags[i].code, entries[i].code);
    EXPECT_EQ(tags[i].value.type, entries[i].type);
    EXPECT_EQ(tags[i].value.count, entries[i].count);
  }
  EXPECT_EQ(std::get<std::string>(tags[0].value.data), std::string("first\0second", 12));
  EXPECT_EQ(tags[0].name, "Software");
  EXPECT_EQ(as<std::uint64_t>(tags[1]), std::vector<std::uint64_t>{640});
  EXPECT_EQ(tags[1].name, "ImageWidth");
  EXPECT_EQ(as<std::uint64_t>(tags[2]), (std::vector<std::uint64_t>{8, 8, 8}));
  EXPECT_EQ(as<std::uint64_t>(tags[3]), std::vector<std::uint64_t>{480});
  EXPECT_EQ(as<double>(tags[4]), std::vector<double>{75.0});
  EXPECT_EQ(as<std::int64_t>(tags[5]), (std::vector<std::int64_t>{-1, 2, -128}));
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(tags[6].value.data), (std::vector<std::uint8_t>{0, 1, 2, 254, 255}));
  EXPECT_EQ(tags[6].name, "");
  EXPECT_EQ(as<std::int64_t>(tags[7]), (std::vector<std::int64_t>{-2, 32767}));
  EXPECT_EQ(as<std::int64_t>(tags[8]), std::vector<std::int64_t>{-70000});
  EXPECT_EQ(as<double>(tags[9]), (std::vector<double>{-1.0 / 3.0, 5.0 / -8.0}));
  EXPECT_EQ(as<double>(tags[10]), (std::vector<double>{1.5, -0.25}));
  EXPECT_EQ(as<double>(tags[11]), std::vector<double>{3.141592653589793});
  EXPECT_EQ(as<std::uint64_t>(tags[12]), (std::vector<std::uint64_t>{4096, 8192}));
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(tags[13].value.data), (std::vector<std::uint8_t>{7, 200}));
  EXPECT_EQ(as<std::uint64_t>(tags[14]), std::vector<std::uint64_t>{641});
  EXPECT_TRUE(as<std::uint64_t>(tags[15]).empty());
}

TEST_P(EveryType, BigTiffTypesAndRationalsOverZero) {
  const TableWriter w(GetParam().bigTiff, GetParam().bigEndian);
  const auto tags = tagsOf(w.file({
      {273, 16, 2, w.values<std::uint64_t>({std::uint64_t{1} << 40, 7})},
      {33010, 17, 1, w.values<std::int64_t>({std::numeric_limits<std::int64_t>::min()})},
      {330, 18, 1, w.values<std::uint64_t>({std::uint64_t{5} << 33})},
      {283, 5, 2, w.values<std::uint32_t>({1, 0, 0, 0})},
  }));
  ASSERT_EQ(tags.size(), 4U);
  EXPECT_EQ(as<std::uint64_t>(tags[0]), (std::vector<std::uint64_t>{std::uint64_t{1} << 40, 7}));
  EXPECT_EQ(as<std::int64_t>(tags[1]), std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min()});
  EXPECT_EQ(as<std::uint64_t>(tags[2]), std::vector<std::uint64_t>{std::uint64_t{5} << 33});
  const auto ratios = as<double>(tags[3]);
  ASSERT_EQ(ratios.size(), 2U);
  EXPECT_TRUE(std::isinf(ratios[0]));
  EXPECT_TRUE(std::isnan(ratios[1]));
}

INSTANTIATE_TEST_SUITE_P(Layouts, EveryType,
                         testing::Values(Layout{false, false}, Layout{false, true}, Layout{true, false},
                                         Layout{true, true}),
                         [](const auto& info) {
                           return std::string(info.param.bigTiff ? "BigTiff" : "Classic") +
                                  (info.param.bigEndian ? "BigEndian" : "LittleEndian");
                         });

TEST(Header, ClassicBigTiffAndNotTiff) {
  const auto big = TableWriter(true, true).file({});
  const auto header = pixtiff::readHeader(readerOf(big), big.size());
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->format.bigTiff);
  EXPECT_EQ(header->firstIfd, 16U);
  for (const std::string& bad : std::vector<std::string>{"", "II*", std::string("XX*\0\x08\0\0\0", 8),
                                                         std::string("II+\0\x04\0\0\0\0\0\0\0\0\0\0\0", 16)}) {
    const std::vector<std::uint8_t> bytes(bad.begin(), bad.end());
    EXPECT_FALSE(pixtiff::readHeader(readerOf(bytes), bytes.size())) << bad;
  }
}

// A directory that cannot be read throws; nothing is read past the file.
TEST(HostileTable, DirectoryErrors) {
  const TableWriter classic(false, false);
  const TableWriter big(true, false);
  auto file = classic.file({{256, 3, 1, classic.values<std::uint16_t>({1})}});
  const pixtiff::IfdFormat classicFormat{false, false, file.size()};
  using namespace std::string_literals;
  const auto id = [](const char* key) { return "VELTRA:pictdata:pixload:"s + key; };
  EXPECT_EQ(errorOf([&] { pixtiff::readTags(readerOf(file), file.size() + 100, classicFormat); }),
            id("tagDirectoryOutsideFile"));
  EXPECT_EQ(
      errorOf([&] { pixtiff::readTags(readerOf(file), std::numeric_limits<std::uint64_t>::max(), classicFormat); }),
      id("tagDirectoryOutsideFile"));
  // The count's second byte is the file's last.
  EXPECT_EQ(errorOf([&] { pixtiff::readTags(readerOf(file), file.size() - 1, classicFormat); }),
            id("tagDirectoryOutsideFile"));

  // Ten entries claimed, one written.
  auto truncated = classic.file({{256, 3, 1, classic.values<std::uint16_t>({1})}});
  truncated[8] = 10;
  EXPECT_EQ(errorOf([&] { tagsOf(truncated); }), id("tagDirectoryTruncated"));

  // BigTIFF counts beyond what a directory may have, however large the file says it is.
  for (const std::uint64_t count : {std::uint64_t{65536}, std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
    auto huge = big.file({});
    std::memcpy(huge.data() + 16, &count, 8);
    const pixtiff::IfdFormat lying{true, false, std::uint64_t{1} << 62};
    EXPECT_EQ(errorOf([&] { pixtiff::readTags(readerOf(huge), 16, lying); }), id("tagDirectoryTooLarge")) << count;
  }

  // A file shorter than its size says: the reads come back short.
  const pixtiff::IfdFormat claimsMore{false, false, file.size() + 4096};
  EXPECT_EQ(errorOf([&] { pixtiff::readTags(readerOf(file), file.size() + 100, claimsMore); }),
            id("tagDirectoryOutsideFile"));
}

// An entry that cannot be read is left out with a warning; the others come back.
TEST(HostileTable, EntriesSkippedWithNotes) {
  for (const bool bigTiff : {false, true}) {
    const TableWriter w(bigTiff, false);
    const std::uint64_t maxCount = bigTiff ? ~std::uint64_t{0} : 0xFFFFFFFF;
    const auto file = w.file({
        {256, 3, 1, w.values<std::uint16_t>({7})},
        {257, 0, 1, {}},                                            // type 0 is no type
        {258, 19, 4, {}},                                           // neither is 19
        {273, 4, maxCount, {}, 8},                                  // count * 4 beyond any limit (overflow in BigTIFF)
        {279, 12, pixtiff::TagLimits{}.valueBytes / 8 + 1, {}, 8},  // just beyond the value limit
        {270, 2, 1000, {}, std::uint64_t{1} << 31},                 // value past the end of the file
        {271, 2, 16, {}, bigTiff ? ~std::uint64_t{0} - 4 : 0xFFFFFFF8},  // offset + size wraps
        {272, 2, pixtiff::TagLimits{}.valueBytes, {}, 8},                // within the limit, not within the file
        {305, 2, 3, {'o', 'k', 0}},
    });
    std::vector<qrfl::BaseMsgID> notes;
    const auto tags = tagsOf(file, &notes);
    ASSERT_EQ(tags.size(), 2U);
    EXPECT_EQ(tags[0].code, 256);
    EXPECT_EQ(std::get<std::string>(tags[1].value.data), "ok");
    std::vector<std::string> keys;
    for (const auto& n : notes) keys.push_back(n.key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"tagTypeUnknown", "tagTypeUnknown", "tagValueTooLarge", "tagValueTooLarge",
                                        "tagValueOutsideFile", "tagValueOutsideFile", "tagValueOutsideFile"}));
    EXPECT_EQ(std::get<std::uint64_t>(notes[0].arguments[0]), 257U);
    EXPECT_EQ(std::get<std::uint64_t>(notes[0].arguments[1]), w.ifdOffset());
    // Without a list for the notes the entries are left out just the same.
    EXPECT_EQ(tagsOf(file).size(), 2U);
  }
}

// Entries that name one stretch of the file again and again: the directory's budget, counted
// on the decoded values (8 bytes a number), ends them.
TEST(HostileTable, ValuesBoundInMemoryNotJustByTheFile) {
  const TableWriter w(false, false);
  std::vector<Entry> entries{{270, 2, 60, std::vector<std::uint8_t>(60, 'a')}};
  for (int i = 0; i < 3; ++i) entries.push_back({270, 2, 60, {}, 8 + 2 + 12 * 5 + 4});
  entries.push_back({273, 3, 10, {}, 8 + 2 + 12 * 5 + 4});  // 20 bytes in the file, 80 decoded
  const auto file = w.file(entries);
  const auto header = pixtiff::readHeader(readerOf(file), file.size());
  std::vector<qrfl::BaseMsgID> notes;
  const auto tags = pixtiff::readTags(readerOf(file), header->firstIfd, header->format, &notes, {64, 130});
  ASSERT_EQ(tags.size(), 2U);
  EXPECT_EQ(std::get<std::string>(tags[1].value.data), std::string(60, 'a'));
  std::vector<std::string> keys;
  for (const auto& n : notes) keys.push_back(n.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"tagValuesTooLarge", "tagValuesTooLarge", "tagValueTooLarge"}));
}

// A reader that gives back more than it was asked for, or nothing, is never trusted.
TEST(HostileTable, MisbehavingReader) {
  const TableWriter w(false, false);
  const auto file = w.file({{270, 2, 10, {'0', '1', '2', '3', '4', '5', '6', '7', '8', 0}}});
  const pixtiff::IfdFormat format{false, false, file.size()};
  std::size_t calls = 0;
  const pixtiff::ReadAt overeager = [&](void* into, std::size_t n, std::uint64_t offset) -> std::size_t {
    ++calls;
    readerOf(file)(into, n, offset);
    return n + 1;
  };
  EXPECT_EQ(errorOf([&] { pixtiff::readTags(overeager, 8, format); }),
            "VELTRA:pictdata:pixload:tagDirectoryOutsideFile");
  EXPECT_EQ(calls, 1U);
  // The value's read comes back empty: the entry is left out.
  const pixtiff::ReadAt tableOnly = [&](void* into, std::size_t n, std::uint64_t offset) -> std::size_t {
    return offset < 8 + 2 + 12 ? readerOf(file)(into, n, offset) : 0;
  };
  std::vector<qrfl::BaseMsgID> notes;
  EXPECT_TRUE(pixtiff::readTags(tableOnly, 8, format, &notes).empty());
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_EQ(notes[0].key, "tagValueOutsideFile");
}

// Random tables: each ends in a list of tags or one of the decoder's typed errors, and every
// value it returns lies in the file.
TEST(HostileTable, RandomTablesNeverEscape) {
  std::mt19937_64 random(20);
  for (int round = 0; round < 3000; ++round) {
    const bool bigTiff = round % 2 == 1;
    const TableWriter w(bigTiff, round % 4 >= 2);
    std::vector<std::uint8_t> file = w.file({});
    const std::size_t extra = random() % 600;
    for (std::size_t i = 0; i < extra; ++i) file.push_back(static_cast<std::uint8_t>(random()));
    // Small entry counts and offsets near the data now and then, so that whole tables are read.
    if (random() % 2) file[w.ifdOffset()] = static_cast<std::uint8_t>(random() % 40);
    if (file.size() > w.ifdOffset() + 1) file[w.ifdOffset() + 1] = 0;
    const pixtiff::IfdFormat format{bigTiff, (std::endian::native == std::endian::big) != (round % 4 >= 2),
                                    file.size()};
    const std::uint64_t ifd = random() % 4 ? w.ifdOffset() : random() % (file.size() + 8);
    try {
      std::vector<qrfl::BaseMsgID> notes;
      const auto tags = pixtiff::readTags(readerOf(file), ifd, format, &notes);
      for (const auto& t : tags) {
        const std::size_t itemBytes = pixtiff::tagTypeSize(t.value.type);
        ASSERT_GT(itemBytes, 0U);
        ASSERT_LE(t.value.count * itemBytes, file.size());
      }
    } catch (const qrfl::IMsgIDException& e) {
      ASSERT_EQ(e.get_error_id().rfind("VELTRA:pictdata:pixload:tagDirectory", 0), 0U) << e.get_error_id();
    }
  }
}

TEST(TagNames, FromLibtiffsFieldTables) {
  EXPECT_EQ(pixtiff::tagName(256), "ImageWidth");
  EXPECT_EQ(pixtiff::tagName(270), "ImageDescription");
  EXPECT_EQ(pixtiff::tagName(330), "SubIFD");
  EXPECT_EQ(pixtiff::tagName(317), "Predictor");  // a codec's tag
  EXPECT_EQ(pixtiff::tagName(347), "JPEGTables");
  EXPECT_EQ(pixtiff::tagName(65000), "");
  EXPECT_EQ(pixtiff::tagName(0), "");
}

TEST(Text, Utf8ElseCp1252ElseLatin1) {
  EXPECT_EQ(pixtiff::textAsUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(pixtiff::textAsUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  // 0x81 is not cp1252: the whole text is Latin-1.
  EXPECT_EQ(pixtiff::textAsUtf8("\x80\x81"), "\xC2\x80\xC2\x81");
  EXPECT_EQ(pixtiff::textAsUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(TagMessages, CatalogCoversThem) { vtest::expectCatalogCovers<pixtiff::Messages>(); }

}  // namespace
