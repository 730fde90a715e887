// Decoding a TIFF directory's tags from the file's bytes, bounded by the file, and libtiff's names
// for them.
#include "pixtiff/tags.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "libqri18n/utf.hpp"
#include "libqrtiffgwutils/messages.hpp"
#include "messages.hpp"

namespace pixtiff {
namespace {

// Turns a TIFF directory into typed values through positioned reads, with libtiff asked only for
// tag names. readHeader settles byte order, classic or BigTIFF layout and the first directory's
// offset, and the format it fills in governs how entries are read afterwards. visitTags loads the
// entry table, drops entries of unknown type, excessive size or out-of-file values, and hands the
// rest to a callback; readTags is built on it and decodes and names each one. TagFile binds these
// steps to an open descriptor.
template <typename T>
T byteSwap(T v) {
  auto bytes = std::bit_cast<std::array<std::uint8_t, sizeof(T)>>(v);
  std::reverse(bytes.begin(), bytes.end());
  return std::bit_cast<T>(bytes);
}

// The values of one entry, from its raw bytes in the file's byte order.
class ValueDecoder {
 public:
  explicit ValueDecoder(bool swapped) : swapped_(swapped) {}

  template <typename T>
  T get(const std::uint8_t* p) const {
    T v;
    // Copied rather than dereferenced because `p` may be unaligned: a BigTIFF entry's 8-byte count
    // starts at its byte 4.
    std::memcpy(&v, p, sizeof v);
    return swapped_ ? byteSwap(v) : v;
  }

  // `p` holds the entry's count values (`bytes` bytes) as stored.
  TagValue::Data decode(TagType type, const std::uint8_t* p, std::size_t bytes, std::uint64_t count) const {
    // `bytes` must equal count * tagTypeSize(type): the text and byte cases go by `bytes`, the
    // numeric ones by `count`.
    switch (type) {
      case TagType::ascii: {
        std::string text(p, p + bytes);
        // Only trailing NULs go. Those between strings stay, so "a\0b\0" becomes the three
        // characters "a\0b".
        text.erase(text.find_last_not_of('\0') + 1);  // npos + 1 is 0: all NULs give ""
        return text;
      }
      case TagType::byte:
      case TagType::undefined:
        return std::vector<std::uint8_t>(p, p + bytes);
      case TagType::shortInt:
        return widened<std::uint64_t, std::uint16_t>(p, count);
      case TagType::longInt:
      case TagType::ifd:
        return widened<std::uint64_t, std::uint32_t>(p, count);
      case TagType::long8:
      case TagType::ifd8:
        return widened<std::uint64_t, std::uint64_t>(p, count);
      case TagType::sbyte:
        return widened<std::int64_t, std::int8_t>(p, count);
      case TagType::sshort:
        return widened<std::int64_t, std::int16_t>(p, count);
      case TagType::slong:
        return widened<std::int64_t, std::int32_t>(p, count);
      case TagType::slong8:
        return widened<std::int64_t, std::int64_t>(p, count);
      case TagType::floatValue: {
        std::vector<double> out(count);
        // Swapped as an integer and reinterpreted afterwards, so a pattern still in the wrong
        // order never exists as a float, where a copy might alter NaN bits.
        for (std::uint64_t i = 0; i < count; ++i) out[i] = std::bit_cast<float>(get<std::uint32_t>(p + 4 * i));
        return out;
      }
      case TagType::doubleValue: {
        std::vector<double> out(count);
        for (std::uint64_t i = 0; i < count; ++i) out[i] = std::bit_cast<double>(get<std::uint64_t>(p + 8 * i));
        return out;
      }
      case TagType::rational:
        return ratios<std::uint32_t>(p, count);
      case TagType::srational:
        return ratios<std::int32_t>(p, count);
    }
    // Only a type number outside the enumeration gets here; visitTags skips those before readTags
    // can decode them.
    return {};
  }

 private:
  template <typename Out, typename In>
  std::vector<Out> widened(const std::uint8_t* p, std::uint64_t count) const {
    std::vector<Out> out(count);
    // Read at the stored width and signedness first, then widened, so the sign survives: an sshort
    // stored as 0xFFFE becomes -2, not 65534.
    for (std::uint64_t i = 0; i < count; ++i) out[i] = static_cast<Out>(get<In>(p + sizeof(In) * i));
    return out;
  }

  // A denominator of 0 gives an infinity (or NaN for 0/0), as the division does.
  template <typename Part>
  std::vector<double> ratios(const std::uint8_t* p, std::uint64_t count) const {
    std::vector<double> out(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      // The numerator comes first, then the denominator, 4 bytes each and swapped separately. Both
      // fit a double exactly, so only the division rounds.
      out[i] = static_cast<double>(get<Part>(p + 8 * i)) / static_cast<double>(get<Part>(p + 8 * i + 4));
    }
    return out;
  }

  // Relative to this machine, not a fixed order: true when the file's byte order differs from the
  // native one.
  bool swapped_;
};

// An in-memory file just big enough for libtiff to open: the handle whose field table (its own
// tags, and each configured codec's once that codec is selected) names the tags.
class NameSource {
 public:
  // Writes the whole file in native order, since `put` copies integers as they lie in memory; the
  // order mark must therefore match the machine. The result is 86 bytes: header 8, entry count 2,
  // six entries of 12, next offset 4.
  NameSource() {
    const auto u16 = [&](std::uint16_t v) { put(&v, 2); };
    const auto u32 = [&](std::uint32_t v) { put(&v, 4); };
    bytes_ = {std::endian::native == std::endian::little ? std::uint8_t{'I'} : std::uint8_t{'M'},
              std::endian::native == std::endian::little ? std::uint8_t{'I'} : std::uint8_t{'M'}};
    u16(42);
    // The directory follows the 8-byte header directly.
    u32(8);
    // One 1 by 1 grey pixel: width, length, bits, photometric, strip offset, strip byte count.
    const std::array<std::array<std::uint32_t, 4>, 6> entries{
        {{256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 8}, {262, 3, 1, 1}, {273, 4, 1, 0}, {279, 4, 1, 1}}};
    // Entries must be in ascending tag order, as TIFF requires.
    u16(entries.size());
    for (const auto& e : entries) {
      u16(static_cast<std::uint16_t>(e[0]));
      u16(static_cast<std::uint16_t>(e[1]));
      u32(e[2]);
      // A SHORT value sits in the field's first two bytes.
      if (e[1] == 3) {
        u16(static_cast<std::uint16_t>(e[3]));
        u16(0);
      } else {
        u32(e[3]);
      }
    }
    // A next-directory offset of 0 ends the chain.
    u32(0);
  }

  // The handle reads from this object through the callbacks, so the object must outlive it; the
  // handle is closed before this returns.
  std::vector<std::pair<std::uint16_t, std::string>> names() {
    const std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                                   &TIFFOpenOptionsFree);
    // Its own handlers: nothing reaches the process-wide error record.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &quiet, nullptr);
    // The "m" in the mode turns memory mapping off, so reads go through readProc. When the open
    // fails the pointer is null and TIFFClose is not called.
    const std::unique_ptr<TIFF, decltype(&TIFFClose)> tiff(
        TIFFClientOpenExt("tag names", "rm", this, &readProc, &writeProc, &seekProc, &closeProc, &sizeProc, &mapProc,
                          &unmapProc, options.get()),
        &TIFFClose);
    std::vector<std::pair<std::uint16_t, std::string>> found;
    // nameTable keeps whatever this returns, so after a failed open each tag stays nameless for
    // the life of the process.
    if (!tiff) return found;
    // Selecting a codec merges its tags into the handle's field table, where they stay.
    const std::unique_ptr<TIFFCodec, decltype(&_TIFFfree)> codecs(TIFFGetConfiguredCODECs(), &_TIFFfree);
    // The list ends at an entry with a null name, and is itself null if it could not be allocated.
    for (const TIFFCodec* c = codecs.get(); c && c->name; ++c) {
      TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, static_cast<int>(c->scheme));
    }
    // In code order, as tagName's search needs.
    for (std::uint32_t code = 0; code <= std::numeric_limits<std::uint16_t>::max(); ++code) {
      const TIFFField* field = TIFFFindField(tiff.get(), code, TIFF_ANY);
      // The name is copied into a string because libtiff's own text belongs to the handle, which
      // closes on return.
      if (field && TIFFFieldName(field)) found.emplace_back(static_cast<std::uint16_t>(code), TIFFFieldName(field));
    }
    return found;
  }

 private:
  void put(const void* v, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(v);
    bytes_.insert(bytes_.end(), p, p + n);
  }

  static NameSource& self(thandle_t h) { return *static_cast<NameSource*>(h); }
  // A non-zero result tells libtiff the message is handled, which keeps it from going on to the
  // global handlers.
  static int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }
  static tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
    NameSource& s = self(h);
    // seekProc accepts positions beyond the end, so this test must come before the subtraction
    // below, which would wrap.
    if (n <= 0 || s.pos_ >= s.bytes_.size()) return 0;
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), s.bytes_.size() - s.pos_);
    std::memcpy(buf, s.bytes_.data() + s.pos_, k);
    s.pos_ += k;
    return static_cast<tmsize_t>(k);
  }
  static tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }
  static toff_t seekProc(thandle_t h, toff_t off, int whence) {
    NameSource& s = self(h);
    if (whence == SEEK_SET) {
      s.pos_ = off;
    } else if (whence == SEEK_CUR) {
      // toff_t is unsigned, so a negative offset arrives wrapped and the addition wraps it back:
      // from position 20, -4 gives 16.
      s.pos_ += off;
    } else {
      s.pos_ = s.bytes_.size() + off;
    }
    return s.pos_;
  }
  static int closeProc(thandle_t) { return 0; }
  static toff_t sizeProc(thandle_t h) { return self(h).bytes_.size(); }
  static int mapProc(thandle_t, void**, toff_t*) { return 0; }
  static void unmapProc(thandle_t, void*, toff_t) {}

  std::vector<std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
};

// Sorted by code. The first call pays for opening the in-memory file and probing 65536 codes.
const std::vector<std::pair<std::uint16_t, std::string>>& nameTable() {
  // Built once, then only read: safe from any thread.
  static const std::vector<std::pair<std::uint16_t, std::string>> table = NameSource().names();
  return table;
}

// Handles code points up to 0xFFFF, which covers both single bytes and the char16_t table. For
// example, 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// cp1252's characters for 0x80..0x9F; 0 where it has none.
constexpr std::array<char16_t, 32> kCp1252High{0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                               0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes one value of the type takes once decoded.
std::size_t decodedBytes(TagType type) {
  // An sbyte counts as 8, not 1, because decoding widens it to a 64-bit integer.
  return type == TagType::ascii || type == TagType::byte || type == TagType::undefined ? 1 : 8;
}

// May return fewer bytes than asked; readExactly does the looping. Errors come back as 0, just
// like the end of the file.
std::size_t preadAll(int fd, void* into, std::size_t n, std::uint64_t offset) {
  // A larger offset would turn negative in the cast to off_t.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  for (;;) {
    const ssize_t got = ::pread(fd, into, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

}  // namespace

// Repeats short reads until `n` bytes are in. On failure `into` may be partly overwritten. With n
// of 0 it succeeds without calling `read`, as for a directory with no entries.
bool readExactly(const ReadAt& read, void* into, std::size_t n, std::uint64_t offset) {
  auto* out = static_cast<std::uint8_t*>(into);
  std::size_t done = 0;
  while (done < n) {
    const std::size_t got = read(out + done, n - done, offset + done);
    // A count above the request would make n - done wrap, so it is treated as a failure, like the
    // end of the file.
    if (got == 0 || got > n - done) return false;
    done += got;
  }
  return true;
}

std::size_t tagTypeSize(std::uint16_t type) {
  switch (static_cast<TagType>(type)) {
    case TagType::byte:
    case TagType::ascii:
    case TagType::sbyte:
    case TagType::undefined:
      return 1;
    case TagType::shortInt:
    case TagType::sshort:
      return 2;
    case TagType::longInt:
    case TagType::slong:
    case TagType::floatValue:
    case TagType::ifd:
      return 4;
    case TagType::rational:
    case TagType::srational:
    case TagType::doubleValue:
    case TagType::long8:
    case TagType::slong8:
    case TagType::ifd8:
      return 8;
  }
  // 0 marks an unknown type, which visitTags notes and skips.
  return 0;
}

// One undefined byte decides for the whole text. 0x80 alone becomes the euro sign, E2 82 AC; if
// 0x81 occurs as well, the text is taken as Latin-1 and the same 0x80 becomes C2 80.
std::string textAsUtf8(const std::string& text) {
  if (qri18n::isWellFormedUtf8(text)) return text;
  const bool cp1252 = std::none_of(text.begin(), text.end(), [](char ch) {
    const auto b = static_cast<std::uint8_t>(ch);
    return b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] == 0;
  });
  std::string out;
  out.reserve(text.size() * 2);
  for (const char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    appendUtf8(out, cp1252 && b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char32_t{b});
  }
  return out;
}

// The reference points into the static table or to a static empty string, so it stays valid after
// the call. An empty result means libtiff has no name for the code.
const std::string& tagName(std::uint16_t code) {
  static const std::string none;
  const auto& table = nameTable();
  const auto it = std::lower_bound(table.begin(), table.end(), code,
                                   [](const auto& entry, std::uint16_t c) { return entry.first < c; });
  return it != table.end() && it->first == code ? it->second : none;
}

// A table that cannot be read throws, while a bad entry costs only itself and a note if `notes` is
// given. The bytes passed to `visit` lie in the table or in a reused buffer, so the callback must
// copy what it wants to keep.
void visitTags(const ReadAt& read, std::uint64_t ifdOffset, IfdFormat format,
               const std::function<void(const RawEntry&)>& visit, std::vector<qrfl::BaseMsgID>* notes, TagLimits limits,
               DirectoryBytes* seen) {
  // Cleared before the checks, so a throw cannot leave an earlier directory's bytes in it.
  if (seen) {
    seen->table.clear();
    seen->values.clear();
  }
  const ValueDecoder decoder(format.byteSwapped);
  const std::uint64_t countBytes = format.bigTiff ? 8 : 2;
  const std::uint64_t entryBytes = format.bigTiff ? 20 : 12;
  const std::uint64_t inlineBytes = format.bigTiff ? 8 : 4;
  const std::uint64_t size = format.fileSize;

  // The offset is compared first so that the subtraction cannot wrap; the later checks on the
  // table size rely on both tests.
  if (ifdOffset > size || size - ifdOffset < countBytes) throwTagDirectoryOutsideFile(ifdOffset, size);
  std::array<std::uint8_t, 8> head{};
  if (!readExactly(read, head.data(), countBytes, ifdOffset)) throwTagDirectoryOutsideFile(ifdOffset, size);
  const std::uint64_t count =
      format.bigTiff ? decoder.get<std::uint64_t>(head.data()) : decoder.get<std::uint16_t>(head.data());
  if (count > kMaxTagEntries) throwTagDirectoryTooLarge(ifdOffset, count);
  // count is at most 65535, so the product cannot overflow.
  const std::uint64_t tableBytes = count * entryBytes;
  // Checked before the table is allocated. Ten classic entries at offset 8 need 2 + 120 bytes, so
  // a file of at least 130.
  if (size - ifdOffset - countBytes < tableBytes) throwTagDirectoryTruncated(ifdOffset, count, size);
  std::vector<std::uint8_t> table(tableBytes);
  if (!readExactly(read, table.data(), table.size(), ifdOffset + countBytes)) {
    throwTagDirectoryTruncated(ifdOffset, count, size);
  }
  if (seen) {
    // The count's bytes come first, then the entries, all in the file's byte order.
    seen->table.assign(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(countBytes));
    seen->table.insert(seen->table.end(), table.begin(), table.end());
  }

  std::vector<std::uint8_t> raw;  // an out-of-line value, one entry's at a time
  std::uint64_t directoryBudget = limits.directoryBytes;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = table.data() + i * entryBytes;
    const auto code = decoder.get<std::uint16_t>(entry);
    const auto type = decoder.get<std::uint16_t>(entry + 2);
    const std::uint64_t n =
        format.bigTiff ? decoder.get<std::uint64_t>(entry + 4) : decoder.get<std::uint32_t>(entry + 4);
    // Classic entries are code 2, type 2, count 4 and field 4 bytes; BigTIFF widens the count and
    // the field to 8, moving the field from byte 8 to byte 12.
    const std::uint8_t* field = entry + (format.bigTiff ? 12 : 8);
    const std::size_t itemBytes = tagTypeSize(type);
    if (itemBytes == 0) {
      if (notes) {
        notes->push_back(qrfl::makeBaseMsgID<VELTRA::pictdata::pixload::tagTypeUnknown>(std::uint64_t{code}, ifdOffset,
                                                                                        std::uint64_t{type}));
      }
      continue;
    }
    // Numbers are decoded to 8 bytes each, text and bytes kept as they are.
    const std::size_t heldBytes = std::max<std::size_t>(itemBytes, decodedBytes(static_cast<TagType>(type)));
    // Dividing the limit avoids overflow from a huge `n` and bounds the products below. With a
    // limit of 1000 bytes, 125 SHORTs pass, since each is held in 8 bytes though stored in 2.
    if (n > limits.valueBytes / heldBytes) {
      if (notes) {
        notes->push_back(qrfl::makeBaseMsgID<VELTRA::pictdata::pixload::tagValueTooLarge>(
            std::uint64_t{code}, ifdOffset, n, std::uint64_t{type}));
      }
      continue;
    }
    // Skipping leaves the budget untouched, so a smaller entry later on may still fit.
    if (n * heldBytes > directoryBudget) {
      if (notes) {
        notes->push_back(
            qrfl::makeBaseMsgID<VELTRA::pictdata::pixload::tagValuesTooLarge>(std::uint64_t{code}, ifdOffset));
      }
      continue;
    }
    const std::uint64_t valueBytes = n * itemBytes;
    const std::uint8_t* value = field;  // in the entry, or read into `raw`
    // Three SHORTs take 6 bytes: out of line in a classic file, within the field in BigTIFF.
    if (valueBytes > inlineBytes) {
      const std::uint64_t at = format.bigTiff ? decoder.get<std::uint64_t>(field) : decoder.get<std::uint32_t>(field);
      // Bounded by the file before anything is allocated.
      const bool inside = at <= size && size - at >= valueBytes;
      if (inside) raw.resize(valueBytes);
      if (!inside || !readExactly(read, raw.data(), valueBytes, at)) {
        if (notes) {
          notes->push_back(qrfl::makeBaseMsgID<VELTRA::pictdata::pixload::tagValueOutsideFile>(
              std::uint64_t{code}, ifdOffset, at, valueBytes));
        }
        continue;
      }
      value = raw.data();
      // Only out-of-line values are added, in entry order; inline ones are already in
      // `seen->table`.
      if (seen)
        seen->values.insert(seen->values.end(), raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(valueBytes));
    }
    directoryBudget -= n * heldBytes;
    // An entry with a count of 0 is visited too, with size 0.
    visit({code, type, n, value, static_cast<std::size_t>(valueBytes)});
  }
}

// Decoding copies each value out of visitTags' buffers, so the tags own their data. Without names,
// the libtiff table is not touched.
std::vector<Tag> readTags(const ReadAt& read, std::uint64_t ifdOffset, IfdFormat format,
                          std::vector<qrfl::BaseMsgID>* notes, TagLimits limits, bool withNames) {
  const ValueDecoder decoder(format.byteSwapped);
  std::vector<Tag> tags;
  visitTags(
      read, ifdOffset, format,
      [&](const RawEntry& e) {
        tags.push_back({e.code,
                        withNames ? tagName(e.code) : std::string(),
                        {e.type, e.count, decoder.decode(static_cast<TagType>(e.type), e.bytes, e.size, e.count)}});
      },
      notes, limits);
  return tags;
}

// `i` must be below e.count, which is not checked here, and `byteSwapped` must be that of the
// visited format. Signed, floating, text and undefined types give 0, the same as a stored 0, so
// check the type where that matters.
std::uint64_t unsignedAt(const RawEntry& e, std::uint64_t i, bool byteSwapped) {
  const ValueDecoder decoder(byteSwapped);
  switch (static_cast<TagType>(e.type)) {
    case TagType::byte:
      return e.bytes[i];
    case TagType::shortInt:
      return decoder.get<std::uint16_t>(e.bytes + 2 * i);
    case TagType::longInt:
    case TagType::ifd:
      return decoder.get<std::uint32_t>(e.bytes + 4 * i);
    case TagType::long8:
    case TagType::ifd8:
      return decoder.get<std::uint64_t>(e.bytes + 8 * i);
    default:
      return 0;
  }
}

std::optional<TiffHeader> readHeader(const ReadAt& read, std::uint64_t fileSize) {
  std::array<std::uint8_t, 16> b{};
  // A classic header needs only 8 bytes, so a 10-byte file reads 10 and leaves the rest of the
  // buffer zero.
  if (fileSize < 8 || !readExactly(read, b.data(), std::min<std::uint64_t>(fileSize, b.size()), 0)) return {};
  TiffHeader header;
  header.format.fileSize = fileSize;
  if (b[0] == 'I' && b[1] == 'I') {
    header.format.byteSwapped = std::endian::native != std::endian::little;
  } else if (b[0] == 'M' && b[1] == 'M') {
    header.format.byteSwapped = std::endian::native != std::endian::big;
  } else {
    return {};
  }
  const ValueDecoder decoder(header.format.byteSwapped);
  const auto version = decoder.get<std::uint16_t>(b.data() + 2);
  if (version == 42) {
    // Taken as stored; visitTags checks it against the file size.
    header.firstIfd = decoder.get<std::uint32_t>(b.data() + 4);
    return header;
  }
  // BigTIFF: offsets of 8 bytes, then a reserved 0, then the first directory's offset.
  if (version != 43 || fileSize < 16 || decoder.get<std::uint16_t>(b.data() + 4) != 8 ||
      decoder.get<std::uint16_t>(b.data() + 6) != 0) {
    return {};
  }
  header.format.bigTiff = true;
  header.firstIfd = decoder.get<std::uint64_t>(b.data() + 8);
  return header;
}

TagFile::TagFile(const std::filesystem::path& path) {
  // Must not return: the code after its calls relies on a valid descriptor and header.
  const auto cannotOpen = [&] { qrfl::Thrower<VELTRA::tiffgwutils::cannotOpen>{}(qri18n::toUtf16(path.string())); };
  // Stored in the member at once, so a throw further down still closes the descriptor through
  // file_'s destructor.
  file_.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // Only regular files pass, because the bounds checks rest on st_size.
  if (file_.fd < 0 || ::fstat(file_.fd, &st) != 0 || !S_ISREG(st.st_mode)) cannotOpen();
  // Captures the descriptor's number without owning it, so it works only while file_ is open.
  read_ = [fd = file_.fd](void* into, std::size_t n, std::uint64_t offset) { return preadAll(fd, into, n, offset); };
  const auto header = readHeader(read_, static_cast<std::uint64_t>(st.st_size));
  if (!header) cannotOpen();
  header_ = *header;
}

TagFile::Descriptor::~Descriptor() {
  if (fd >= 0) ::close(fd);
}

// pread leaves the file position alone, so calls do not disturb one another.
std::vector<Tag> TagFile::tags(std::uint64_t ifdOffset, std::vector<qrfl::BaseMsgID>* notes) const {
  return readTags(read_, ifdOffset, header_.format, notes);
}

}  // namespace pixtiff
