// The column writer against the output index rule, element by element: every width, every
// samples-per-pixel with dropped samples, block heights and widths on and off the squares,
// rows apart in memory and outputs streamed or not, on both the baseline and the chosen path,
// and into row-major outputs; and the lanes' sharing out of a large output's huge pages.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "column_block.hpp"
#include "column_pages.hpp"

namespace {

template <typename T>
using Writer = void (*)(const ColumnBlock<T>&);

struct Shape {
  std::uint64_t rows, cols;
  unsigned sourceSamples, keptSamples;
  std::uint64_t outRows;  // the output's first dimension
  bool stream;
  std::uint64_t firstRow = 3;  // the block's first output row; the output starts on a cache line
};

// Odd output rows put the streamed runs' starts on every alignment, for each store width.
const Shape kShapes[] = {
    {64, 200, 3, 3, 80, false},
    {64, 200, 3, 3, 67, true},
    {64, 65, 4, 3, 64, true},
    {48, 33, 1, 1, 51, false},
    {17, 31, 2, 2, 20, false},
    {1, 100, 3, 3, 4, false},
    {15, 7, 4, 1, 18, true},
    {64, 1, 1, 1, 67, true},
    {8, 256, 1, 1, 11, false},
    {63, 129, 4, 4, 66, true},
    {5, 40, 2, 1, 9, false},
    {3, 1, 4, 3, 7, false},
    {32, 70, 1, 1, 35, true},
    {16, 45, 3, 2, 21, true},
    // Blocks taller than the usual (1-byte elements' tall blocks, rows fetched ahead): whole
    // squares, rows past the last square, odd outputs, dropped samples.
    {128, 75, 3, 3, 131, true},
    {128, 40, 4, 3, 128, true},
    {127, 33, 1, 1, 130, false},
    {100, 19, 2, 2, 103, true},
};

// Streamed runs that are whole aligned lines for 4-byte samples (written straight from the
// transposes): with rows past the last line, pixels past the last group, dropped samples.
const Shape kLineShapes[] = {
    {64, 40, 3, 3, 64, true, 0},
    {48, 21, 4, 3, 48, true, 0},
    {50, 19, 1, 1, 72, true, 0},
    {64, 13, 2, 2, 96, true, 32},
};

// Writes one block of distinct values through `write`; every output element is checked, the
// ones the block must leave alone too.
template <typename T>
void check(Writer<T> write, const Shape& shape) {
  const std::uint64_t rowElements = shape.cols * shape.sourceSamples;
  const std::uint64_t rowStride = rowElements + 5;  // rows apart, not back to back
  std::vector<T> source(shape.rows * rowStride);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<T>(i * 2654435761u + 7);
  std::vector<const T*> rows(shape.rows);
  for (std::uint64_t r = 0; r < shape.rows; ++r) rows[r] = source.data() + r * rowStride;

  const std::uint64_t firstRow = shape.firstRow, firstCol = 2, outCols = shape.cols + 3;
  const std::uint64_t planeSize = shape.outRows * outCols;
  const T untouched = static_cast<T>(0x5a);
  // The output from the first cache line of its storage on, as the host aligns arrays.
  std::vector<T> storage(planeSize * shape.keptSamples + 1 + 64 / sizeof(T), untouched);
  const std::size_t line = (64 - reinterpret_cast<std::uintptr_t>(storage.data()) % 64) % 64 / sizeof(T);
  T* const out = storage.data() + line;
  const ColumnBlock<T> block{out + shape.outRows * firstCol + firstRow,
                             rows.data(),
                             shape.rows,
                             shape.cols,
                             shape.sourceSamples,
                             shape.keptSamples,
                             shape.outRows,
                             planeSize,
                             shape.stream};
  write(block);
  std::vector<T> want(storage.size(), untouched);
  for (std::uint64_t r = 0; r < shape.rows; ++r) {
    for (std::uint64_t c = 0; c < shape.cols; ++c) {
      for (unsigned s = 0; s < shape.keptSamples; ++s) {
        want[line + firstRow + r + shape.outRows * (firstCol + c) + planeSize * s] =
            rows[r][c * shape.sourceSamples + s];
      }
    }
  }
  ASSERT_EQ(storage, want) << sizeof(T) << "-byte samples, " << shape.rows << " rows of " << shape.cols << " pixels of "
                           << shape.sourceSamples << " samples";
}

// The same block into a row-major output: element (r, c, s) at r * rowStride + c * kept + s.
template <typename T>
void checkRowMajor(const Shape& shape) {
  const std::uint64_t rowElements = shape.cols * shape.sourceSamples;
  std::vector<T> source(shape.rows * (rowElements + 5));
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<T>(i * 2654435761u + 7);
  std::vector<const T*> rows(shape.rows);
  for (std::uint64_t r = 0; r < shape.rows; ++r) rows[r] = source.data() + r * (rowElements + 5);

  const std::uint64_t firstRow = 3, firstCol = 2, kept = shape.keptSamples;
  const std::uint64_t rowStride = (shape.cols + 3) * kept;
  const T untouched = static_cast<T>(0x5a);
  std::vector<T> out((firstRow + shape.rows + 1) * rowStride, untouched);
  ColumnBlock<T> block{out.data() + rowStride * firstRow + kept * firstCol,
                       rows.data(),
                       shape.rows,
                       shape.cols,
                       shape.sourceSamples,
                       shape.keptSamples,
                       kept,
                       1,
                       shape.stream};
  block.rowStride = rowStride;
  writeColumnBlock(block);
  std::vector<T> want(out.size(), untouched);
  for (std::uint64_t r = 0; r < shape.rows; ++r) {
    for (std::uint64_t c = 0; c < shape.cols; ++c) {
      for (unsigned s = 0; s < kept; ++s) {
        want[(firstRow + r) * rowStride + (firstCol + c) * kept + s] = rows[r][c * shape.sourceSamples + s];
      }
    }
  }
  ASSERT_EQ(out, want) << sizeof(T) << "-byte samples, row-major, " << shape.rows << " rows of " << shape.cols
                       << " pixels of " << shape.sourceSamples << " samples";
}

// Row-major blocks streamed against the same blocks written plainly and the index rule: whole
// rows of every width on 16-byte boundaries (streamed), and rows off them, short or of a size
// that is no multiple of 16 bytes (copied), each beside rows it must leave alone.
template <typename T>
void checkRowMajorStreamed(std::uint64_t cols, unsigned samples, std::uint64_t firstCol, std::uint64_t rowStride) {
  const std::uint64_t rowsCount = 5, firstRow = 2, rowElements = cols * samples;
  std::vector<T> source(rowsCount * rowElements + 3);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<T>(i * 2654435761u + 11);
  std::vector<const T*> rows(rowsCount);
  for (std::uint64_t r = 0; r < rowsCount; ++r) rows[r] = source.data() + 1 + r * rowElements;  // off any boundary
  const T untouched = static_cast<T>(0xa5);
  const std::uint64_t elements = (firstRow + rowsCount + 1) * rowStride;
  std::vector<std::vector<T>> outputs;
  for (const bool stream : {false, true}) {
    std::vector<T> storage(elements + 64 / sizeof(T), untouched);
    const std::size_t line = (64 - reinterpret_cast<std::uintptr_t>(storage.data()) % 64) % 64 / sizeof(T);
    ColumnBlock<T> block{storage.data() + line + rowStride * firstRow + samples * firstCol,
                         rows.data(),
                         rowsCount,
                         cols,
                         samples,
                         samples,
                         samples,
                         1,
                         stream};
    block.rowStride = rowStride;
    writeColumnBlock(block);
    outputs.emplace_back(storage.begin() + static_cast<std::ptrdiff_t>(line),
                         storage.begin() + static_cast<std::ptrdiff_t>(line + elements));
  }
  std::vector<T> want(elements, untouched);
  for (std::uint64_t r = 0; r < rowsCount; ++r) {
    for (std::uint64_t e = 0; e < rowElements; ++e)
      want[(firstRow + r) * rowStride + samples * firstCol + e] = rows[r][e];
  }
  EXPECT_EQ(outputs[0], want) << sizeof(T) << "-byte samples, " << cols << " pixels of " << samples << " from pixel "
                              << firstCol;
  EXPECT_EQ(outputs[1], outputs[0]) << sizeof(T) << "-byte samples, " << cols << " pixels of " << samples
                                    << " from pixel " << firstCol << ", streamed";
}

TEST(ColumnBlock, StreamedRowMajorRowsMatchPlainOnes) {
  struct Case {
    std::uint64_t cols;
    unsigned samples;
    std::uint64_t firstCol, rowStride;  // in pixels, in elements
  };
  // 256 pixels of 3 bytes at pixel 256 of a row of 8192: a JPEG tile's row in a whole read.
  const Case cases[] = {{256, 3, 256, 8192 * 3}, {64, 1, 64, 256}, {16, 4, 0, 128}, {37, 3, 5, 300},
                        {4, 3, 16, 192},         {20, 1, 3, 64},   {48, 2, 8, 160}};
  for (const Case& c : cases) {
    checkRowMajorStreamed<std::uint8_t>(c.cols, c.samples, c.firstCol, c.rowStride);
    checkRowMajorStreamed<std::uint16_t>(c.cols, c.samples, c.firstCol, c.rowStride);
    checkRowMajorStreamed<std::uint32_t>(c.cols, c.samples, c.firstCol, c.rowStride);
    checkRowMajorStreamed<std::uint64_t>(c.cols, c.samples, c.firstCol, c.rowStride);
  }
}

template <typename T>
void checkBoth() {
  for (const Shape& shape : kShapes) {
    check<T>(&writeColumnBlockBaseline<T>, shape);
    check<T>(&writeColumnBlock<T>, shape);
    checkRowMajor<T>(shape);
  }
  for (const Shape& shape : kLineShapes) {
    check<T>(&writeColumnBlockBaseline<T>, shape);
    check<T>(&writeColumnBlock<T>, shape);
  }
}

TEST(ColumnBlock, EveryWidthWritesTheOutputIndexRule) {
  checkBoth<std::uint8_t>();
  checkBoth<std::uint16_t>();
  checkBoth<std::uint32_t>();
  checkBoth<std::uint64_t>();
}

}  // namespace

// The huge pages of a column-major output shared out among lanes: a block faults in just the
// pages its runs go into, keeps every byte, and lanes faulting in at once leave the whole output
// as it was written.
namespace colpages {

constexpr std::uint64_t kHuge = std::uint64_t{2} << 20;

// A fresh anonymous mapping of `pages` huge pages, from a huge page boundary on.
class Fresh {
 public:
  explicit Fresh(std::uint64_t pages) : length_((pages + 1) * kHuge) {
    void* p = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    base_ = static_cast<std::uint8_t*>(p);
    data_ = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1));
    madvise(data_, pages * kHuge, MADV_HUGEPAGE);
  }
  Fresh(const Fresh&) = delete;
  Fresh& operator=(const Fresh&) = delete;
  ~Fresh() { munmap(base_, length_); }
  std::uint8_t* data() const { return data_; }
  // Whether any small page of huge page k is in memory.
  bool resident(std::uint64_t k) const {
    std::vector<unsigned char> in(kHuge / 4096);
    EXPECT_EQ(mincore(data_ + k * kHuge, kHuge, in.data()), 0);
    return std::any_of(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; });
  }

 private:
  std::uint64_t length_;
  std::uint8_t* base_ = nullptr;
  std::uint8_t* data_ = nullptr;
};

// A column-major layout of `outRows` rows, `cols` columns and `samples` planes of bytes at `data`.
OutLayout columnMajor(void* data, std::uint64_t outRows, std::uint64_t cols, unsigned samples) {
  OutLayout l;
  l.data = data;
  l.rows = outRows;
  l.col = outRows;
  l.sample = outRows * cols;
  l.bytes = outRows * cols * samples;
  return l;
}

TEST(ColumnPages, ABlockFaultsInOnlyThePagesItsRunsGoIntoAndKeepsTheirBytes) {
#ifdef MADV_POPULATE_WRITE
  // Two planes of two huge pages each (columns of 4096 rows, 1024 columns a plane).
  const Fresh out(4);
  const OutLayout layout = columnMajor(out.data(), 4096, 1024, 2);
  out.data()[kHuge + 5] = 7;  // a byte already written in huge page 1, which is then in memory
  ColumnPages pages(layout);
  // A block of window columns [600, 700) of plane 1 only: huge page 3 (plane 1's second half).
  const std::uint8_t* rows[kMaxBlockRows] = {};
  ColumnBlock<std::uint8_t> block{
      out.data() + layout.sample + layout.col * 600, rows, 64, 100, 1, 1, layout.col, layout.sample, true};
  pages.faultIn(block);
  EXPECT_FALSE(out.resident(0));
  EXPECT_TRUE(out.resident(1));
  EXPECT_FALSE(out.resident(2));
  EXPECT_TRUE(out.resident(3));
  EXPECT_EQ(out.data()[kHuge + 5], 7);
  EXPECT_EQ(out.data()[3 * kHuge + 5], 0);
#else
  GTEST_SKIP() << "no MADV_POPULATE_WRITE";
#endif
}

TEST(ColumnPages, LanesFaultingInAtOnceKeepWhatTheyWrite) {
  // Three planes of 8-bit columns 8192 rows tall, 256 columns each: six huge pages; each lane
  // writes its own rows of every column, as the lanes of a strip walk do, and faults in first.
  constexpr std::uint64_t kRows = 8192, kCols = 256;
  constexpr unsigned kSamples = 3, kLanes = 8;
  const Fresh out(kRows * kCols * kSamples / kHuge);
  const OutLayout layout = columnMajor(out.data(), kRows, kCols, kSamples);
  ColumnPages pages(layout);
  std::vector<std::uint8_t> source(kCols * kSamples);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7 + 1);
  std::vector<std::thread> lanes;
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    lanes.emplace_back([&, lane] {
      for (std::uint64_t r0 = lane * kMaxBlockRows; r0 < kRows; r0 += kLanes * kMaxBlockRows) {
        const std::uint8_t* rows[kMaxBlockRows];
        std::fill(std::begin(rows), std::end(rows), source.data());
        const ColumnBlock<std::uint8_t> block{out.data() + r0, rows,       kMaxBlockRows, kCols, kSamples,
                                              kSamples,        layout.col, layout.sample, true};
        pages.faultIn(block);
        writeColumnBlock(block);
      }
    });
  }
  for (std::thread& t : lanes) t.join();
  for (unsigned s = 0; s < kSamples; ++s) {
    for (std::uint64_t c = 0; c < kCols; ++c) {
      const std::uint8_t* column = out.data() + layout.sample * s + layout.col * c;
      const std::uint8_t want = source[c * kSamples + s];
      ASSERT_EQ(std::count(column, column + kRows, want), static_cast<std::ptrdiff_t>(kRows))
          << "plane " << s << ", column " << c;
    }
  }
}

}  // namespace colpages
