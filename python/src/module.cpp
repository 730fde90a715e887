// veltra._veltra: the host in the calling process. Python sees the module host, the arrays and
// the errors the veltra program uses; the friendly functions of the veltra package sit on this.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "callable.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "host_call.hpp"
#include "libgw/layout.hpp"
#include "libgw/module_host.hpp"
#include "libqrfl/catalog.hpp"
#include "libqri18n/path.hpp"
#include "libqri18n/utf.hpp"
#include "pixrequest/pixload_request.hpp"
#include "pixtiff/pixtiff.hpp"
#include "python_messages.hpp"
#include "streams.hpp"
#include "tiff_file.hpp"
#include "tiff_tags.hpp"
#include "vtutil/cmd_distributor.hpp"
#include "vtutil/context_registry.hpp"

namespace veltrapy {
namespace {

template <typename T>
py::object optional(const std::optional<T>& v) {
  return v ? py::cast(*v) : py::none();
}

py::list directoryDicts(const std::vector<pixtiff::ListedDirectory>& dirs) {
  py::list out;
  for (const auto& listed : dirs) {
    const pixtiff::Description& d = *listed.description;
    py::dict e;
    // One-based, as pixload's "index".
    e["index"] = d.index ? py::cast(*d.index + 1) : py::none();
    e["offset"] = d.offset;
    e["width"] = d.width;
    e["length"] = d.length;
    e["samples_per_pixel"] = d.samplesPerPixel;
    e["bits_per_sample"] = d.bitsPerSample;
    e["sample_format"] = d.sampleFormat;
    e["photometric"] = optional(d.photometric);
    e["compression"] = d.compressionName.empty() ? py::object(py::none()) : py::object(py::str(d.compressionName));
    e["compression_code"] = d.compression;
    e["planar_config"] = d.planarConfig;
    e["tile_width"] = d.tiled ? py::cast(d.tileWidth) : py::none();
    e["tile_length"] = d.tiled ? py::cast(d.tileLength) : py::none();
    e["rows_per_strip"] = d.tiled ? py::none() : py::cast(d.rowsPerStripTag);
    // What a read of the directory gives.
    e["shape"] = py::make_tuple(d.length, d.width, d.outputSamples());
    e["dtype"] = d.dtypeName();
    e["subifds"] = directoryDicts(listed.subIfds);
    out.append(e);
  }
  return out;
}

py::list tiffDirectories(const py::object& path) {
  const std::u16string units = hostText(path, "path");
  // Through the host's call boundary, which turns its errors into Python's.
  return directoryDicts(withHost([&] {
    try {
      return pixtiff::listDirectories(make_native_access_form(make_native_form(units, true)), units);
    } catch (const qrfl::IMsgIDException& e) {
      qrfl::raiseHostError(e.getBaseMsgID());
    }
  }));
}

py::list messageTable() {
  py::list out;
  veltrapy::Messages::forEach(
      [&](const std::string& id, qrfl::MsgKind, std::size_t arity) { out.append(py::make_tuple(id, arity)); });
  return out;
}

py::object catalogText(const std::string& identifier) {
  const auto text = qrfl::catalogText(identifier);
  return text ? py::object(py::str(std::string(*text))) : py::object(py::none());
}

// The element address of the host array a numpy result is a view of, for the tests of "no copy".
std::uintptr_t hostDataAddress(const py::array& view) {
  const py::object base = view.base();
  if (!py::isinstance<py::capsule>(base)) throw py::value_error("the array is not a view of a host array");
  return reinterpret_cast<std::uintptr_t>(
      hvGetData(static_cast<const hvArray*>(base.cast<py::capsule>().get_pointer())));
}

pixrequest::Axis axis(const std::optional<std::tuple<double, double, double>>& a) {
  return a ? pixrequest::Axis{std::get<0>(*a), std::get<1>(*a), std::get<2>(*a)} : pixrequest::Axis{};
}

// pixload's three results for the request the host's image functions build; the image comes
// back as a numpy array whatever its size.
py::object pixloadRead(const py::object& file, double index, std::optional<double> offset,
                       const std::optional<std::tuple<double, double, double>>& rows,
                       const std::optional<std::tuple<double, double, double>>& cols) {
  // The struct pixrequest::requestArray builds, its fields named up front so that it is laid out
  // once, and the name exactly as given, escaped bytes and all: the module judges it.
  const char* withOffset[] = {"filename", "index", "offset", "pixelregion"};
  const char* withoutOffset[] = {"filename", "index", "pixelregion"};
  std::vector<hvArrayPtr> inputs;
  inputs.emplace_back(offset ? hvCreateStructMatrix(1, 1, 4, withOffset)
                             : hvCreateStructMatrix(1, 1, 3, withoutOffset));
  hvArray* request = inputs.back().get();
  hvSetField(request, 0, "filename", hvCreateStringUTF16(hostText(file, "path")));
  hvSetField(request, 0, "index", hvCreateDoubleScalar(index));
  if (offset) hvSetField(request, 0, "offset", hvCreateDoubleScalar(*offset));
  hvSetField(request, 0, "pixelregion",
             rows || cols ? pixrequest::regionArray(pixrequest::Region{axis(rows), axis(cols)}).release()
                          : hvCreateDoubleMatrix(0, 0, hvREAL));
  return callWithArrays("pixload", std::move(inputs), 3, Scalars::asArrays);
}

std::size_t pendingEvents() {
  return vtutil::CmdDistributor::instance(vtutil::ContextRegistry::instance().currentContextId())->pending();
}

}  // namespace
}  // namespace veltrapy

PYBIND11_MODULE(_veltra, m) {
  using namespace veltrapy;
  m.doc() = "The VELTRA host in this process: module calls, conversions and errors (see the veltra package).";

  // Python's warnings show host warnings; the host's own printing would show each twice.
  qrfl::setWarningsShown(false);
  routeHostStreamsToPython();
  registerErrorTranslation();
  // What calls use is made now, on the importing thread, rather than first by whichever thread
  // calls: one being made by another thread at a fork() would hold up the child for good.
  prepareConversions();
  static_cast<void>(hostMutex());
  static_cast<void>(gw::ModuleHost::instance());
  static_cast<void>(pendingEvents());
  m.attr("__version__") = VELTRA_VERSION;

  py::class_<FunctionHandle>(m, "FunctionHandle", "A host function handle; call it like a function.")
      .def(
          "__call__",
          [](const FunctionHandle& h, const py::args& args, const py::object& outputs) {
            return callHandle(h, args, outputCount(outputs));
          },
          py::arg("outputs") = 1);

  m.def(
      "call",
      [](const py::object& module, const py::args& inputs, const py::object& outputs) {
        return callModule(module, inputs, outputs, Scalars::asPython);
      },
      py::arg("module"), py::arg("outputs") = 1,
      "call(module, *inputs, outputs=1): calls a module with `outputs` output slots.");
  m.def(
      "call_for_arrays",
      [](const py::object& module, const py::args& inputs, const py::object& outputs) {
        return callModule(module, inputs, outputs, Scalars::asArrays);
      },
      py::arg("module"), py::arg("outputs") = 1, "As call, but numeric results are numpy arrays whatever their size.");
  m.def("process_events", &processEvents, "Runs the host's posted work on this thread; returns how many requests ran.");
  m.def("drain_posted_work", &drainAtExit, py::arg("wait_seconds"),
        "The host's last idle point: runs posted work and what it posts, for at most exit_rounds rounds; "
        "returns how many requests were still queued, or None when a call in another thread held the host "
        "for wait_seconds.");
  m.attr("exit_rounds") = vtutil::kExitRounds;
  m.def("pending_events", &pendingEvents, "How many posted requests wait for the next process_events().");
  m.def(
      "set_module_path",
      [](const std::vector<std::filesystem::path>& folders) {
        withHost([&] { gw::ModuleHost::instance().setModulePath(gw::modulePath(folders)); });
      },
      "Sets the module path: these folders, then VELTRA_MODULE_PATH, then the host's own.");
  m.def("module_path", [] { return gw::ModuleHost::instance().modulePathFolders(); });
  m.def("module_dir", &gw::moduleDir, "The host's own module folder.");
  m.def("media_plugin_dir", &gw::mediaPluginDir, "The folder of the media plugins installed with the host.");
  m.def("installed_stages", [] {
    const auto s = gw::installedStages();
    return py::make_tuple(s.converter1, s.converter2, s.filter);
  });
  m.def("live_array_count", &hv::liveArrayCount, "How many host arrays exist.");
  m.def("tiff_directories", &tiffDirectories, py::arg("path"));
  m.def("tiff_tags", &tiffTags, py::arg("path"), py::arg("offset"),
        "(code, libtiff's name or None, value) for each tag of the directory at `offset`, in file order.");
  defineTiffHandle(m);
  m.def("pixload_read", &pixloadRead, py::arg("path"), py::arg("index"), py::arg("offset"), py::arg("rows"),
        py::arg("cols"));
  m.def(
      "package_error",
      [](const std::string& key, const py::args& args) { return pythonError(packageError(key, args)); }, py::arg("key"),
      "The exception for the package's own identifier VELTRA:python:<key>, of its class.");
  m.def("message_table", &messageTable);
  m.def("catalog_text", &catalogText, py::arg("identifier"));
  m.def("host_data_address", &hostDataAddress, py::arg("array"));
}
