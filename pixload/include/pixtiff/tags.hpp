// The tags of one TIFF image directory, decoded straight from the file's bytes: every entry in
// file order, every TIFF type, classic and BigTIFF in either byte order, with libtiff's names.
// Reading is bounded by the file: a hostile table gives a typed error or a skipped entry with
// a note, never an unbounded read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "libqrfl/base_msg_id.hpp"

namespace pixtiff {

// The TIFF field types, by their codes in the file.
enum class TagType : std::uint16_t {
  byte = 1,
  ascii = 2,
  shortInt = 3,
  longInt = 4,
  rational = 5,
  sbyte = 6,
  undefined = 7,
  sshort = 8,
  slong = 9,
  srational = 10,
  floatValue = 11,
  doubleValue = 12,
  ifd = 13,
  long8 = 16,
  slong8 = 17,
  ifd8 = 18,
};

// Bytes one value of the type takes in the file; 0 for a code TIFF does not define.
std::size_t tagTypeSize(std::uint16_t type);

// One entry's value. `data` holds, by type: ascii as the text without its trailing NULs (several
// strings stay NUL-separated); byte and undefined as bytes; unsigned types (short, long, long8,
// ifd, ifd8) and signed ones (sbyte, sshort, slong, slong8) widened to 64 bits; float, double,
// rational and srational as doubles (a rational as numerator / denominator).
struct TagValue {
  std::uint16_t type = 0;   // the type code as stored
  std::uint64_t count = 0;  // the count as stored
  using Data = std::variant<std::string, std::vector<std::uint8_t>, std::vector<std::uint64_t>,
                            std::vector<std::int64_t>, std::vector<double>>;
  Data data;
};

struct Tag {
  std::uint16_t code = 0;
  std::string name;  // libtiff's name of the tag; empty when libtiff does not know it
  TagValue value;
};

// The positioned read the file gives: reads up to n bytes at offset, returns the bytes read.
using ReadAt = std::function<std::size_t(void* into, std::size_t n, std::uint64_t offset)>;

// Reads exactly `n` bytes at `offset` through `read` unless the file ends first; false then.
bool readExactly(const ReadAt& read, void* into, std::size_t n, std::uint64_t offset);

struct IfdFormat {
  bool bigTiff = false;
  bool byteSwapped = false;  // the file's byte order is not this machine's
  std::uint64_t fileSize = 0;
};

// The most entries a directory may have (a classic directory's count cannot say more): beyond
// it a table is refused whatever the file's size.
inline constexpr std::uint64_t kMaxTagEntries = 65535;

// What one directory's values may take in memory once decoded (8 bytes a number, 1 a byte or a
// character), each and all together: a few entries can name the same large stretch of a file
// many times over, so the file's size alone does not bound them.
struct TagLimits {
  std::uint64_t valueBytes = std::uint64_t{256} << 20;
  std::uint64_t directoryBytes = std::uint64_t{1} << 30;
};

// Every entry of the directory at `ifdOffset`, in file order. A directory that does not lie
// whole inside the file, or claims more than kMaxTagEntries entries, throws a typed error
// (VELTRA:pictdata:pixload:tagDirectoryOutsideFile, tagDirectoryTruncated, tagDirectoryTooLarge).
// An entry of an unknown type, whose value lies outside the file, or whose value would pass one
// of the limits, is left out; `notes`, when given, then gets a warning naming it (tagTypeUnknown,
// tagValueOutsideFile, tagValueTooLarge, tagValuesTooLarge).
// One entry as the decoder finds it: its values' bytes as stored (in the file's byte order),
// valid only during the visit.
struct RawEntry {
  std::uint16_t code = 0;
  std::uint16_t type = 0;
  std::uint64_t count = 0;
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
};

// The bytes a walk of one directory read, as stored: the count field and the entries, then the
// value of each entry it kept whose value lies outside its entry, one after the other in entry
// order. What a later directory is compared with to tell that it reads the same.
struct DirectoryBytes {
  std::vector<std::uint8_t> table;
  std::vector<std::uint8_t> values;
};

// The walk readTags makes, with the same bounds, limits and notes, handing each entry it keeps
// to `visit` undecoded: for a reader that needs a few values and no copy of the others. `seen`,
// when given, gets the bytes the walk read (cleared first).
void visitTags(const ReadAt& read, std::uint64_t ifdOffset, IfdFormat format,
               const std::function<void(const RawEntry&)>& visit, std::vector<qrfl::BaseMsgID>* notes = nullptr,
               TagLimits limits = {}, DirectoryBytes* seen = nullptr);

// Value `i` of an entry of an unsigned integer type (byte, short, long, long8, ifd, ifd8) in
// this machine's order; 0 for any other type.
std::uint64_t unsignedAt(const RawEntry& entry, std::uint64_t i, bool byteSwapped);

// `withNames` false leaves every name empty (a reader that needs only codes and values).
std::vector<Tag> readTags(const ReadAt& read, std::uint64_t ifdOffset, IfdFormat format,
                          std::vector<qrfl::BaseMsgID>* notes = nullptr, TagLimits limits = {}, bool withNames = true);

// Text of an ascii value as UTF-8: as stored when it is UTF-8, else read as cp1252, else (a byte
// cp1252 leaves undefined) as Latin-1, so that no byte is lost. NULs stay.
std::string textAsUtf8(const std::string& text);

// libtiff's name for a tag code (its own tags and its codecs'), empty when it has none.
const std::string& tagName(std::uint16_t code);

struct TiffHeader {
  IfdFormat format;
  std::uint64_t firstIfd = 0;
};

// The header at the start of the file, or none when the bytes are no TIFF header.
std::optional<TiffHeader> readHeader(const ReadAt& read, std::uint64_t fileSize);

// A file opened for reading its tags: one descriptor, positioned reads.
class TagFile {
 public:
  // Throws VELTRA:tiffgwutils:cannotOpen when the file cannot be opened or is no TIFF file.
  explicit TagFile(const std::filesystem::path& path);
  TagFile(const TagFile&) = delete;
  TagFile& operator=(const TagFile&) = delete;

  const TiffHeader& header() const { return header_; }
  std::vector<Tag> tags(std::uint64_t ifdOffset, std::vector<qrfl::BaseMsgID>* notes = nullptr) const;

 private:
  // Closed with the object, on every way out of its constructor too.
  struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
  };

  Descriptor file_;
  TiffHeader header_;
  ReadAt read_;
};

}  // namespace pixtiff
