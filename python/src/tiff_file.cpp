// veltra._veltra.TiffHandle: a TIFF file opened once through the pixtiff library, for the
// package's TiffFile. Reads run with the GIL released and without the package's host lock:
// the library keeps libtiff's errors per handle, so several threads may read at once.
#include "tiff_file.hpp"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include <pthread.h>

#include "../../pixload/byte_source.hpp"  // the file's own reads, for planes no directory describes
#include "convert.hpp"
#include "errors.hpp"
#include "host_call.hpp"
#include "libqri18n/utf.hpp"
#include "messages.hpp"
#include "output_memory.hpp"
#include "pixtiff/pixtiff.hpp"
#include "pixtiff/tags.hpp"
#include "tiff_tags.hpp"

namespace veltrapy {
namespace {

// The open file and what keeps its bytes: a buffer's view is released with the GIL held.
struct Opened {
  std::shared_ptr<pixtiff::File> file;
  std::unique_ptr<py::buffer_info> view;

  // Tags are read through the file's own source (its descriptor or the buffer): no second open,
  // and the same file the pixels come from even when its name now points elsewhere. Positioned
  // reads, so several threads at once are fine.
  std::vector<pixtiff::Tag> tags(std::uint64_t offset, std::vector<qrfl::BaseMsgID>& notes,
                                 bool withNames = true) const {
    const pixtiff::ByteSource& source = file->source();
    const pixtiff::ReadAt read = [&source](void* into, std::size_t n, std::uint64_t at) {
      return source.readAt(into, n, at);
    };
    return pixtiff::readTags(read, offset, {file->bigTiff(), file->byteSwapped(), file->size()}, &notes, {}, withNames);
  }
};

qrfl::HostError hostErrorOf(const qrfl::IMsgIDException& e) {
  const qrfl::BaseMsgID& msg = e.getBaseMsgID();
  return {msg.identifier(), qrfl::formatMessage(msg), msg.arguments};
}

void issue(const std::vector<pixtiff::Warning>& warnings) {
  for (const pixtiff::Warning& w : warnings) warn({w.identifier(), qrfl::formatMessage(w), w.arguments});
}

// Runs `work` without the GIL (the exit-safe way, and without the host: reads run beside host
// calls); the library's errors become Python's once it is back.
template <typename Work>
auto released(Work&& work) {
  std::optional<qrfl::HostError> failure;
  bool noMemory = false;
  using Result = decltype(work());
  std::optional<Result> result;
  withoutGil([&] {
    try {
      result.emplace(work());
    } catch (const qrfl::IMsgIDException& e) {
      failure = hostErrorOf(e);
    } catch (const qrfl::HostError& e) {
      failure = e;
    } catch (const std::bad_alloc&) {
      noMemory = true;
    }
  });
  if (noMemory) throw std::bad_alloc();  // pybind11 makes it MemoryError
  if (failure) throw *failure;
  return std::move(*result);
}

py::object colormapArray(const pixtiff::Description& d) {
  if (!d.colormapFound) return py::none();
  const std::size_t n = d.colormap.size() / 3;
  py::array_t<std::uint16_t> out({n, std::size_t{3}});
  auto view = out.mutable_unchecked<2>();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t c = 0; c < 3; ++c) view(i, c) = d.colormap[c * n + i];
  }
  return out;
}

py::dict describeDict(const pixtiff::Description& d) {
  py::dict e;
  e["index"] = d.index ? py::cast(*d.index) : py::none();
  e["offset"] = d.offset;
  e["shape"] = py::make_tuple(d.length, d.width, d.outputSamples());
  e["dtype"] = d.dtypeName();
  e["is_tiled"] = d.tiled;
  e["tile_shape"] = d.tiled ? py::object(py::make_tuple(d.tileLength, d.tileWidth)) : py::none();
  e["rows_per_strip"] = d.tiled ? py::none() : py::cast(d.rowsPerStrip);
  const auto chunk = d.chunkShape();
  e["chunk_shape"] = py::make_tuple(chunk.first, chunk.second);
  e["compression"] = d.compression;
  e["compression_name"] = d.compressionName.empty() ? py::object(py::none()) : py::str(d.compressionName);
  e["photometric"] = d.photometric ? py::cast(*d.photometric) : py::none();
  e["planar_config"] = d.planarConfig;
  e["bits_per_sample"] = d.bitsPerSample;
  e["sample_format"] = d.sampleFormat;
  e["samples_per_pixel"] = d.samplesPerPixel;
  e["subfile_type"] = d.subfileType;
  e["subifds"] = py::cast(d.subIfds);
  e["colormap"] = colormapArray(d);
  e["depth"] = d.depth;
  return e;
}

// Python callables every read uses, looked up once (under the GIL; kept for the process's life).
py::handle pythonCallable(py::handle& kept, const char* module, const char* name) {
  if (!kept) kept = py::object(py::module_::import(module).attr(name)).release();
  return kept;
}
py::handle numpyZeros, numpyEmpty, mainThread;

// numpy's dtype of a description's output, made once per host class (under the GIL; kept for
// the process's life): a read right after another finds the interpreter's caches cold, and
// parsing the name again cost it a few per cent of a window read.
py::dtype dtypeOf(const pixtiff::Description& d) {
  static py::handle made[32];
  const int k = d.outputClass();
  if (k < 0 || k >= 32) return py::dtype(d.dtypeName());
  if (!made[k]) made[k] = py::dtype(d.dtypeName()).release();
  return py::reinterpret_borrow<py::dtype>(made[k]);
}

// Whether this is Python's main thread, where signal handlers run. The main thread's ident is
// looked up once per process: a fork child asks again, as its main thread is the one that forked.
bool cachedIdentValid = false;
unsigned long cachedMainIdent = 0;
bool onPythonMainThread() {
  static const bool registered = pthread_atfork(nullptr, nullptr, [] { cachedIdentValid = false; }) == 0;
  (void)registered;
  if (!cachedIdentValid) {
    cachedMainIdent = pythonCallable(mainThread, "threading", "main_thread")().attr("ident").cast<unsigned long>();
    cachedIdentValid = true;
  }
  return cachedMainIdent == PyThread_get_thread_ident();
}

pixtiff::Range rangeOf(const std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>& t) {
  // Python's (start, stop, step).
  return {std::get<0>(t), std::get<2>(t), std::get<1>(t)};
}

class TiffHandle {
 public:
  explicit TiffHandle(const py::object& source) {
    auto opened = std::make_shared<Opened>();
    if (py::isinstance<py::str>(source)) {
      // The file system's bytes, as Python's own open() makes them (surrogate escapes undone).
      // os.fsencode's own conversion, without a call into Python code.
      const py::bytes encoded = py::reinterpret_steal<py::bytes>(PyUnicode_EncodeFSDefault(source.ptr()));
      if (!encoded) throw py::error_already_set();
      const std::string native = encoded.cast<std::string>();
      const std::u16string name = hostText(source, "source");  // surrogate escapes kept, as in messages
      opened->file = released([&] { return pixtiff::File::openChecked(native, name); });
    } else {
      auto view = std::make_unique<py::buffer_info>(py::reinterpret_borrow<py::buffer>(source).request());
      if (!PyBuffer_IsContiguous(view->view(), 'C'))
        throw py::value_error("the buffer holding a file must be contiguous");
      const auto bytes = static_cast<std::size_t>(view->size * view->itemsize);
      opened->file = pixtiff::File::fromMemory(view->ptr, bytes, u"<bytes>");
      opened->view = std::move(view);
    }
    opened_ = std::move(opened);
  }

  void close() {
    opened_.reset();
    plain_.reset();
    window_.reset();
  }

  std::uint32_t pageCount() {
    const auto o = open();
    return released([&] { return o->file->pageCount(); });
  }

  // The main chain's offsets in one call: a stack of thousands of pages is read by them
  // without a description (a dict) per page.
  std::vector<std::uint64_t> pageOffsets() {
    const auto o = open();
    return released([&] {
      std::vector<std::uint64_t> out(o->file->pageCount());
      for (std::uint32_t i = 0; i < out.size(); ++i) out[i] = *o->file->offsetOf(i);
      return out;
    });
  }

  // Every entry of the directory at `offset`, in file order: (code, libtiff's name or None,
  // value); entries the decoder leaves out are issued as warnings.
  py::list tags(std::uint64_t offset) {
    const auto o = open();
    std::vector<qrfl::BaseMsgID> notes;
    const auto found = released([&] { return o->tags(offset, notes); });
    for (const auto& note : notes) warn({note.identifier(), qrfl::formatMessage(note), note.arguments});
    py::list out;
    for (const auto& tag : found) {
      out.append(py::make_tuple(tag.code, tag.name.empty() ? py::object(py::none()) : py::object(py::str(tag.name)),
                                tagValueToPython(tag.value)));
    }
    return out;
  }

  // The ImageDescription values (code 270) of the directory at `offset`, in file order, as
  // tags() gives them; None when the walk left entries out, whose warnings tags() issues: the
  // series are found from the descriptions alone, without a Python value for every tag.
  py::object descriptions(std::uint64_t offset) {
    const auto o = open();
    std::vector<qrfl::BaseMsgID> notes;
    const auto found = released([&] { return o->tags(offset, notes, false); });
    if (!notes.empty()) return py::none();
    py::list out;
    for (const auto& tag : found) {
      if (tag.code == 270) out.append(tagValueToPython(tag.value));
    }
    return out;
  }

  // "<" or ">": the file's byte order, for data read as stored.
  std::string byteorder() const {
    return (open()->file->byteSwapped() != (std::endian::native == std::endian::big)) ? ">" : "<";
  }

  bool bigtiff() const { return open()->file->bigTiff(); }

  std::uint64_t size() const { return open()->file->size(); }

  // Bytes as stored, at `offset`, into the writable buffer `into` (ImageJ's planes beyond its
  // one directory); the count read, fewer at the end of the file.
  std::size_t readBytes(std::uint64_t offset, const py::buffer& into) {
    const auto o = open();
    const py::buffer_info view = into.request(true);
    if (!PyBuffer_IsContiguous(view.view(), 'C')) throw py::value_error("the buffer must be contiguous");
    const auto n = static_cast<std::size_t>(view.size * view.itemsize);
    return released([&] { return o->file->source().readDataAt(view.ptr, n, offset); });
  }

  py::dict describe(std::int64_t index) {
    const auto o = open();
    const auto d = released([&]() -> std::shared_ptr<const pixtiff::Description> {
      if (index < 0 || index > UINT32_MAX || !o->file->offsetOf(static_cast<std::uint32_t>(index))) return nullptr;
      return o->file->describeIndex(static_cast<std::uint32_t>(index));
    });
    if (!d) throw py::index_error("page index out of range");
    return describeDict(*d);
  }

  py::dict describeOffset(std::uint64_t offset) {
    const auto o = open();
    return describeDict(*released([&] { return o->file->describe(offset); }));
  }

  py::array read(const std::vector<std::uint64_t>& offsets,
                 const std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>& rows,
                 const std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>& cols, const std::string& order,
                 const py::object& out, const py::object& maxworkers, const py::object& progress) {
    const auto o = open();
    if (order != "C" && order != "F" && order != "P") throw py::value_error("order must be 'C', 'F' or 'P'");
    if (offsets.empty()) throw py::value_error("no pages to read");
    const auto pages = released([&] { return o->file->describeAll(offsets); });
    return readPages(*o, pages, rangeOf(rows), rangeOf(cols), order, out, maxworkers, progress);
  }

  // TiffFile.asarray(rows, cols) of a file that is one plain page (no SubIFDs, no
  // ImageDescription, one plane, not PlanarConfiguration 2), with rows and cols None or slices of
  // int bounds and a positive step that select something: the array the general way gives
  // (series 0, a generic series of that page, its singleton axes squeezed), without the
  // Python objects of pages and series. None for any other file or selection; the general way
  // then reads it, and meets first what this met (the same calls, in the same order).
  py::object readPlain(const py::object& rows, const py::object& cols, const py::object& maxworkers,
                       const py::object& progress) {
    const auto o = open();
    if (!plainChecked_) {
      // As the general way starts: the page count, the first page's description, the
      // descriptions of its directory (whose walk must leave no entry out).
      plain_ = released([&]() -> std::shared_ptr<const pixtiff::Description> {
        if (o->file->pageCount() != 1 || !o->file->offsetOf(0)) return nullptr;
        auto d = o->file->describeIndex(0);
        std::vector<qrfl::BaseMsgID> notes;
        const auto found = o->tags(d->offset, notes, false);
        const bool described = std::any_of(found.begin(), found.end(), [](const auto& t) { return t.code == 270; });
        const bool plain = notes.empty() && !described && d->subIfds.empty() && d->depth == 1 && d->width > 0 &&
                           d->length > 0 && d->planarConfig != 2;
        return plain ? d : nullptr;
      });
      plainChecked_ = true;
    }
    if (!plain_) return py::none();
    return readShaped(*o, plain_, rows, cols, plain_->outputSamples() == 1 ? "YX" : "YXS", maxworkers, progress);
  }

  // TiffPage.asarray(rows, cols) in C order of the page at `offset`, whose axes are `axes`
  // ("YX", "YXS" or "SYX"), with rows and cols as readPlain takes them: the array the general
  // way gives, in one call. None for other axes or selections; the general way then reads.
  py::object readWindow(std::uint64_t offset, const py::object& rows, const py::object& cols, const std::string& axes,
                        const py::object& maxworkers, const py::object& progress) {
    const auto o = open();
    if (axes != "YX" && axes != "YXS" && axes != "SYX") return py::none();
    // The page read last, looked up again without letting the GIL go (which guards it): a
    // caller reads windows of one page in a row.
    if (!window_ || window_->offset != offset) window_ = released([&] { return o->file->describe(offset); });
    const auto d = window_;
    if (d->depth != 1 || d->width == 0 || d->length == 0) return py::none();
    return readShaped(*o, d, rows, cols, axes, maxworkers, progress);
  }

 private:
  // The page `d`'s rows x cols (as plainRange takes them) in C order, shaped by `axes` ("YX",
  // "YXS" or "SYX"); None for a selection plainRange declines.
  py::object readShaped(const Opened& o, const std::shared_ptr<const pixtiff::Description>& d, const py::object& rows,
                        const py::object& cols, const std::string& axes, const py::object& maxworkers,
                        const py::object& progress) {
    const auto r = plainRange(rows, d->length), c = plainRange(cols, d->width);
    if (!r || !c) return py::none();
    const bool planes = axes == "SYX";
    const auto nr = static_cast<py::ssize_t>(r->count()), nc = static_cast<py::ssize_t>(c->count());
    const auto ns = static_cast<py::ssize_t>(d->outputSamples());
    // Made in its final shape, which lays the elements out as the read's own: no reshape
    // after the read, when the interpreter's caches are cold.
    const std::vector<py::ssize_t> shape = planes        ? std::vector<py::ssize_t>{ns, nr, nc}
                                           : axes == "YX" ? std::vector<py::ssize_t>{nr, nc}
                                                          : std::vector<py::ssize_t>{nr, nc, ns};
    return readPages(o, {d}, *r, *c, planes ? "P" : "C", py::none(), maxworkers, progress, &shape);
  }

  py::array readPages(const Opened& opened, const std::vector<std::shared_ptr<const pixtiff::Description>>& pages,
                      const pixtiff::Range r, const pixtiff::Range c, const std::string& order, const py::object& out,
                      const py::object& maxworkers, const py::object& progress,
                      const std::vector<py::ssize_t>* asShape = nullptr) {
    using namespace pybind11::literals;
    const Opened* o = &opened;
    const bool rowMajor = order == "C", planar = order == "P";
    const pixtiff::Description& first = *pages.front();
    const std::size_t n = pages.size(), nr = r.count(), nc = c.count(), ns = first.outputSamples();
    const py::dtype dtype = dtypeOf(first);
    const auto e = static_cast<py::ssize_t>(first.elementBytes());
    // C: (n, rows, cols, samples) contiguous. F: each page column-major, pages outermost.
    // P: (n, samples, rows, cols) contiguous, each sample's plane whole.
    const auto sn = static_cast<py::ssize_t>(n), sr = static_cast<py::ssize_t>(nr), sc = static_cast<py::ssize_t>(nc),
               ss = static_cast<py::ssize_t>(ns);
    std::vector<py::ssize_t> shape =
        planar ? std::vector<py::ssize_t>{sn, ss, sr, sc} : std::vector<py::ssize_t>{sn, sr, sc, ss};
    std::vector<py::ssize_t> strides =
        rowMajor ? std::vector<py::ssize_t>{sr * sc * ss * e, sc * ss * e, ss * e, e}
        : planar ? std::vector<py::ssize_t>{sr * sc * ss * e, sr * sc * e, sc * e, e}
                 : std::vector<py::ssize_t>{sr * sc * ss * e, e, sr * e, sr * sc * e};
    if (asShape) {
      // A caller's shape of the same C-contiguous elements (C or P order, one page, no out=).
      shape = *asShape;
      strides.assign(shape.size(), e);
      for (std::size_t k = shape.size(); k-- > 1;) strides[k - 1] = strides[k] * shape[k];
    }
    const pixtiff::Order memoryOrder = rowMajor ? pixtiff::Order::rowMajor
                                       : planar ? pixtiff::Order::planar
                                                : pixtiff::Order::columnMajor;
    // A read that writes every byte (a series straight into the array) gets it unzeroed; any
    // other gets zeros, untouched memory until written, where it reads nothing.
    const bool everyByte = out.is_none() && pixtiff::writesEveryByte(pages, r, c, memoryOrder);
    py::array target;
    std::size_t bytes = first.elementBytes();
    const bool sized = !__builtin_mul_overflow(bytes, n, &bytes) && !__builtin_mul_overflow(bytes, nr, &bytes) &&
                       !__builtin_mul_overflow(bytes, nc, &bytes) && !__builtin_mul_overflow(bytes, ns, &bytes);
    bool zeroed = true;
    std::unique_ptr<Block> block = out.is_none() && sized && bytes >= Block::kLeast && bytes <= Block::kMost
                                       ? Block::take(bytes, zeroed)
                                       : nullptr;
    if (block) {
      target = Block::array(std::move(block), dtype, shape, strides);
    } else if (out.is_none()) {
      const py::handle make =
          everyByte ? pythonCallable(numpyEmpty, "numpy", "empty") : pythonCallable(numpyZeros, "numpy", "zeros");
      if (rowMajor || planar) {
        target = make(py::tuple(py::cast(shape)), dtype);
      } else {
        target = make(py::make_tuple(nr, nc, ns, n), dtype, "order"_a = "F").attr("transpose")(3, 0, 1, 2);
      }
      // numpy asks for huge pages for its unzeroed arrays, not for zeroed ones: without them a
      // large read spends most of its time faulting in 4 KiB pages of its fresh output.
      if (!everyByte) adviseHugePages(target.mutable_data(), static_cast<std::size_t>(target.nbytes()));
    } else {
      target = py::reinterpret_borrow<py::array>(out);
      const bool fits = py::isinstance<py::array>(out) && target.dtype().is(dtype) && target.ndim() == 4 &&
                        std::equal(shape.begin(), shape.end(), target.shape()) &&
                        std::equal(strides.begin(), strides.end(), target.strides()) && target.writeable();
      if (!fits) throw py::value_error("out must be a writable array of the read's shape, dtype and layout");
      std::memset(target.mutable_data(), 0, static_cast<std::size_t>(target.nbytes()));
    }
    pixtiff::Output output{target.mutable_data(), nr, nc, ns, first.elementBytes(), memoryOrder};
    pixtiff::ReadOptions options;
    options.order = output.order;
    // A kept block is cleared by the read, with the GIL released.
    options.outputZeroed = !everyByte && zeroed;
    if (!maxworkers.is_none()) options.threads = std::max(maxworkers.cast<int>() - 1, 0);
    // Called on this thread with the GIL taken back: Ctrl-C and the caller's callback; an
    // exception from either stays set in Python and cancels the read.
    // Without the caller's callback only Ctrl-C is looked for, every few milliseconds rather
    // than between every two jobs: taking the GIL back costs more than a small job.
    auto lastLook = std::chrono::steady_clock::now();
    const bool signalsOnly = progress.is_none();
    // Python runs signal handlers on its main thread only: a read on another thread has nothing
    // to look for, and reads without the callback (whose waits cost a read some per cent).
    const bool onMainThread = onPythonMainThread();
    if (!signalsOnly || onMainThread)
      options.progress = [&progress, &lastLook, signalsOnly](std::uint64_t done, std::uint64_t total) {
        if (signalsOnly) {
          const auto now = std::chrono::steady_clock::now();
          if (now - lastLook < std::chrono::milliseconds(5)) return true;
          lastLook = now;
        }
        if (interpreterExiting()) parkThread();  // never ask an exiting interpreter for the GIL
        const py::gil_scoped_acquire gil;
        if (PyErr_Occurred() || PyErr_CheckSignals() != 0) return false;
        if (progress.is_none()) return true;
        try {
          progress(done, total);
        } catch (py::error_already_set& e) {
          e.restore();
          return false;
        }
        return true;
      };
    std::vector<pixtiff::Warning> warnings;
    options.warnings = &warnings;
    std::optional<qrfl::HostError> failure;
    bool noMemory = false;
    withoutGil([&] {
      try {
        pixtiff::read(*o->file, pages, r, c, output, options);
      } catch (const qrfl::IMsgIDException& err) {
        failure = hostErrorOf(err);
      } catch (const qrfl::HostError& err) {
        failure = err;
      } catch (const std::bad_alloc&) {
        noMemory = true;
      }
    });
    // The callback's exception (or Ctrl-C's), left set by it, is what the read ends in.
    if (PyErr_Occurred()) throw py::error_already_set();
    issue(warnings);
    if (noMemory) throw std::bad_alloc();
    if (failure) throw *failure;
    return target;
  }

  // A slice as _read._plain takes it (None or int bounds, a positive step, if any) that selects
  // something of `extent`, as (start, step, stop); nothing otherwise.
  static std::optional<pixtiff::Range> plainRange(const py::object& s, std::uint64_t extent) {
    if (s.is_none()) return pixtiff::Range{0, 1, extent};
    if (!PySlice_Check(s.ptr())) return std::nullopt;
    const auto* slice = reinterpret_cast<PySliceObject*>(s.ptr());
    const auto plainBound = [](PyObject* b) { return b == Py_None || PyLong_CheckExact(b); };
    if (!plainBound(slice->start) || !plainBound(slice->stop) || !plainBound(slice->step)) return std::nullopt;
    Py_ssize_t start = 0, stop = 0, step = 0;
    if (PySlice_Unpack(s.ptr(), &start, &stop, &step) < 0) {  // a zero step: the general way says so
      PyErr_Clear();
      return std::nullopt;
    }
    if (step <= 0 || extent > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) return std::nullopt;
    PySlice_AdjustIndices(static_cast<Py_ssize_t>(extent), &start, &stop, step);
    if (start >= stop) return std::nullopt;
    if (static_cast<std::uint64_t>(step) > extent) {  // the start alone, read with step 1 as _args.axis reads it
      step = 1;
      stop = start + 1;
    }
    return pixtiff::Range{static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(step),
                          static_cast<std::uint64_t>(stop)};
  }

  std::shared_ptr<Opened> open() const {
    if (!opened_) throw py::value_error("I/O operation on closed file");
    return opened_;
  }

  std::shared_ptr<Opened> opened_;
  bool plainChecked_ = false;
  std::shared_ptr<const pixtiff::Description> plain_;  // the one plain page, if the file is that
  std::shared_ptr<const pixtiff::Description> window_;  // the page readWindow read last
};

}  // namespace

void defineTiffHandle(py::module_& m) {
  py::class_<TiffHandle>(m, "TiffHandle", "A TIFF file opened once: pages described and read through the library.")
      .def(py::init<const py::object&>(), py::arg("source"))
      .def("close", &TiffHandle::close)
      .def("page_count", &TiffHandle::pageCount)
      .def("page_offsets", &TiffHandle::pageOffsets)
      .def("byteorder", &TiffHandle::byteorder)
      .def("bigtiff", &TiffHandle::bigtiff)
      .def("size", &TiffHandle::size)
      .def("read_bytes", &TiffHandle::readBytes, py::arg("offset"), py::arg("into"))
      .def("describe", &TiffHandle::describe, py::arg("index"))
      .def("describe_offset", &TiffHandle::describeOffset, py::arg("offset"))
      .def("tags", &TiffHandle::tags, py::arg("offset"))
      .def("descriptions", &TiffHandle::descriptions, py::arg("offset"))
      .def("read_plain", &TiffHandle::readPlain,
           "TiffFile.asarray(rows=rows, cols=cols) of a file of one plain page, or None where the general way "
           "reads (another file, or rows or cols not None or a plain slice that selects something).",
           py::arg("rows"), py::arg("cols"), py::arg("maxworkers") = py::none(), py::arg("progress") = py::none())
      .def("read_window", &TiffHandle::readWindow,
           "TiffPage.asarray(rows, cols) in C order of the page at `offset` (axes 'YX', 'YXS' or 'SYX'), or "
           "None where the general way reads.",
           py::arg("offset"), py::arg("rows"), py::arg("cols"), py::arg("axes"), py::arg("maxworkers") = py::none(),
           py::arg("progress") = py::none())
      .def("read", &TiffHandle::read,
           "The region rows x cols ((start, stop, step), stop exclusive) of the pages at `offsets`, as one "
           "array: order 'C' (pages, rows, cols, samples) C-contiguous; 'F' the same shape, each page "
           "column-major; 'P' (pages, samples, rows, cols) C-contiguous, each sample's plane written "
           "whole (tifffile's shape for planar pages, copied row by row from their planes).",
           py::arg("offsets"), py::arg("rows"), py::arg("cols"), py::arg("order") = "C", py::arg("out") = py::none(),
           py::arg("maxworkers") = py::none(), py::arg("progress") = py::none());
}

}  // namespace veltrapy
