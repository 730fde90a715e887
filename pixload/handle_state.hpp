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
  // Bytes read other than the file has them, so that libtiff never walks the file's chain on
  // the handle, whatever it looks up: the header's first-directory field reads as the directory
  // the handle was opened at, that directory's link to the next as the directory it is on now
  // (none when the same), and that one's link as none.
  struct Patch {
    std::uint64_t at = 0;
    unsigned bytes = 0;
    std::uint8_t value[8] = {};
  };
  Patch patches[3];
  std::optional<std::uint64_t> openedAt;
  // Opened to load strip and tile offsets as they are asked for (a directory of very many):
  // kept for no other directory.
  bool lazy = false;
  // libtiff has decoded nothing since it read the directory it is on: a caller of that same
  // directory can have it as it is.
  bool fresh = true;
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
