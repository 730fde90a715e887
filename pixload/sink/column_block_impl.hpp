// The column writer behind writeColumnBlock, written once over a vector policy: squares of
// 16-byte rows are transposed by log2(rows) rounds of interleaves, one square per 16-byte lane
// (a 32-byte policy does two side by side), into a small column buffer from which every output
// run is then written whole. Included only by the files that instantiate it, each with a policy
// of its own translation unit, so that no code built for one processor is shared with another.
#pragma once

#include <cstdint>

#include "column_block.hpp"

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

// The one of four results that is for pieces of `Bytes` bytes (1, 2, 4 or 8): a policy names its
// interleave of every size in one line, and the unused ones are never kept.
template <unsigned Bytes, typename R>
constexpr R pick(R r1, R r2, R r4, R r8) {
  if constexpr (Bytes == 1)
    return r1;
  else if constexpr (Bytes == 2)
    return r2;
  else if constexpr (Bytes == 4)
    return r4;
  else
    return r8;
}

#if defined(__x86_64__) && defined(__SSE2__)
// `bytes` (a multiple of 16) from the aligned `column` to `run`, 16 at a time; with `stream`,
// past the caches where `run` is aligned, so that an output far larger than the caches is not
// read in first. `Tag` is the including file's own type, as for ColumnWriter.
template <class Tag>
void storeRun16(void* run, const void* column, std::uint64_t bytes, bool stream) {
  auto* out = static_cast<std::uint8_t*>(run);
  const auto* in = static_cast<const std::uint8_t*>(column);
  if (stream && reinterpret_cast<std::uintptr_t>(out) % 16 == 0) {
    for (std::uint64_t i = 0; i < bytes; i += 16) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_load_si128(reinterpret_cast<const __m128i*>(in + i)));
    }
  } else {
    for (std::uint64_t i = 0; i < bytes; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_load_si128(reinterpret_cast<const __m128i*>(in + i)));
    }
  }
}
#endif

// Elements [fromElement, toElement) of rows [fromRow, toRow), one at a time. `Tag` is the
// including file's own type, as for ColumnWriter.
template <class Tag, typename T>
void writeElements(const ColumnBlock<T>& b, std::uint64_t fromElement, std::uint64_t toElement, std::uint64_t fromRow,
                   std::uint64_t toRow) {
  if (fromRow >= toRow) return;  // not a pass over every element for nothing
  const unsigned samples = b.sourceSamples;
  std::uint64_t c = fromElement / samples;
  unsigned s = static_cast<unsigned>(fromElement % samples);
  for (std::uint64_t e = fromElement; e < toElement; ++e) {
    if (s < b.keptSamples) {
      T* __restrict out = b.first + b.outRows * c + b.planeSize * s;
      for (std::uint64_t r = fromRow; r < toRow; ++r) out[r] = b.rows[r][e];
    }
    if (++s == samples) s = 0, ++c;
  }
}

template <class V, typename T>
struct ColumnWriter {
  using Reg = typename V::Reg;
  static constexpr unsigned kRows = 16 / sizeof(T);   // rows of a square
  static constexpr unsigned kLanes = V::kBytes / 16;  // squares side by side
  static constexpr unsigned kWidth = kRows * kLanes;  // elements taken from each row
  static constexpr unsigned kSpan = kWidth;           // elements taken from each row at a time
  static constexpr unsigned kPrefetchBytes = 256;     // how far ahead of the transposes rows are fetched
  static constexpr unsigned kLog = kRows == 16 ? 4 : kRows == 8 ? 3 : kRows == 4 ? 2 : 1;

  // The rounds below leave the rows in bit-reversed order; loading them reversed undoes that.
  static constexpr unsigned reversed(unsigned i) {
    unsigned r = 0;
    for (unsigned b = 0; b < kLog; ++b) r |= ((i >> b) & 1U) << (kLog - 1 - b);
    return r;
  }

  // One round: vector i with vector i + kRows/2, interleaved in pieces of `Bytes`, into `out`;
  // unrolled, so that the squares stay in registers.
  template <unsigned Bytes>
  static void round(const Reg (&in)[kRows], Reg (&out)[kRows]) {
#pragma GCC unroll 16
    for (unsigned i = 0; i < kRows / 2; ++i) {
      out[2 * i] = V::template low<Bytes>(in[i], in[i + kRows / 2]);
      out[2 * i + 1] = V::template high<Bytes>(in[i], in[i + kRows / 2]);
    }
  }

  // Every round from `Bytes` up to 8-byte pieces; the transposed square ends in `v`.
  template <unsigned Bytes>
  static void rounds(Reg (&v)[kRows]) {
    if constexpr (Bytes <= 8) {
      Reg n[kRows];
      round<Bytes>(v, n);
      if constexpr (Bytes * 2 <= 8) {
        round<Bytes * 2>(n, v);
        rounds<Bytes * 4>(v);
      } else {
#pragma GCC unroll 16
        for (unsigned i = 0; i < kRows; ++i) v[i] = n[i];
      }
    }
  }

  // Streamed 4-byte elements, with lanes of 16 bytes from two rows: each pair of transposed
  // squares, one above the other, is half a cache line of one output column, so that whole
  // lines of four columns go out straight from the registers. Without the column buffer's
  // stores, which leave in order behind the streamed ones, the transposes and the stores
  // overlap. Returns false where a block's runs are not whole aligned lines.
  static bool writeLines(const ColumnBlock<T>& b, std::uint64_t squareRows, std::uint64_t grouped) {
    if constexpr (sizeof(T) == 4 && V::kPairs) {
      constexpr std::uint64_t kRowsPerLine = 64 / sizeof(T);
      const auto aligned = [](std::uint64_t bytes) { return bytes % V::kBytes == 0; };
      if (!b.stream || squareRows % kRowsPerLine != 0 || !aligned(reinterpret_cast<std::uintptr_t>(b.first)) ||
          !aligned(b.outRows * sizeof(T)) || !aligned(b.planeSize * sizeof(T))) {
        return false;
      }
      std::uint64_t c = 0;
      unsigned s = 0;
      for (std::uint64_t e0 = 0; e0 < grouped; e0 += kRows) {
        T* runs[kRows];  // null for a dropped sample
        for (unsigned j = 0; j < kRows; ++j) {
          runs[j] = s < b.keptSamples ? b.first + b.outRows * c + b.planeSize * s : nullptr;
          if (++s == b.sourceSamples) s = 0, ++c;
        }
        for (std::uint64_t r0 = 0; r0 < squareRows; r0 += kRowsPerLine) {
          Reg low[kRows], high[kRows];
#pragma GCC unroll 16
          for (unsigned i = 0; i < kRows; ++i) {
            low[i] = V::loadPair(b.rows[r0 + reversed(i)] + e0, b.rows[r0 + kRows + reversed(i)] + e0);
            high[i] = V::loadPair(b.rows[r0 + 2 * kRows + reversed(i)] + e0, b.rows[r0 + 3 * kRows + reversed(i)] + e0);
          }
          rounds<sizeof(T)>(low);
          rounds<sizeof(T)>(high);
#pragma GCC unroll 16
          for (unsigned j = 0; j < kRows; ++j) {
            if (!runs[j]) continue;
            V::stream(runs[j] + r0, low[j]);
            V::stream(runs[j] + r0 + 2 * kRows, high[j]);
          }
        }
      }
      return true;
    }
    return false;
  }

  static void write(const ColumnBlock<T>& b) {
    const std::uint64_t squareRows = b.rowCount / kRows * kRows;
    const std::uint64_t total = b.cols * b.sourceSamples;
    const std::uint64_t grouped = squareRows > 0 ? total / kWidth * kWidth : 0;
    const std::uint64_t runBytes = squareRows * sizeof(T);
    if (writeLines(b, squareRows, grouped)) {
      V::fence();
      writeElements<V>(b, 0, grouped, squareRows, b.rowCount);
      writeElements<V>(b, grouped, total, 0, b.rowCount);
      return;
    }
    // Streamed stores only in whole cache lines: a part line would be read back from memory.
    const bool stream = b.stream && runBytes % 64 == 0;
    // A span is one square's width of each row: its runs go out as soon as it is transposed, so
    // that the streamed stores, which a large output waits for, are spread among the transposes
    // instead of coming in bursts, and the column buffer stays small.
    alignas(32) T columns[kSpan][kMostBlockRows];
    std::uint64_t c = 0;
    unsigned s = 0;
    // A block taller than the usual reads more rows at once than the processor's prefetchers
    // follow: each row's line a few lines ahead is asked for once (measured: the transposes of
    // 128-row RGB blocks a third faster with it; no gain on blocks of 64 rows).
    const bool prefetch = squareRows > kMaxBlockRows;
    for (std::uint64_t e0 = 0; e0 < grouped; e0 += kSpan) {
      if (prefetch && (e0 * sizeof(T)) % 64 == 0) {
        for (std::uint64_t r = 0; r < squareRows; ++r) __builtin_prefetch(b.rows[r] + e0 + kPrefetchBytes / sizeof(T));
      }
      const unsigned span = grouped - e0 < kSpan ? static_cast<unsigned>(grouped - e0) : kSpan;  // whole squares
      for (std::uint64_t r0 = 0; r0 < squareRows; r0 += kRows) {
        for (unsigned g = 0; g < span; g += kWidth) {
          Reg v[kRows];
#pragma GCC unroll 16
          for (unsigned i = 0; i < kRows; ++i) v[i] = V::load(b.rows[r0 + reversed(i)] + e0 + g);
          rounds<sizeof(T)>(v);
#pragma GCC unroll 16
          for (unsigned j = 0; j < kRows; ++j) {
#pragma GCC unroll 2
            for (unsigned l = 0; l < kLanes; ++l) V::storeLane(columns[g + l * kRows + j] + r0, v[j], l);
          }
        }
      }
      // Element e0 + j is sample s of window column c, counted on from e0.
      for (unsigned j = 0; j < span; ++j) {
        if (s < b.keptSamples) V::storeRun(b.first + b.outRows * c + b.planeSize * s, columns[j], runBytes, stream);
        if (++s == b.sourceSamples) s = 0, ++c;
      }
    }
    V::fence();
    writeElements<V>(b, 0, grouped, squareRows, b.rowCount);
    writeElements<V>(b, grouped, total, 0, b.rowCount);
  }
};
