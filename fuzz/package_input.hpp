// How a packsaver fuzz input encodes a call: the front of the input is the existing package,
// the rest the data file, split where the trailer says; the trailer's flags can leave either
// file out, or ask for the package front to be read as a list of items that the target packs
// into a well-formed ZIP first (so that mutations reach the XML past the ZIP's checksums).
// Shared by the target and the seed maker.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/fuzz_host.hpp"

namespace vfuzz {

struct PackageTrailer {
  static constexpr std::size_t size = 5;

  std::uint32_t split = 0;  // bytes of the package, at most the whole body
  std::uint8_t flags = 0;   // bit 0: no package file; bit 1: no data file; bit 2: items to pack; bit 3: deflate them

  static PackageTrailer read(Trailer& t) {
    PackageTrailer p;
    p.split = t.u32();
    p.flags = t.u8();
    return p;
  }
  TrailerWriter write() const {
    TrailerWriter w;
    w.u32(split).u8(flags);
    return w;
  }
  bool packageFile() const { return !(flags & 1); }
  bool dataFile() const { return !(flags & 2); }
  bool packItems() const { return flags & 4; }
  bool deflateItems() const { return flags & 8; }
};

// A list of ZIP items: per item a one-byte name length, the name, a two-byte little-endian
// content length and the content; whatever does not fit ends the list.
using ZipItems = std::vector<std::pair<std::string, std::string>>;

inline ZipItems readItems(std::span<const std::uint8_t> bytes) {
  ZipItems items;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t nameLength = bytes[at++];
    if (bytes.size() - at < nameLength + 2) break;
    std::string name(bytes.begin() + at, bytes.begin() + at + nameLength);
    at += nameLength;
    const std::size_t length = std::min<std::size_t>(bytes[at] | (bytes[at + 1] << 8), bytes.size() - at - 2);
    at += 2;
    items.emplace_back(std::move(name), std::string(bytes.begin() + at, bytes.begin() + at + length));
    at += length;
  }
  return items;
}

inline std::vector<std::uint8_t> writeItems(const ZipItems& items) {
  std::vector<std::uint8_t> out;
  for (const auto& [name, content] : items) {
    out.push_back(static_cast<std::uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(static_cast<std::uint8_t>(content.size()));
    out.push_back(static_cast<std::uint8_t>(content.size() >> 8));
    out.insert(out.end(), content.begin(), content.end());
  }
  return out;
}

}  // namespace vfuzz
