// The banded PNG encoder of png_encoder.hpp. Each band is deflated on its own (a raw deflate
// stream ended by a sync flush, the last one finished), so the bands join byte for byte; their
// Adler-32 checksums combine into the stream's. Every row gets the Up filter, which costs one
// subtraction a byte and serves photographs and flat areas alike, and the Z_RLE strategy: as
// fast as Huffman coding alone, and runs of equal bytes still shrink.
#include "png_encoder.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

namespace veltra {
namespace {

constexpr std::size_t kBlockRows = 32;           // rows converted at a time, within a band
constexpr std::size_t kMinBandBytes = 4u << 20;  // below this a band is not worth a thread
constexpr unsigned kMaxThreads = 8;

struct Band {
  std::size_t first = 0, count = 0;
  std::vector<char> deflated;
  uLong adler = 0;
  std::size_t filteredBytes = 0;
  std::exception_ptr failure;
};

// Deflates `data` into `out` with `flush` at the end.
void deflateInto(z_stream& z, const std::uint8_t* data, std::size_t size, int flush, std::vector<char>& out) {
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  do {
    std::array<char, 1 << 16> buffer;
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    if (deflate(&z, flush) == Z_STREAM_ERROR) throw std::runtime_error("the PNG data cannot be compressed");
    out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
  } while (z.avail_out == 0 || z.avail_in != 0);
}

struct Deflater {
  z_stream z{};
  Deflater() {
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) throw std::runtime_error("zlib cannot start");
  }
  ~Deflater() { deflateEnd(&z); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

void encodeBand(Band& band, std::size_t rowBytes, bool last, const RowSource& rows) {
  Deflater d;
  // The row above the first is the last row of the band before (zeros above the image).
  std::vector<std::uint8_t> above(rowBytes, 0);
  if (band.first > 0) rows(band.first - 1, 1, above.data());
  std::vector<std::uint8_t> block(kBlockRows * rowBytes);
  std::vector<std::uint8_t> filtered(1 + rowBytes);
  band.deflated.reserve(band.count * rowBytes / 2);
  filtered[0] = 2;  // Up
  band.adler = adler32(0, nullptr, 0);
  for (std::size_t done = 0; done < band.count; done += kBlockRows) {
    const std::size_t n = std::min(kBlockRows, band.count - done);
    rows(band.first + done, n, block.data());
    for (std::size_t r = 0; r < n; ++r) {
      const std::uint8_t* row = block.data() + r * rowBytes;
      const std::uint8_t* prior = r == 0 ? above.data() : row - rowBytes;
      for (std::size_t i = 0; i < rowBytes; ++i) filtered[1 + i] = static_cast<std::uint8_t>(row[i] - prior[i]);
      band.adler = adler32_z(band.adler, filtered.data(), filtered.size());
      const bool end = done + r + 1 == band.count;
      deflateInto(d.z, filtered.data(), filtered.size(), end ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH,
                  band.deflated);
    }
    std::copy_n(block.data() + (n - 1) * rowBytes, rowBytes, above.data());
  }
  band.filteredBytes = band.count * (1 + rowBytes);
}

void putBigEndian(std::vector<char>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Appends to `png` the chunks `type` holding `data`: the data as a part of its own, between a
// part with the length and type and a part with the CRC; at most 1 GiB a chunk.
void putChunks(EncodedPng& png, const char (&type)[5], std::vector<char> data) {
  constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
  if (data.size() > kMaxChunk) {
    for (std::size_t at = 0; at < data.size(); at += kMaxChunk) {
      putChunks(png, type,
                {data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + kMaxChunk))});
    }
    return;
  }
  std::vector<char> head;
  putBigEndian(head, static_cast<std::uint32_t>(data.size()));
  head.insert(head.end(), type, type + 4);
  uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(head.data() + 4), 4);
  if (!data.empty()) crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());  // null restarts it
  std::vector<char> tail;
  putBigEndian(tail, static_cast<std::uint32_t>(crc));
  png.parts.push_back(std::move(head));
  if (!data.empty()) png.parts.push_back(std::move(data));
  png.parts.push_back(std::move(tail));
}

}  // namespace

std::vector<std::string_view> EncodedPng::pieces() const {
  std::vector<std::string_view> views;
  for (const auto& p : parts) views.emplace_back(p.data(), p.size());
  return views;
}

EncodedPng encodePng(std::size_t width, std::size_t height, unsigned channels, const RowSource& rows,
                     unsigned threads) {
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || channels < 1 || channels > 4) {
    throw std::runtime_error("an image of this size has no PNG form");
  }
  const std::size_t rowBytes = width * channels;
  if (threads == 0) {
    const std::size_t byBytes = std::max<std::size_t>(1, rowBytes * height / kMinBandBytes);
    threads = static_cast<unsigned>(
        std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), kMaxThreads, byBytes}));
  }
  // A few bands a thread, taken in turn, so that a thread the machine slows down holds up less.
  const std::size_t bandCount = threads == 1 ? 1 : std::min<std::size_t>(std::size_t{threads} * 4, height);
  std::vector<Band> bands(bandCount);
  for (std::size_t b = 0; b < bandCount; ++b) {
    bands[b].first = height * b / bandCount;
    bands[b].count = height * (b + 1) / bandCount - bands[b].first;
  }
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t b; (b = next.fetch_add(1)) < bandCount;) {
      try {
        encodeBand(bands[b], rowBytes, b + 1 == bandCount, rows);
      } catch (...) {
        bands[b].failure = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 1; t < std::min<std::size_t>(threads, bandCount); ++t) workers.emplace_back(work);
    work();
  }
  for (const Band& band : bands) {
    if (band.failure) std::rethrow_exception(band.failure);
  }

  EncodedPng png;
  png.parts.push_back({'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'});
  std::vector<char> header;
  putBigEndian(header, static_cast<std::uint32_t>(width));
  putBigEndian(header, static_cast<std::uint32_t>(height));
  constexpr char kColourType[] = {0, 0, 4, 2, 6};  // by channel count
  header.insert(header.end(), {8, kColourType[channels], 0, 0, 0});
  putChunks(png, "IHDR", std::move(header));
  uLong adler = bands[0].adler;
  for (std::size_t b = 1; b < bandCount; ++b) {
    adler = adler32_combine(adler, bands[b].adler, static_cast<z_off_t>(bands[b].filteredBytes));
  }
  putChunks(png, "IDAT", {'\x78', '\x01'});  // the zlib header: deflate, 32 KiB window
  for (std::size_t b = 0; b + 1 < bandCount; ++b) putChunks(png, "IDAT", std::move(bands[b].deflated));
  putBigEndian(bands.back().deflated, static_cast<std::uint32_t>(adler));
  putChunks(png, "IDAT", std::move(bands.back().deflated));
  putChunks(png, "IEND", {});
  return png;
}

}  // namespace veltra
