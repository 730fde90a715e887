// The client side of a libtiff handle on a pixtiff::File: positioned reads at a place of the
// handle's own through a small read-ahead block, the header's first-directory offset shown as
// the directory the handle is for (so libtiff reads that directory when it opens, without
// walking the chain to it), and libtiff's errors kept on the handle, never handed to the
// process-wide handler, so that handles on several threads never meet.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "byte_source.hpp"
#include "pixtiff/pixtiff.hpp"

namespace pixtiff {

struct File::HandleState {
  const ByteSource* source = nullptr;
  std::uint64_t position = 0;
  // The header's first-directory field: bytes [patchAt, patchAt + patchBytes) read as `patch`.
  std::uint64_t patchAt = 0;
  unsigned patchBytes = 0;
  std::uint8_t patch[8] = {};
  std::unique_ptr<char[]> block;  // read ahead from blockStart, blockBytes of it valid
  std::uint64_t blockStart = 0;
  std::size_t blockBytes = 0;
  // libtiff's first error since it was last taken; with `reason` set, errors go there instead
  // (the first, as "routine: text", unless it holds one already).
  std::optional<std::pair<std::string, std::string>> firstError;
  std::string* reason = nullptr;

  tmsize_t read(void* buffer, tmsize_t size);
  toff_t seek(toff_t offset, int whence);
};

}  // namespace pixtiff
