// The module and the library it stands on agree: every fixture layout, hostile file and kept
// fuzz input read through pixtiff directly, with 0, 1, 3 and 8 threads beside the calling one,
// column-major, row-major and planar (compared after transposition), gives the module's image bytes,
// class and shape, colormap, info, warnings and error, whether its directories are described by
// the library's own parse of their tags and small uncompressed pages read without libtiff, or
// everything goes through libtiff; the two descriptions of every directory are equal, field by
// field; and a stack of pages read at once gives what its pages read one by one give, in
// either order.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "conversions.hpp"
#include "horizontal_differences.hpp"
#include "hostile_tiffs.hpp"
#include "layout_table.hpp"
#include "libqrfl/catalog.hpp"
#include "libqri18n/path.hpp"
#include "libqri18n/utf.hpp"
#include "libqrtiffgwutils/messages.hpp"
#include "libtiff_read_log.hpp"
#include "messages.hpp"
#include "pixload_input.hpp"
#include "pixtiff/pixtiff.hpp"
#include "request_region.hpp"

// (The sanitizers' allocator options are the thread-count table's, in this program.)
namespace {

using pixtest::Request;

struct Outcome {
  std::string error;
  std::vector<std::string> warnings;
  std::vector<std::string> outputs;
  bool operator==(const Outcome&) const = default;
};

using layouttable::describeArray;

Outcome throughModule(const Request& request) {
  unsetenv("VELTRA_PIXLOAD_THREADS");
  Outcome o;
  layouttable::recordModuleCall(request, o);
  return o;
}

std::string text(const qrfl::BaseMsgID& msg) { return msg.identifier() + ": " + qrfl::formatMessage(msg); }

hvArrayPtr outputArray(const pixtiff::Description& d, const PixelRegion& region) {
  const std::size_t dims[3] = {region.numOutRows, region.numOutCols, d.outputSamples()};
  if (d.outputClass() == hvLOGICAL_CLASS) return hvArrayPtr(hvCreateLogicalArray(3, dims));
  return hvArrayPtr(hvCreateNumericArray(3, dims, static_cast<hvClassID>(d.outputClass()), hvREAL));
}

constexpr pixtiff::Order kOrders[] = {pixtiff::Order::columnMajor, pixtiff::Order::rowMajor, pixtiff::Order::planar};

const char* orderName(pixtiff::Order order) {
  switch (order) {
    case pixtiff::Order::rowMajor:
      return "row-major";
    case pixtiff::Order::planar:
      return "planar";
    case pixtiff::Order::columnMajor:
      break;
  }
  return "column-major";
}

// Row-major or planar elements of `from` into a column-major array of the same class and shape.
hvArrayPtr transposed(const hvArray* from, std::size_t rows, std::size_t cols, std::size_t samples,
                      pixtiff::Order order) {
  const std::size_t dims[3] = {rows, cols, samples};
  hvArrayPtr to(hvGetClassID(from) == hvLOGICAL_CLASS ? hvCreateLogicalArray(3, dims)
                                                      : hvCreateNumericArray(3, dims, hvGetClassID(from), hvREAL));
  const std::size_t e = hvGetElementSize(from);
  const auto* in = static_cast<const char*>(hvGetData(from));
  auto* out = static_cast<char*>(hvGetData(to.get()));
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) {
      for (std::size_t s = 0; s < samples; ++s) {
        const std::size_t at =
            order == pixtiff::Order::planar ? (s * rows + r) * cols + c : (r * cols + c) * samples + s;
        std::memcpy(out + (r + rows * (c + cols * s)) * e, in + at * e, e);
      }
    }
  }
  return to;
}

// The module's steps, taken through the library's API as any other caller would; `plain`:
// every directory described and every page read through libtiff; `dirty`: into an output that
// holds other bytes, which the read clears (ReadOptions::outputZeroed false), for outputs of up
// to 64 MiB (as the Python package keeps them; a hostile file's vast output stays untouched).
Outcome throughLibrary(const Request& request, int threads, pixtiff::Order order, bool plain = false,
                       bool dirty = false) {
  const hvArrayPtr q = pixtest::requestArray(request);
  Outcome o;
  std::vector<pixtiff::Warning> warnings;
  const auto keepWarnings = [&] {
    for (const auto& w : warnings) o.warnings.push_back(text(w));
  };
  try {
    const std::u16string path = get_ustring(hvGetField(q.get(), 0, "filename"));
    const auto native = make_native_form(path, true);
    const auto file = pixtiff::File::open(make_native_access_form(native), extract_filename(native));
    if (!file) pixload::throwUnableToOpenFile(path);
    file->setOwnParse(!plain);
    const auto first = file->describeFirst();
    if (!first) pixload::throwUnableToOpenFile(path);
    std::shared_ptr<const pixtiff::Description> d;
    if (const hvArray* offset = hvGetField(q.get(), 0, "offset")) {
      d = file->describe(pixload::toUnsigned64(hvGetScalar(offset)));
    } else {
      const std::int32_t index = pixload::toSigned32(hvGetScalar(hvGetField(q.get(), 0, "index")));
      if (index > 65536) pixload::throwIndexNotInRange();
      const auto directory = static_cast<std::uint16_t>(static_cast<std::uint32_t>(index) - 1U);
      d = directory == 0 ? first : file->describeIndex(directory);
    }
    pixtiff::checkDescription(*d, warnings);
    TiffImageInfo bounds;
    bounds.imageWidth = d->width;
    bounds.imageLength = d->length;
    PixelRegion region;
    parsePixelRegion(hvGetField(q.get(), 0, "pixelregion"), bounds, region);
    pixtiff::validateDescription(*d, warnings);
    hvArrayPtr image = outputArray(*d, region);
    const pixtiff::Output out{hvGetData(image.get()), region.numOutRows, region.numOutCols,
                              d->outputSamples(),     d->elementBytes(), order};
    pixtiff::ReadOptions options;
    options.order = order;
    options.threads = threads;
    options.warnings = &warnings;
    options.checked = true;
    options.direct = !plain;
    if (dirty && out.pageElements() * out.elementBytes <= std::uint64_t{64} << 20) {
      std::memset(out.data, 0xA5, out.pageElements() * out.elementBytes);
      options.outputZeroed = false;
    }
    pixtiff::read(*file, {d}, {region.rowStart, region.rowIncr, region.rowStop + 1},
                  {region.colStart, region.colIncr, region.colStop + 1}, out, options);
    if (order != pixtiff::Order::columnMajor) {
      image = transposed(image.get(), region.numOutRows, region.numOutCols, d->outputSamples(), order);
    }
    keepWarnings();
    o.outputs.push_back(describeArray(image.get()));
    if (d->photometric == PHOTOMETRIC_PALETTE) {
      if (d->colormapError)
        throw qrfl::Exception<VELTRA::tiffgwutils::libtiffError>(
            qrfl::makeBaseMsgID<VELTRA::tiffgwutils::libtiffError>(d->colormapError->first, d->colormapError->second));
      if (!d->colormapFound) pixload::throwMissingColormap(file->name());
      const std::size_t dims[2] = {d->colormap.size() / 3, 3};
      hvArrayPtr map(hvCreateNumericArray(2, dims, hvUINT16_CLASS, hvREAL));
      std::memcpy(hvGetData(map.get()), d->colormap.data(), d->colormap.size() * 2);
      o.outputs.push_back(describeArray(map.get()));
    } else {
      o.outputs.push_back(describeArray(hvArrayPtr(hvCreateDoubleMatrix(0, 0, hvREAL)).get()));
    }
    const char* names[] = {"Photo", "BitsPerSample"};
    hvArrayPtr info(hvCreateStructMatrix(1, 1, 2, names));
    hvSetField(info.get(), 0, "Photo",
               hvCreateDoubleScalar(d->photometric ? *d->photometric
                                                   : std::bit_cast<double>(std::uint64_t{0xFFF8000000000000ULL})));
    hvSetField(info.get(), 0, "BitsPerSample", hvCreateDoubleScalar(d->bitsPerSample));
    o.outputs.push_back(describeArray(info.get()));
  } catch (const qrfl::IMsgIDException& e) {
    if (o.warnings.empty()) keepWarnings();
    o.outputs.clear();
    o.error = text(e.getBaseMsgID());
  } catch (const qrfl::HostError& e) {  // the host's own, from creating an array
    if (o.warnings.empty()) keepWarnings();
    o.outputs.clear();
    o.error = e.identifier + ": " + e.message;
  } catch (const std::bad_alloc&) {
    if (o.warnings.empty()) keepWarnings();
    o.outputs.clear();
    o.error = "VELTRA:pictdata:pixload:outOfMemory";
  }
  return o;
}

// Every field of a description but how it was made; an error as its text.
std::string fieldsOf(const std::function<std::shared_ptr<const pixtiff::Description>()>& describe) {
  std::ostringstream out;
  try {
    const auto d = describe();
    const auto error = [&](const auto& e) { out << (e ? e->first + ": " + e->second : std::string("-")) << ' '; };
    out << (d->index ? std::to_string(*d->index) : "-") << ' ' << d->offset << ' ' << d->width << ' ' << d->length
        << ' ' << d->depth << ' ' << d->samplesPerPixel << ' ' << d->bitsPerSample << ' ' << d->sampleFormat << ' '
        << (d->photometric ? std::to_string(*d->photometric) : "-") << ' ' << d->compression << ' '
        << d->compressionName << ' ' << d->compressionSupported << ' ' << d->planarConfig << ' ' << d->fillOrder << ' '
        << d->tiled << ' ' << d->tileWidth << ' ' << d->tileLength << ' ' << d->rowsPerStripTag << ' '
        << d->rowsPerStrip << ' ' << d->subfileType << " subifds";
    for (const std::uint64_t o : d->subIfds) out << ' ' << o;
    out << " colormap " << d->colormapFound;
    for (const std::uint16_t v : d->colormap) out << ' ' << v;
    out << " warnings";
    for (const auto& w : d->readWarnings) out << ' ' << text(w);
    out << " errors ";
    error(d->libtiffError);
    error(d->colormapError);
  } catch (const qrfl::IMsgIDException& e) {
    out << "error " << text(e.getBaseMsgID());
  }
  return out.str();
}

// Each directory of the file at `path` (the main chain, then every SubIFD it names, each once)
// described by the library as it reads it and by libtiff alone: the same, field by field.
// Returns how many the library described from its own parse.
std::size_t expectDescriptionsAgree(const std::filesystem::path& path, const std::string& what) {
  const auto file = pixtiff::File::open(path.string(), u"described.tif");
  if (!file) return 0;
  std::vector<std::uint64_t> offsets, seen;
  try {
    for (std::uint32_t i = 0; i < 64; ++i) {
      const auto offset = file->offsetOf(i);
      if (!offset) break;
      offsets.push_back(*offset);
    }
  } catch (const qrfl::IMsgIDException&) {  // a broken chain: its directories before the break
  }
  std::size_t own = 0;
  while (!offsets.empty() && seen.size() < 256) {
    const std::uint64_t offset = offsets.front();
    offsets.erase(offsets.begin());
    if (std::find(seen.begin(), seen.end(), offset) != seen.end()) continue;
    seen.push_back(offset);
    std::shared_ptr<const pixtiff::Description> d;
    const std::string library = fieldsOf([&] { return d = file->describe(offset); });
    const std::string libtiff = fieldsOf([&] { return file->describeThroughLibtiff(offset); });
    EXPECT_EQ(library, libtiff) << what << ", directory at " << offset;
    if (d) {
      own += d->ownParse;
      offsets.insert(offsets.end(), d->subIfds.begin(), d->subIfds.end());
    }
  }
  return own;
}

// Returns how many directories of the file the library described from its own parse.
std::size_t expectLibraryAgrees(const Request& request, const std::string& what) {
  const std::size_t own = expectDescriptionsAgree(request.filename, what);
  const Outcome module = throughModule(request);
  for (int threads : {0, 1, 3, 8}) {
    for (pixtiff::Order order : kOrders) {
      const std::string how = what + ", " + std::to_string(threads) + " threads, " + orderName(order);
      const Outcome library = throughLibrary(request, threads, order);
      // The plain way, through libtiff alone, gives the same.
      const Outcome plain = throughLibrary(request, threads, order, true);
      EXPECT_EQ(plain.error, library.error) << how << ", through libtiff";
      EXPECT_EQ(plain.warnings, library.warnings) << how << ", through libtiff";
      EXPECT_TRUE(plain.outputs == library.outputs) << how << ", through libtiff: outputs differ";
      // Into an output that held other bytes, cleared by the read: the same.
      const Outcome dirty = throughLibrary(request, threads, order, false, true);
      EXPECT_EQ(dirty.error, library.error) << how << ", into other bytes";
      EXPECT_EQ(dirty.warnings, library.warnings) << how << ", into other bytes";
      EXPECT_TRUE(dirty.outputs == library.outputs) << how << ", into other bytes: outputs differ";
      // A bad_alloc is the module's outOfMemory: compare the identifier alone.
      if (library.error == "VELTRA:pictdata:pixload:outOfMemory") {
        EXPECT_EQ(module.error.substr(0, library.error.size()), library.error) << how;
        continue;
      }
      EXPECT_EQ(library.error, module.error) << how;
      EXPECT_EQ(library.warnings, module.warnings) << how;
      EXPECT_TRUE(library.outputs == module.outputs) << how << ": outputs differ";
    }
  }
  return own;
}

class LibraryDifferential : public vtest::HostTest {
 protected:
  vtest::TempDir dir;
};

TEST_F(LibraryDifferential, EveryLayoutReadsAsTheModuleReadsIt) {
  std::size_t own = 0;
  layouttable::forEachLayoutRequest(dir / "layout.tif", [&](const auto& request, const std::string& name) {
    own += expectLibraryAgrees(request, name);
  });
  EXPECT_GT(own, 0U) << "no directory was described by the library's own parse";
}

TEST_F(LibraryDifferential, EveryHostileFileReadsAsTheModuleReadsIt) {
  layouttable::forEachHostileRequest(
      dir / "hostile.tif", [&](const auto& request, const std::string& name) { expectLibraryAgrees(request, name); });
}

TEST_F(LibraryDifferential, EveryKeptFuzzInputReadsAsTheModuleReadsIt) {
  layouttable::forEachKeptFuzzInput(
      PIXLOAD_FUZZ_REGRESSIONS, dir / "input.tif",
      [&](const auto& request, const std::string& name) { expectLibraryAgrees(request, name); });
}

// Many directories described at once (side by side on several threads) are described as one by
// one through libtiff, field by field; a list with one offset where no directory lies raises
// what describing that one alone raises.
TEST_F(LibraryDifferential, ManyDirectoriesDescribedAtOnceAreDescribedAsOneByOne) {
  const auto path = dir / "many.tif";
  std::vector<tiffx::Image> pages(200);
  for (std::uint32_t k = 0; k < pages.size(); ++k) {
    pages[k].layout.width = 16 + k % 3;
    pages[k].layout.length = 8;
    pages[k].layout.rowsPerStrip = 4;
    pages[k].layout.bits = k % 2 ? 16 : 8;
    pages[k].layout.compression = k % 5 ? COMPRESSION_NONE : COMPRESSION_ADOBE_DEFLATE;
    pages[k].seed = k;
  }
  const auto written = tiffx::writeTiff(path, pages);
  const auto file = pixtiff::File::open(path.string(), u"many.tif");
  ASSERT_TRUE(file);
  const auto all = file->describeAll(written.directoryOffsets);
  ASSERT_EQ(all.size(), pages.size());
  std::size_t own = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    EXPECT_EQ(fieldsOf([&] { return all[k]; }),
              fieldsOf([&] { return file->describeThroughLibtiff(written.directoryOffsets[k]); }))
        << "page " << k;
    own += all[k]->ownParse;
  }
  EXPECT_GT(own, 0U);
  std::vector<std::uint64_t> offsets = written.directoryOffsets;
  offsets[150] = tiffx::fileSize(path) + 10;
  const auto fresh = pixtiff::File::open(path.string(), u"many.tif");
  const std::string atOnce = fieldsOf([&] { return fresh->describeAll(offsets)[150]; });
  const std::string alone =
      fieldsOf([&] { return pixtiff::File::open(path.string(), u"many.tif")->describe(offsets[150]); });
  EXPECT_EQ(atOnce, alone);
  EXPECT_EQ(atOnce.rfind("error ", 0), 0U) << atOnce;
}

// A small page read without libtiff still reports its progress, once, and a callback that says
// stop cancels the read, as the plain way's lanes do.
TEST_F(LibraryDifferential, ASmallPageReadDirectlyReportsProgress) {
  const auto path = dir / "small.tif";
  tiffx::Image image;
  image.layout.width = image.layout.length = 32;
  image.layout.rowsPerStrip = 8;
  tiffx::writeTiff(path, image);
  const auto file = pixtiff::File::open(path.string(), u"small.tif");
  const auto d = file->describeIndex(0);
  ASSERT_TRUE(d->ownParse);
  std::vector<std::uint8_t> out(32 * 32);
  for (bool stop : {false, true}) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    pixtiff::ReadOptions options;
    options.progress = [&](std::uint64_t done, std::uint64_t total) {
      calls.emplace_back(done, total);
      return !stop;
    };
    const auto read = [&] {
      pixtiff::read(*file, {d}, {0, 1, 32}, {0, 1, 32}, {out.data(), 32, 32, 1, 1, pixtiff::Order::columnMajor},
                    options);
    };
    if (stop) {
      try {
        read();
        ADD_FAILURE() << "a read its callback stopped went on";
      } catch (const qrfl::IMsgIDException& e) {
        EXPECT_EQ(e.getBaseMsgID().identifier(), "VELTRA:pictdata:pixload:cancelled");
      }
    } else {
      read();
    }
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].first, calls[0].second);
  }
}

// Pages of one shape, some with unreadable chunks: read as one stack (small uncompressed pages
// as one series, straight into the output) they give what each gives alone read the plain way,
// and the warnings of each in page order.
TEST_F(LibraryDifferential, AStackReadsAsItsPagesOneByOne) {
  const auto path = dir / "stack.tif";
  for (const tiffx::Image& image : layouttable::layouts()) {
    std::vector<tiffx::Image> pages(5, image);
    for (std::uint32_t k = 0; k < pages.size(); ++k) pages[k].seed = k + 1;
    const auto written = tiffx::writeTiff(path, pages);
    const auto chunks = tiffx::chunksOf(path, written.directoryOffsets[2]);
    tiffx::makeChunkUnreadable(path, written.directoryOffsets[2],
                               static_cast<std::uint32_t>(chunks.offsets.size() / 2));
    const auto file = pixtiff::File::open(path.string(), u"stack.tif");
    ASSERT_TRUE(file);
    std::vector<std::shared_ptr<const pixtiff::Description>> all;
    for (std::uint32_t k = 0; k < file->pageCount(); ++k) all.push_back(file->describeIndex(k));
    ASSERT_EQ(all.size(), 5U);
    // The pages one by one the plain way: described and read through libtiff alone.
    const auto plainFile = pixtiff::File::open(path.string(), u"stack.tif");
    plainFile->setOwnParse(false);
    std::vector<std::shared_ptr<const pixtiff::Description>> plain;
    for (std::uint32_t k = 0; k < plainFile->pageCount(); ++k) plain.push_back(plainFile->describeIndex(k));
    const pixtiff::Description& d = *all[0];
    for (const auto& region : std::vector<std::pair<pixtiff::Range, pixtiff::Range>>{
             {{0, 1, d.length}, {0, 1, d.width}}, {{3, 4, d.length}, {1, 3, 60}}}) {
      for (pixtiff::Order order : kOrders) {
        const std::uint64_t rows = region.first.count(), cols = region.second.count();
        const std::size_t pageBytes = rows * cols * d.outputSamples() * d.elementBytes();
        std::vector<std::uint8_t> stack(pageBytes * all.size()), one(pageBytes);
        pixtiff::Output out{stack.data(), rows, cols, d.outputSamples(), d.elementBytes(), order};
        pixtiff::ReadOptions options;
        options.order = order;
        std::vector<std::string> stackWarnings, pageWarnings;
        try {
          for (const auto& w : pixtiff::read(*file, all, region.first, region.second, out, options).warnings) {
            stackWarnings.push_back(text(w));
          }
        } catch (const qrfl::IMsgIDException& e) {
          ADD_FAILURE() << pixtest::describe(image.layout) << ": " << text(e.getBaseMsgID());
          continue;
        }
        pixtiff::ReadOptions plainOptions = options;
        plainOptions.direct = false;
        for (std::size_t k = 0; k < all.size(); ++k) {
          std::fill(one.begin(), one.end(), 0);
          out.data = one.data();
          for (const auto& w :
               pixtiff::read(*plainFile, {plain[k]}, region.first, region.second, out, plainOptions).warnings) {
            pageWarnings.push_back(text(w));
          }
          EXPECT_TRUE(std::equal(one.begin(), one.end(), stack.begin() + static_cast<std::ptrdiff_t>(k * pageBytes)))
              << pixtest::describe(image.layout) << ", page " << k;
        }
        EXPECT_EQ(stackWarnings, pageWarnings) << pixtest::describe(image.layout);
      }
    }
  }
}

// Uncompressed strips go from the file straight into a row-major or planar output, strips that
// follow each other in the file in one read; the module stages them. Files where that read must
// stop, fall back or fix the bytes up: strips out of order or sharing data, a byte count short
// of the strip (libtiff reads it) or longer, a strip past the file's end, a file cut short in
// its last strip, the other byte order, LSB-first bits, a short last strip, and regions that
// start and end inside runs.
TEST_F(LibraryDifferential, UncompressedStripsReadStraightIntoTheOutputAsTheModuleReadsThem) {
  using Patch = std::function<void(const std::filesystem::path&, std::uint64_t ifd, const tiffx::Chunks&)>;
  struct Case {
    const char* name;
    Patch patch;                   // empty: the file as written
    tiffx::FileOptions options{};  // patches need a little-endian file
    bool lsbFirst = false;
  };
  const auto offsets = [](const std::filesystem::path& path, std::uint64_t ifd, std::uint32_t i, std::uint64_t v) {
    tiffx::setArrayValue(path, ifd, TIFFTAG_STRIPOFFSETS, i, v);
  };
  const auto counts = [](const std::filesystem::path& path, std::uint64_t ifd, std::uint32_t i, std::uint64_t v) {
    tiffx::setArrayValue(path, ifd, TIFFTAG_STRIPBYTECOUNTS, i, v);
  };
  const std::vector<Case> cases = {
      {"as written", {}},
      {"two strips swapped",
       [&](const auto& path, std::uint64_t ifd, const tiffx::Chunks& c) {
         offsets(path, ifd, 2, c.offsets[7]);
         offsets(path, ifd, 7, c.offsets[2]);
       }},
      {"a strip reading the next one's data",
       [&](const auto& path, std::uint64_t ifd, const tiffx::Chunks& c) { offsets(path, ifd, 5, c.offsets[6]); }},
      {"a byte count one short",
       [&](const auto& path, std::uint64_t ifd, const tiffx::Chunks& c) { counts(path, ifd, 3, c.byteCounts[3] - 1); }},
      {"a byte count longer than the strip",
       [&](const auto& path, std::uint64_t ifd, const tiffx::Chunks& c) { counts(path, ifd, 3, c.byteCounts[3] + 5); }},
      {"a strip past the file's end",
       [&](const auto& path, std::uint64_t ifd, const tiffx::Chunks&) { tiffx::makeChunkUnreadable(path, ifd, 9); }},
      {"the last strip running past the file's end",
       [&](const auto& path, std::uint64_t ifd, const tiffx::Chunks& c) {
         const auto last = static_cast<std::uint32_t>(c.offsets.size() - 1);
         counts(path, ifd, last, tiffx::fileSize(path) - c.offsets[last] + 7);
       }},
      {"big-endian", {}, {.bigEndian = true}},
      {"LSB-first bits", {}, {}, true},
  };
  std::vector<pixtest::Region> regions = layouttable::regions();
  regions.push_back({{4, 1, 80}, {}});  // full rows from inside one strip to inside another
  regions.push_back({{0, 2, pixtest::kInf}, {}});
  const auto path = dir / "strips.tif";
  for (std::uint32_t rowsPerStrip : {1U, 4U}) {  // 90 rows of 4: the last strip has 2
    for (const auto& [bits, planar, format] :
         {std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>{8, 1, 1}, {16, 2, 1}, {32, 1, SAMPLEFORMAT_IEEEFP}}) {
      for (const Case& c : cases) {
        tiffx::Image image;
        image.layout.width = 70;
        image.layout.length = 90;
        image.layout.rowsPerStrip = rowsPerStrip;
        image.layout.bits = bits;
        image.layout.samples = bits == 32 ? 1 : 3;
        image.layout.photometric = bits == 32 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
        image.layout.planar = planar;
        image.layout.sampleFormat = format;
        if (c.lsbFirst)
          image.layout.moreTags = [](TIFF* tiff) { TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB); };
        const auto written = tiffx::writeTiff(path, image, c.options);
        if (c.patch) c.patch(path, written.directoryOffsets[0], tiffx::chunksOf(path, written.directoryOffsets[0]));
        for (const auto& region : regions) {
          Request request{path};
          request.region = region;
          expectLibraryAgrees(request, pixtest::describe(image.layout) + ", " + c.name);
        }
      }
    }
  }
}

// The file loses its end in the middle of strip 4 while a run of strips is read into a
// row-major output: the strips before the cut are there, strip 4's rows stay zero (not the
// half that arrived), and the read warns, for every thread count.
TEST_F(LibraryDifferential, AFileCutShortInARunLeavesTheStripsNotReadWhole) {
  tiffx::Image image;
  image.layout.width = 1000;
  image.layout.length = 60;
  image.layout.rowsPerStrip = 10;
  const auto path = dir / "cut.tif";
  for (int threads : {0, 3}) {
    const auto written = tiffx::writeTiff(path, image);
    const auto chunks = tiffx::chunksOf(path, written.directoryOffsets[0]);
    const std::uint64_t cut = chunks.offsets[4] + 5000;
    const auto file = pixtiff::File::open(path.string(), u"cut.tif");
    ASSERT_TRUE(file);
    const auto d = file->describeIndex(0);
    std::vector<std::uint8_t> pixels(60 * 1000);
    pixtiff::Output out{pixels.data(), 60, 1000, 1, 1, pixtiff::Order::rowMajor};
    pixtiff::ReadOptions options;
    options.order = pixtiff::Order::rowMajor;
    options.threads = threads;
    readlog::beforeEachRead([&](std::size_t n) {
      if (n == 1) tiffx::truncateFile(path, cut);
    });
    readlog::start({chunks.offsets, chunks.byteCounts});
    const pixtiff::ReadResult r = pixtiff::read(*file, {d}, {0, 1, 60}, {0, 1, 1000}, out, options);
    readlog::stop();
    readlog::beforeEachRead({});
    ASSERT_EQ(tiffx::fileSize(path), cut);
    ASSERT_EQ(r.warnings.size(), 1U) << threads << " threads";
    EXPECT_EQ(r.warnings[0].identifier(), "VELTRA:pictdata:pixload:unreadableData");
    for (std::uint32_t row = 0; row < 60; ++row) {
      for (std::uint32_t col = 0; col < 1000; col += 37) {
        const std::uint64_t want = row < 40 ? image.sample(row, col, 0) : 0;
        EXPECT_EQ(pixels[row * 1000 + col], want) << row << ", " << col << ", " << threads << " threads";
      }
    }
  }
}

// Images wider than the layout table's, whose rows the row-major writers take in whole vectors:
// one-bit rows of several 128-column runs and a tail (whole, so the scanline path, in one strip
// or many), and YCbCr tiles tall enough that their packed pixels are used in place.
TEST_F(LibraryDifferential, WideRowsReadAsTheModuleReadsThem) {
  const auto path = dir / "wide.tif";
  std::vector<tiffx::Image> images;
  for (std::uint32_t width : {128U, 300U, 1029U}) {
    for (std::optional<std::uint32_t> rowsPerStrip :
         {std::optional<std::uint32_t>(16), std::optional<std::uint32_t>()}) {
      tiffx::Image im;
      im.layout.width = width;
      im.layout.length = 150;
      im.layout.bits = 1;
      im.layout.photometric = PHOTOMETRIC_MINISWHITE;
      im.layout.compression = COMPRESSION_CCITTFAX4;
      im.layout.rowsPerStrip = rowsPerStrip;
      images.push_back(im);
    }
  }
  tiffx::Image ycbcr;
  ycbcr.layout.width = 200;
  ycbcr.layout.length = 150;
  ycbcr.layout.samples = 3;
  ycbcr.layout.photometric = PHOTOMETRIC_YCBCR;
  ycbcr.layout.compression = COMPRESSION_JPEG;
  ycbcr.layout.tileWidth = ycbcr.layout.tileLength = 64;
  images.push_back(ycbcr);
  for (const tiffx::Image& image : images) {
    for (int broken : {0, 1}) {
      const auto written = tiffx::writeTiff(path, image);
      if (broken) {
        // The second chunk, or the only one.
        const auto chunks = tiffx::chunksOf(path, written.directoryOffsets[0]);
        tiffx::makeChunkUnreadable(path, written.directoryOffsets[0], chunks.offsets.size() > 1 ? 1 : 0);
      }
      for (const auto& region : layouttable::regions()) {
        Request request{path};
        request.region = region;
        expectLibraryAgrees(request, pixtest::describe(image.layout) + (broken ? ", broken" : ""));
      }
    }
  }
}

// Every field of a description, the chunks' offsets and byte counts and how it was made too;
// an error as its text.
std::string everyFieldOf(const std::function<std::shared_ptr<const pixtiff::Description>()>& describe) {
  std::shared_ptr<const pixtiff::Description> d;
  std::ostringstream out;
  out << fieldsOf([&] { return d = describe(); });
  if (d) {
    out << " own " << d->ownParse << " chunks";
    for (std::size_t k = 0; k < d->chunkOffsets.size(); ++k) out << ' ' << d->chunkOffsets[k];
    out << " counts";
    for (const std::uint64_t n : d->chunkByteCounts) out << ' ' << n;
  }
  return out.str();
}

// The value field of `tag` in the little-endian directory at `ifd`: its value, or where it lies.
std::uint64_t valueFieldOf(const std::filesystem::path& path, std::uint64_t ifd, std::uint16_t tag, bool bigTiff) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto number = [&](std::uint64_t at, unsigned n) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= std::uint64_t{static_cast<std::uint8_t>(bytes.at(at + i))} << (8 * i);
    return v;
  };
  const unsigned countBytes = bigTiff ? 8 : 2, entryBytes = bigTiff ? 20 : 12;
  const std::uint64_t count = number(ifd, countBytes);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = ifd + countBytes + i * entryBytes;
    if (number(at, 2) == tag) return number(at + (bigTiff ? 12 : 8), bigTiff ? 8 : 4);
  }
  throw std::runtime_error("no such tag");
}

// Pages described all at once are described as each is alone, whichever way their directories
// differ from the page before: stacks whose pages are alike but for their chunks' offsets, and
// stacks where two of the pages differ in a tag, in a value stored beside the directory (the
// same bytes elsewhere, the other page's own bytes, other bytes, none), in a value's type, or
// in chunks outside the file, in either byte order, classic and BigTIFF, from a file and from
// memory; and the own parse agrees with libtiff field by field on each.
TEST_F(LibraryDifferential, StacksDescribedAtOnceAreDescribedAsTheirPagesAlone) {
  using Patch = std::function<void(const std::filesystem::path&, std::uint64_t ifd, std::uint64_t before,
                                   const tiffx::Image&, bool bigTiff)>;
  struct Case {
    const char* name;
    std::function<void(tiffx::Image&)> page;  // changes the page as written
    Patch patch;                              // changes its directory in place (little-endian files)
    bool everyPage = false;                   // changes every page, each its own way, not a few
  };
  const auto chunkTag = [](const tiffx::Image& image) {
    return image.layout.tileWidth ? std::uint16_t{TIFFTAG_TILEOFFSETS} : std::uint16_t{TIFFTAG_STRIPOFFSETS};
  };
  const auto countTag = [](const tiffx::Image& image) {
    return image.layout.tileWidth ? std::uint16_t{TIFFTAG_TILEBYTECOUNTS} : std::uint16_t{TIFFTAG_STRIPBYTECOUNTS};
  };
  const auto tags = [](const char* description, bool software) {
    return [=](TIFF* tiff) {
      TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, description);
      TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0);
      TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0);
      TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      if (software) TIFFSetField(tiff, TIFFTAG_SOFTWARE, "stack writer");
    };
  };
  const std::vector<Case> cases = {
      {"alike", {}, {}},
      {"wider", [](tiffx::Image& im) { im.layout.width += 16; }, {}},
      {"of another bit depth", [](tiffx::Image& im) { im.layout.bits = im.layout.bits == 8 ? 16 : 8; }, {}},
      {"another description of the same length",
       [&](tiffx::Image& im) { im.layout.moreTags = tags("a stack of pagez", false); },
       {}},
      {"a longer description",
       [&](tiffx::Image& im) { im.layout.moreTags = tags("a stack of pages, longer", false); },
       {}},
      {"one tag more", [&](tiffx::Image& im) { im.layout.moreTags = tags("a stack of pages", true); }, {}},
      {"numbered, each",
       [&](tiffx::Image& im) {
         const auto before = im.layout.moreTags;
         im.layout.moreTags = [before, number = im.seed](TIFF* tiff) {
           before(tiff);
           TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(number), std::uint16_t{140});
         };
       },
       {},
       true},
      {"the width as a LONG",
       {},
       [](const auto& path, std::uint64_t ifd, std::uint64_t, const tiffx::Image& im, bool) {
         tiffx::rewriteTagEntry(path, ifd, TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, im.layout.width);
       }},
      {"a resolution in the page before's bytes",
       {},
       [](const auto& path, std::uint64_t ifd, std::uint64_t before, const tiffx::Image&, bool big) {
         if (!big) {
           tiffx::rewriteTagEntry(path, ifd, TIFFTAG_XRESOLUTION, TIFF_RATIONAL, 1,
                                  static_cast<std::uint32_t>(valueFieldOf(path, before, TIFFTAG_XRESOLUTION, false)));
         }
       }},
      {"a resolution in other bytes of the file",
       {},
       [](const auto& path, std::uint64_t ifd, std::uint64_t, const tiffx::Image&, bool) {
         tiffx::rewriteTagEntry(path, ifd, TIFFTAG_XRESOLUTION, TIFF_RATIONAL, 1, 16);
       }},
      {"a resolution outside the file",
       {},
       [](const auto& path, std::uint64_t ifd, std::uint64_t, const tiffx::Image&, bool) {
         tiffx::rewriteTagEntry(path, ifd, TIFFTAG_XRESOLUTION, TIFF_RATIONAL, 1,
                                static_cast<std::uint32_t>(tiffx::fileSize(path) + 64));
       }},
      {"a resolution of a type TIFF lacks",
       {},
       [](const auto& path, std::uint64_t ifd, std::uint64_t, const tiffx::Image&, bool) {
         tiffx::rewriteTagEntry(path, ifd, TIFFTAG_XRESOLUTION, 99, 1, 16);
       }},
      {"one sample of other bits",
       {},
       [](const auto& path, std::uint64_t ifd, std::uint64_t, const tiffx::Image& im, bool) {
         if (im.layout.samples > 1) tiffx::setArrayValue(path, ifd, TIFFTAG_BITSPERSAMPLE, 1, 16);
       }},
      {"no photometric",
       {},
       [](const auto& path, std::uint64_t ifd, std::uint64_t, const tiffx::Image&, bool) {
         tiffx::hideTag(path, ifd, TIFFTAG_PHOTOMETRIC);
       }},
      {"its chunks in another order",
       {},
       [&](const auto& path, std::uint64_t ifd, std::uint64_t, const tiffx::Image& im, bool) {
         const auto c = tiffx::chunksOf(path, ifd);
         const auto last = static_cast<std::uint32_t>(c.offsets.size() - 1);
         tiffx::setArrayValue(path, ifd, chunkTag(im), 0, c.offsets[last]);
         tiffx::setArrayValue(path, ifd, chunkTag(im), last, c.offsets[0]);
       }},
      {"a chunk outside the file",
       {},
       [](const auto& path, std::uint64_t ifd, std::uint64_t, const tiffx::Image&, bool) {
         tiffx::makeChunkUnreadable(path, ifd, 0);
       }},
      {"a chunk running past the file's end",
       {},
       [&](const auto& path, std::uint64_t ifd, std::uint64_t, const tiffx::Image& im, bool) {
         const auto c = tiffx::chunksOf(path, ifd);
         const auto last = static_cast<std::uint32_t>(c.offsets.size() - 1);
         tiffx::setArrayValue(path, ifd, chunkTag(im), last, tiffx::fileSize(path) - c.byteCounts[last] / 2);
       }},
      {"a chunk at offset 0",
       {},
       [&](const auto& path, std::uint64_t ifd, std::uint64_t, const tiffx::Image& im, bool) {
         tiffx::setArrayValue(path, ifd, chunkTag(im), 0, 0);
       }},
      {"a byte count one longer",
       {},
       [&](const auto& path, std::uint64_t ifd, std::uint64_t, const tiffx::Image& im, bool) {
         tiffx::setArrayValue(path, ifd, countTag(im), 0, tiffx::chunksOf(path, ifd).byteCounts[0] + 1);
       }},
      {"a byte count of 0",
       {},
       [&](const auto& path, std::uint64_t ifd, std::uint64_t, const tiffx::Image& im, bool) {
         tiffx::setArrayValue(path, ifd, countTag(im), 0, 0);
       }},
  };
  std::vector<tiffx::Image> bases(3);
  bases[0].layout.width = 16;  // two strips: their offsets beside the directory in classic files
  bases[0].layout.length = 8;
  bases[0].layout.bits = 16;
  bases[0].layout.rowsPerStrip = 4;
  bases[1].layout.width = 12;  // one strip, three samples: BitsPerSample beside the directory
  bases[1].layout.length = 6;
  bases[1].layout.samples = 3;
  bases[1].layout.photometric = PHOTOMETRIC_RGB;
  bases[2].layout.width = bases[2].layout.length = 32;  // four tiles
  bases[2].layout.tileWidth = bases[2].layout.tileLength = 16;
  for (tiffx::Image& base : bases) base.layout.moreTags = tags("a stack of pages", false);
  const std::vector<std::uint32_t> changed = {3, 70, 139};  // one in each job of 64 pages
  const auto path = dir / "stack.tif";
  for (const tiffx::Image& base : bases) {
    for (const tiffx::FileOptions options :
         {tiffx::FileOptions{}, tiffx::FileOptions{.bigTiff = true}, tiffx::FileOptions{.bigEndian = true}}) {
      for (const Case& c : cases) {
        if (options.bigEndian && c.patch) continue;  // the patches write little-endian files
        std::vector<tiffx::Image> pages(140, base);
        for (std::uint32_t k = 0; k < pages.size(); ++k) pages[k].seed = k;
        for (std::uint32_t k = 0; c.page && k < pages.size(); ++k) {
          if (c.everyPage || std::find(changed.begin(), changed.end(), k) != changed.end()) c.page(pages[k]);
        }
        const auto written = tiffx::writeTiff(path, pages, options);
        const std::vector<std::uint64_t>& offsets = written.directoryOffsets;
        if (c.patch) {
          for (const std::uint32_t k : changed) c.patch(path, offsets[k], offsets[k - 1], pages[k], options.bigTiff);
        }
        const std::string what = pixtest::describe(base.layout) + (options.bigTiff ? ", BigTIFF" : "") +
                                 (options.bigEndian ? ", big-endian" : "") + ", pages " + c.name;
        // Each alone, in order, up to the first that cannot be described: what describing them
        // all at once raises.
        std::vector<std::string> alone;
        {
          const auto file = pixtiff::File::open(path.string(), u"stack.tif");
          for (const std::uint64_t offset : offsets) {
            alone.push_back(everyFieldOf([&] { return file->describe(offset); }));
            if (alone.back().rfind("error ", 0) == 0) break;
            EXPECT_EQ(fieldsOf([&] { return file->describe(offset); }),
                      fieldsOf([&] { return file->describeThroughLibtiff(offset); }))
                << what << ", directory at " << offset;
          }
        }
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const bool inMemory : {false, true}) {
          const auto file = inMemory ? pixtiff::File::fromMemory(bytes.data(), bytes.size(), u"stack.tif")
                                     : pixtiff::File::open(path.string(), u"stack.tif");
          std::vector<std::string> atOnce;
          try {
            const auto all = file->describeAll(offsets);
            for (const auto& d : all) atOnce.push_back(everyFieldOf([&] { return d; }));
          } catch (const qrfl::IMsgIDException& e) {
            atOnce.assign(alone.begin(), alone.end() - 1);  // each before the one that failed
            atOnce.push_back("error " + text(e.getBaseMsgID()));
          }
          EXPECT_EQ(atOnce.size(), alone.size()) << what << (inMemory ? ", in memory" : "");
          for (std::size_t k = 0; k < std::min(alone.size(), atOnce.size()); ++k) {
            EXPECT_EQ(atOnce[k], alone[k]) << what << (inMemory ? ", in memory" : "") << ", page " << k;
          }
        }
      }
    }
  }
}

}  // namespace

// The horizontal predictor undone by the typed readers reads as libtiff undoes it alone (the
// plain way, VELTRA_PIXLOAD_LIBTIFF_PREDICTOR): the same bytes, warnings and error through the
// module and the library with 0 and 3 threads in every order, for every predictor layout, as
// written and with a chunk past the file's end, one cut short, one of garbage, and one of no
// bytes, and written big-endian, in every region.
TEST_F(LibraryDifferential, ThePredictorUndoneByTheReadersReadsAsLibtiffUndoesIt) {
  const auto path = dir / "predictor.tif";
  using Damage = std::function<void(std::uint64_t ifd, std::uint16_t counts, const tiffx::Chunks&)>;
  const std::vector<std::pair<const char*, Damage>> damages = {
      {"as written", [](std::uint64_t, std::uint16_t, const tiffx::Chunks&) {}},
      {"a chunk past the end",
       [&](std::uint64_t ifd, std::uint16_t, const tiffx::Chunks&) { tiffx::makeChunkUnreadable(path, ifd, 2); }},
      {"a chunk cut short",
       [&](std::uint64_t ifd, std::uint16_t counts, const tiffx::Chunks& c) {
         tiffx::setArrayValue(path, ifd, counts, 3, c.byteCounts[3] / 2);
       }},
      {"a chunk of garbage",
       [&](std::uint64_t, std::uint16_t, const tiffx::Chunks& c) {
         const std::vector<std::uint8_t> garbage(c.byteCounts[4] / 2, 0xA5);
         tiffx::patchBytes(path, c.offsets[4] + c.byteCounts[4] / 4, garbage);
       }},
      {"a chunk of no bytes", [&](std::uint64_t ifd, std::uint16_t counts,
                                  const tiffx::Chunks&) { tiffx::setArrayValue(path, ifd, counts, 1, 0); }},
      {"big-endian", nullptr},
  };
  std::set<std::string> damagedReads;  // the damages some read warned or failed on
  const auto readsAll = [](const Request& request) {
    std::vector<Outcome> all{throughModule(request)};
    for (int threads : {0, 3}) {
      for (pixtiff::Order order : kOrders) all.push_back(throughLibrary(request, threads, order));
    }
    return all;
  };
  for (const tiffx::Layout& layout : layouttable::predictorLayouts()) {
    tiffx::Image image;
    image.layout = layout;
    const std::uint16_t counts = layout.tileWidth ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS;
    for (const auto& [name, damage] : damages) {
      // Big-endian as written: libtiff swaps the decoded samples before the sums, as before its own.
      const bool bigEndian = damage == nullptr;
      const auto written = tiffx::writeTiff(path, image, {.bigEndian = bigEndian});
      const std::uint64_t ifd = written.directoryOffsets[0];
      if (!bigEndian) damage(ifd, counts, tiffx::chunksOf(path, ifd));
      {  // the way under test is the one taken
        std::unique_ptr<TIFF, void (*)(TIFF*)> t(TIFFOpen(path.c_str(), "r"), TIFFClose);
        ASSERT_TRUE(t);
        TiffImageInfo info;
        info.tiff = t.get();
        info.compression = layout.compression;
        info.photometric = *layout.photometric;
        info.bitsPerSample = layout.bits;
        EXPECT_TRUE(readerUndoesPredictor(info)) << pixtest::describe(layout);
      }
      for (const auto& region : layouttable::regions()) {
        Request request{path};
        request.region = region;
        const std::string what = pixtest::describe(layout) + ", " + name;
        setenv("VELTRA_PIXLOAD_LIBTIFF_PREDICTOR", "1", 1);
        const std::vector<Outcome> plain = readsAll(request);
        unsetenv("VELTRA_PIXLOAD_LIBTIFF_PREDICTOR");
        const std::vector<Outcome> own = readsAll(request);
        for (std::size_t k = 0; k < own.size(); ++k) {
          EXPECT_EQ(own[k].error, plain[k].error) << what << ", read " << k;
          EXPECT_EQ(own[k].warnings, plain[k].warnings) << what << ", read " << k;
          EXPECT_TRUE(own[k].outputs == plain[k].outputs) << what << ", read " << k << ": outputs differ";
        }
        if (std::string(name) == "as written" || bigEndian) {
          EXPECT_TRUE(own[0].error.empty() && own[0].warnings.empty()) << what << ": " << own[0].error;
        } else if (!own[0].warnings.empty() || !own[0].error.empty()) {
          damagedReads.insert(name);
        }
      }
    }
  }
  EXPECT_EQ(damagedReads.size(), damages.size() - 2) << "a damage that never left a chunk unread";
}

// An output of a few MiB that held other bytes is cleared in pieces on the read's lanes: a
// tile that cannot be read stays zero there too, for every thread count and order.
TEST_F(LibraryDifferential, ALargeOutputThatHeldOtherBytesReadsAsOneOfZeros) {
  tiffx::Image image;
  image.layout.width = 1024;
  image.layout.length = 1024;
  image.layout.bits = 16;
  image.layout.tileWidth = 128;
  image.layout.tileLength = 128;
  image.layout.compression = COMPRESSION_ADOBE_DEFLATE;
  const auto path = dir / "large.tif";
  const auto written = tiffx::writeTiff(path, image);
  tiffx::makeChunkUnreadable(path, written.directoryOffsets[0], 5);
  expectLibraryAgrees(Request{path}, "1024 x 1024 uint16 tiles, tile 5 unreadable");
}

// Uncompressed 8-bit rows written into column-major blocks of 128 rows on runs of few lanes:
// one-row strips (a block read in one go), strips of 64 (two a block, and with every fifth one
// unreadable), of 200 (used in place: a block and a part) and of 48 (never taller: no whole
// number of them fills a block), in an image tall enough for such jobs, of an odd width, the
// last block short; whole, at a row step, from inside a strip to inside another, and in a band
// of columns.
TEST_F(LibraryDifferential, TallBlocksOfByteRowsReadAsTheModuleReadsThem) {
  const std::vector<pixtest::Region> regions = {
      {}, {{1, 2, pixtest::kInf}, {}}, {{70, 1, 16450}, {}}, {{1, 1, pixtest::kInf}, {5, 1, 30}}};
  const auto path = dir / "tall.tif";
  for (const auto& [rowsPerStrip, broken] :
       {std::pair{1U, false}, {64U, false}, {64U, true}, {200U, false}, {48U, false}}) {
    tiffx::Image image;
    image.layout.width = 37;
    image.layout.length = 16500;
    image.layout.samples = 3;
    image.layout.photometric = PHOTOMETRIC_RGB;
    image.layout.rowsPerStrip = rowsPerStrip;
    const auto written = tiffx::writeTiff(path, image);
    if (broken) {
      const auto chunks = tiffx::chunksOf(path, written.directoryOffsets[0]);
      for (std::uint32_t i = 1; i < chunks.offsets.size(); i += 5) {
        tiffx::makeChunkUnreadable(path, written.directoryOffsets[0], i);
      }
    }
    for (const auto& region : regions) {
      Request request{path};
      request.region = region;
      expectLibraryAgrees(request, pixtest::describe(image.layout) + (broken ? ", broken" : ""));
    }
  }
}

// 8-bit tiles 256 rows tall, whose rows are used in place a block at a time: RGB tiles (read
// as they are) and YCbCr JPEG tiles (decoded to RGB), cut by the image's right and bottom edges
// (the last row of tiles short of a whole number of blocks), intact and with one tile
// unreadable; whole, at steps, and from inside a tile to inside another (rows staged).
TEST_F(LibraryDifferential, TilesTallAsBlocksReadAsTheModuleReadsThem) {
  const std::vector<pixtest::Region> regions = {
      {}, {{1, 2, pixtest::kInf}, {1, 3, pixtest::kInf}}, {{70, 1, 590}, {5, 1, 290}}, {{1, 1, 256}, {}}};
  const auto path = dir / "tall_tiles.tif";
  for (const std::uint16_t photometric : {std::uint16_t{PHOTOMETRIC_RGB}, std::uint16_t{PHOTOMETRIC_YCBCR}}) {
    tiffx::Image image;
    image.layout.width = 300;
    image.layout.length = 600;
    image.layout.samples = 3;
    image.layout.photometric = photometric;
    if (photometric == PHOTOMETRIC_YCBCR) image.layout.compression = COMPRESSION_JPEG;
    image.layout.tileWidth = 32;
    image.layout.tileLength = 256;
    for (const bool broken : {false, true}) {
      const auto written = tiffx::writeTiff(path, image);
      if (broken) tiffx::makeChunkUnreadable(path, written.directoryOffsets[0], 11);
      for (const auto& region : regions) {
        Request request{path};
        request.region = region;
        expectLibraryAgrees(request, pixtest::describe(image.layout) + (broken ? ", broken" : ""));
      }
    }
  }
}
