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
    e["subifds"] = directoryDicts(listed.subIfds);
    out.append(e);
  }
  return out;
}

py::list tiffDirectories(const std::string& path) {
  // Through the host's call boundary, which turns its errors into Python's.
  return directoryDicts(withHost([&] {
    const std::u16string utf16 = qri18n::toUtf16(path);
    try {
      return pixtiff::listDirectories(make_native_access_form(make_native_form(utf16, true)), utf16);
    } catch (const qrfl::IMsgIDException& e) {
      qrfl::raiseHostError(e.getBaseMsgID());
    }
  }));
}

// One of the package's own identifiers as an exception to raise, its text from the catalog.
py::object packageError(const std::string& key, const py::args& args) {
  qrfl::BaseMsgID msg{{}, "VELTRA:python", key};
  for (const py::handle a : args) {
    if (py::isinstance<py::int_>(a) && !py::isinstance<py::bool_>(a)) {
      msg.arguments.emplace_back(a.cast<std::int64_t>());
    } else {
      msg.arguments.emplace_back(py::str(a).cast<std::string>());
    }
  }
  return hostErrorObject({msg.identifier(), qrfl::formatMessage(msg), msg.arguments});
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
py::object pixloadRead(const std::filesystem::path& file, double index, std::optional<double> offset,
                       const std::optional<std::tuple<double, double, double>>& rows,
                       const std::optional<std::tuple<double, double, double>>& cols) {
  pixrequest::Request request(file, index, offset);
  if (rows || cols) request.region = pixrequest::Region{axis(rows), axis(cols)};
  std::vector<hvArrayPtr> inputs;
  inputs.push_back(pixrequest::requestArray(request));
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
  // The one translation point for a host error that reaches Python by any other way.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const qrfl::HostError& e) {
      const py::object instance = hostErrorObject(e);
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.ptr())), instance.ptr());
    }
  });

  py::class_<FunctionHandle>(m, "FunctionHandle", "A host function handle; call it like a function.")
      .def(
          "__call__",
          [](const FunctionHandle& h, const py::args& args, const py::object& outputs) {
            return h.call(args, outputCount(outputs));
          },
          py::arg("outputs") = 1);

  m.def(
      "call",
      [](const std::string& module, const py::args& inputs, const py::object& outputs) {
        return callModule(module, inputs, outputs, Scalars::asPython);
      },
      py::arg("module"), py::arg("outputs") = 1,
      "call(module, *inputs, outputs=1): calls a module with `outputs` output slots.");
  m.def(
      "call_for_arrays",
      [](const std::string& module, const py::args& inputs, const py::object& outputs) {
        return callModule(module, inputs, outputs, Scalars::asArrays);
      },
      py::arg("module"), py::arg("outputs") = 1, "As call, but numeric results are numpy arrays whatever their size.");
  m.def("process_events", &processEvents, "Runs the host's posted work on this thread; returns how many requests ran.");
  m.def(
      "drain_posted_work", [] { return withHost([] { return vtutil::drainPostedWork(); }); },
      "The host's last idle point: runs posted work and what it posts, for at most exit_rounds rounds; "
      "returns how many requests were still queued.");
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
  defineTiffHandle(m);
  m.def("pixload_read", &pixloadRead, py::arg("path"), py::arg("index"), py::arg("offset"), py::arg("rows"),
        py::arg("cols"));
  m.def("package_error", &packageError, py::arg("key"));
  m.def("message_table", &messageTable);
  m.def("catalog_text", &catalogText, py::arg("identifier"));
  m.def("host_data_address", &hostDataAddress, py::arg("array"));
}
