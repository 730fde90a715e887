// The module and the library it stands on agree: every fixture layout, hostile file and kept
// fuzz input read through pixtiff directly, with 0, 1, 3 and 8 threads beside the calling one,
// column-major, row-major and planar (compared after transposition), gives the module's image bytes,
// class and shape, colormap, info, warnings and error; and a stack of pages read at once gives
// what its pages read one by one give, in either order.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "conversions.hpp"
#include "hostile_tiffs.hpp"
#include "layout_table.hpp"
#include "libqrfl/catalog.hpp"
#include "libqri18n/path.hpp"
#include "libqri18n/utf.hpp"
#include "libqrtiffgwutils/messages.hpp"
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

std::string describeArray(const hvArray* a) {
  std::ostringstream out;
  out << "class " << hvGetClassID(a) << " dims";
  for (std::size_t d : vtest::dimsOf(a)) out << ' ' << d;
  if (hvIsStruct(a)) {
    for (const char* field : {"Photo", "BitsPerSample"}) {
      out << ' ' << field << ' ' << std::bit_cast<std::uint64_t>(pixtest::fieldScalar(a, field));
    }
    return out.str();
  }
  const auto* bytes = static_cast<const char*>(hvGetData(a));
  out << ' ' << std::string(bytes, bytes ? get_number_of_elements(a) * hvGetElementSize(a) : 0);
  return out.str();
}

Outcome throughModule(const Request& request) {
  unsetenv("VELTRA_PIXLOAD_THREADS");
  Outcome o;
  try {
    gw::CallResult r = pixtest::read(request);
    for (const auto& w : r.warnings) o.warnings.push_back(w.identifier + ": " + w.message);
    for (const auto& out : r.outputs) o.outputs.push_back(describeArray(out.get()));
  } catch (const qrfl::HostError& e) {
    o.error = e.identifier + ": " + e.message;
  }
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

// The module's steps, taken through the library's API as any other caller would.
Outcome throughLibrary(const Request& request, int threads, pixtiff::Order order) {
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

void expectLibraryAgrees(const Request& request, const std::string& what) {
  const Outcome module = throughModule(request);
  for (int threads : {0, 1, 3, 8}) {
    for (pixtiff::Order order : kOrders) {
      const Outcome library = throughLibrary(request, threads, order);
      const std::string how = what + ", " + std::to_string(threads) + " threads, " + orderName(order);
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
}

class LibraryDifferential : public vtest::HostTest {
 protected:
  vtest::TempDir dir;
};

TEST_F(LibraryDifferential, EveryLayoutReadsAsTheModuleReadsIt) {
  const auto path = dir / "layout.tif";
  for (const tiffx::Image& image : layouttable::layouts()) {
    for (int broken : {0, 1}) {
      const auto written = tiffx::writeTiff(path, image);
      if (broken) {
        const auto chunks = tiffx::chunksOf(path, written.directoryOffsets[0]);
        for (std::uint32_t i = 1; i < chunks.offsets.size(); i += 5) {
          tiffx::makeChunkUnreadable(path, written.directoryOffsets[0], i);
        }
      }
      for (const auto& region : layouttable::regions()) {
        Request request{path};
        request.region = region;
        expectLibraryAgrees(request, pixtest::describe(image.layout) + (broken ? ", broken" : ""));
      }
    }
  }
}

TEST_F(LibraryDifferential, EveryHostileFileReadsAsTheModuleReadsIt) {
  for (const hostile::HostileCase& c : hostile::kCases) {
    const auto path = dir / "hostile.tif";
    const auto written = c.make(path);
    expectLibraryAgrees(c.ask(path, written), c.name);
  }
}

TEST_F(LibraryDifferential, EveryKeptFuzzInputReadsAsTheModuleReadsIt) {
  layouttable::forEachKeptFuzzInput(
      PIXLOAD_FUZZ_REGRESSIONS, dir / "input.tif",
      [&](const auto& request, const std::string& name) { expectLibraryAgrees(request, name); });
}

// Pages of one shape, some with unreadable chunks: read as one stack they give, page by page,
// what each gives alone, and the warnings of each in page order.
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
        for (std::size_t k = 0; k < all.size(); ++k) {
          std::fill(one.begin(), one.end(), 0);
          out.data = one.data();
          for (const auto& w : pixtiff::read(*file, {all[k]}, region.first, region.second, out, options).warnings) {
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

}  // namespace
