// The conversions, one function per direction and kind of value.
#include "convert.hpp"

#include <pybind11/numpy.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "callable.hpp"
#include "errors.hpp"
#include "libqrfl/msgid.hpp"

namespace veltrapy {
namespace {

// numpy's attribute `name`, looked up once; the reference is kept for the process's life (never
// released, so that nothing touches Python after it has finalised).
template <qrfl::FixedString Name>
py::handle numpyAttribute() {
  static PyObject* attribute = py::object(py::module_::import("numpy").attr(Name.text)).release().ptr();
  return attribute;
}

// Host numeric and logical classes and the numpy dtypes that hold them.
py::dtype dtypeOf(hvClassID classID) {
  switch (classID) {
    case hvLOGICAL_CLASS:
      return py::dtype::of<bool>();
    case hvDOUBLE_CLASS:
      return py::dtype::of<double>();
    case hvSINGLE_CLASS:
      return py::dtype::of<float>();
    case hvINT8_CLASS:
      return py::dtype::of<std::int8_t>();
    case hvUINT8_CLASS:
      return py::dtype::of<std::uint8_t>();
    case hvINT16_CLASS:
      return py::dtype::of<std::int16_t>();
    case hvUINT16_CLASS:
      return py::dtype::of<std::uint16_t>();
    case hvINT32_CLASS:
      return py::dtype::of<std::int32_t>();
    case hvUINT32_CLASS:
      return py::dtype::of<std::uint32_t>();
    case hvINT64_CLASS:
      return py::dtype::of<std::int64_t>();
    case hvUINT64_CLASS:
      return py::dtype::of<std::uint64_t>();
    default:
      raise<VELTRA::python::unsupportedClass>(std::int64_t{classID});
  }
}

hvClassID classOf(const py::dtype& dtype) {
  const char kind = dtype.kind();
  const auto size = dtype.itemsize();
  if (kind == 'b') return hvLOGICAL_CLASS;
  if (kind == 'f' && size == 8) return hvDOUBLE_CLASS;
  if (kind == 'f' && size == 4) return hvSINGLE_CLASS;
  if (kind == 'i' || kind == 'u') {
    const bool u = kind == 'u';
    switch (size) {
      case 1:
        return u ? hvUINT8_CLASS : hvINT8_CLASS;
      case 2:
        return u ? hvUINT16_CLASS : hvINT16_CLASS;
      case 4:
        return u ? hvUINT32_CLASS : hvINT32_CLASS;
      case 8:
        return u ? hvUINT64_CLASS : hvINT64_CLASS;
      default:
        break;
    }
  }
  raise<VELTRA::python::unsupportedDtype>(py::str(py::handle(dtype)).cast<std::string>());
}

// Column-major strides for `dims` of `itemSize`-byte elements.
std::vector<py::ssize_t> fortranStrides(const std::vector<py::ssize_t>& dims, py::ssize_t itemSize) {
  std::vector<py::ssize_t> strides(dims.size());
  py::ssize_t stride = itemSize;
  for (std::size_t i = 0; i < dims.size(); ++i) {
    strides[i] = stride;
    stride *= dims[i];
  }
  return strides;
}

// A numpy array: 0-d becomes 1x1 and 1-d a row, as the host keeps vectors; any layout and
// byte order is copied once, straight into the host array.
hvArrayPtr arrayToHost(const py::array& input) {
  const hvClassID classID = classOf(input.dtype());
  const py::ssize_t ndim = input.ndim();
  std::vector<py::ssize_t> shape;
  if (ndim < 2) {
    shape = {1, ndim == 1 ? input.shape(0) : 1};
  } else {
    shape.assign(input.shape(), input.shape() + ndim);
  }
  const std::vector<std::size_t> dims(shape.begin(), shape.end());
  hvArrayPtr out(classID == hvLOGICAL_CLASS ? hvCreateLogicalArray(dims.size(), dims.data())
                                            : hvCreateUninitNumericArray(dims.size(), dims.data(), classID, hvREAL));
  if (get_number_of_elements(out.get()) == 0) return out;
  const py::dtype dtype = dtypeOf(classID);
  // A view of the host's memory with the input's shape: trailing ones the host dropped do not
  // move a column-major element.
  py::array view(dtype, shape, fortranStrides(shape, dtype.itemsize()), hvGetData(out.get()), py::none());
  numpyAttribute<"copyto">()(view, input, py::arg("casting") = "equiv");
  return out;
}

hvArrayPtr intToHost(py::handle value) {
  // A double holds every integer of magnitude up to 2^53; past that it would round.
  const py::int_ limit(std::int64_t{1} << 53);
  const py::object magnitude = py::reinterpret_steal<py::object>(PyNumber_Absolute(value.ptr()));
  if (!magnitude || magnitude > limit) raise<VELTRA::python::inexactInteger>(py::str(value).cast<std::string>());
  return hvArrayPtr(hvCreateDoubleScalar(value.cast<double>()));
}

hvArrayPtr textToHost(py::handle value) {
  // Lone surrogates (file names decoded with surrogateescape) pass through unchanged.
  const char* encoding = std::endian::native == std::endian::little ? "utf-16-le" : "utf-16-be";
  const auto bytes =
      py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(value.ptr(), encoding, "surrogatepass"));
  if (!bytes) throw py::error_already_set();
  const std::string_view raw(PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
  std::u16string units(raw.size() / 2, u'\0');
  std::memcpy(units.data(), raw.data(), units.size() * 2);
  return hvArrayPtr(hvCreateStringUTF16(units));
}

void setFields(hvArray* s, std::size_t element, py::handle dict) {
  for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(dict)) {
    if (!py::isinstance<py::str>(key)) raise<VELTRA::python::fieldNameNotText>(typeName(key));
    hvArrayPtr field = toHost(value);
    // The struct takes the value only once the field is set; a refused name leaves it with us.
    hvSetField(s, element, key.cast<std::string>().c_str(), field.get());
    static_cast<void>(field.release());
  }
}

hvArrayPtr structToHost(const std::vector<py::handle>& dicts) {
  hvArrayPtr s(hvCreateStructMatrix(1, dicts.size(), 0, nullptr));
  for (std::size_t i = 0; i < dicts.size(); ++i) setFields(s.get(), i, dicts[i]);
  return s;
}

hvArrayPtr sequenceToHost(py::handle sequence) {
  const auto items = py::reinterpret_borrow<py::sequence>(sequence);
  std::vector<py::handle> values(items.begin(), items.end());
  const bool allDicts = !values.empty() && std::all_of(values.begin(), values.end(),
                                                       [](py::handle v) { return py::isinstance<py::dict>(v); });
  if (py::isinstance<py::list>(sequence) && allDicts) return structToHost(values);
  hvArrayPtr cell(hvCreateCellMatrix(values.empty() ? 0 : 1, values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    hvArrayPtr item = toHost(values[i]);
    hvSetCell(cell.get(), i, item.get());
    static_cast<void>(item.release());
  }
  return cell;
}

// The array a view of host memory keeps alive: destroyed when numpy lets go of the view.
py::capsule owner(hvArrayPtr array) {
  return py::capsule(array.release(), [](void* a) { hvDestroyArray(static_cast<hvArray*>(a)); });
}

py::object arrayToPython(hvArrayPtr array, Scalars scalars) {
  const hvClassID classID = hvGetClassID(array.get());
  const std::size_t count = get_number_of_elements(array.get());
  if (scalars == Scalars::asPython && count == 1 && hvGetM(array.get()) == 1 &&
      hvGetNumberOfDimensions(array.get()) == 2) {
    if (classID == hvDOUBLE_CLASS) return py::float_(*static_cast<const double*>(hvGetData(array.get())));
    if (classID == hvLOGICAL_CLASS) return py::bool_(*hvGetLogicals(array.get()));
  }
  if (scalars == Scalars::asPython && classID == hvDOUBLE_CLASS && hvGetNumberOfDimensions(array.get()) == 2 &&
      hvGetDimensions(array.get())[0] == 0 && hvGetDimensions(array.get())[1] == 0) {
    return py::none();
  }
  const py::dtype dtype = dtypeOf(classID);
  const std::vector<py::ssize_t> shape(hvGetDimensions(array.get()),
                                       hvGetDimensions(array.get()) + hvGetNumberOfDimensions(array.get()));
  const bool shared = hvIsSharedData(array.get());
  void* data = hvGetData(array.get());
  if (count == 0) return py::array(dtype, shape, fortranStrides(shape, dtype.itemsize()));
  py::array view(dtype, shape, fortranStrides(shape, dtype.itemsize()), data, owner(std::move(array)));
  // Another array sees the same elements (a module's kept array, say): writing would change it.
  if (shared) py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return view;
}

py::object textToPython(const hvArray* text) {
  const auto* units = static_cast<const char*>(hvGetData(text));
  int byteOrder = std::endian::native == std::endian::little ? -1 : 1;
  const auto bytes = static_cast<Py_ssize_t>(get_number_of_elements(text) * sizeof(char16_t));
  PyObject* s = PyUnicode_DecodeUTF16(units ? units : "", bytes, "surrogatepass", &byteOrder);
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(s);
}

// A struct field, cell or element the container keeps: a shared-data copy carries it out
// without copying its elements.
py::object contained(const hvArray* value) {
  if (!value) return py::none();
  return toPython(hvArrayPtr(hvCreateSharedDataCopy(value)));
}

py::object structToPython(const hvArray* s) {
  const int fields = hvGetNumberOfFields(s);
  py::list elements;
  for (std::size_t e = 0; e < get_number_of_elements(s); ++e) {
    py::dict d;
    for (int f = 0; f < fields; ++f) {
      const char* name = hvGetFieldNameByNumber(s, f);
      d[py::str(name)] = contained(hvGetField(s, e, name));
    }
    elements.append(d);
  }
  if (get_number_of_elements(s) == 1 && hvGetNumberOfDimensions(s) == 2) return elements[0];
  return elements;
}

py::object cellToPython(const hvArray* c) {
  py::list items;
  for (std::size_t i = 0; i < get_number_of_elements(c); ++i) items.append(contained(hvGetCell(c, i)));
  return items;
}

}  // namespace

hvArrayPtr toHost(py::handle value) {
  if (value.is_none()) return hvArrayPtr(hvCreateDoubleMatrix(0, 0, hvREAL));
  if (py::isinstance<py::bool_>(value)) {
    const std::size_t one[2] = {1, 1};
    hvArrayPtr a(hvCreateLogicalArray(2, one));
    *hvGetLogicals(a.get()) = value.cast<bool>();
    return a;
  }
  if (py::isinstance<py::array>(value)) return arrayToHost(py::reinterpret_borrow<py::array>(value));
  // numpy scalars (np.float32(1), np.uint8(3)) keep their class.
  if (py::isinstance(value, numpyAttribute<"generic">())) return arrayToHost(py::array::ensure(value));
  if (py::isinstance<py::int_>(value)) return intToHost(value);
  if (py::isinstance<py::float_>(value)) return hvArrayPtr(hvCreateDoubleScalar(value.cast<double>()));
  if (py::isinstance<py::str>(value)) return textToHost(value);
  if (py::isinstance<py::dict>(value)) return structToHost({value});
  if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) return sequenceToHost(value);
  if (py::isinstance<FunctionHandle>(value))
    return hvArrayPtr(hvCreateSharedDataCopy(value.cast<const FunctionHandle&>().get()));
  if (PyCallable_Check(value.ptr())) return handleFor(value);
  raise<VELTRA::python::unsupportedValue>(typeName(value));
}

py::object toPythonResults(std::vector<hvArrayPtr> outputs, int count, Scalars scalars) {
  if (count == 0) return py::none();
  py::tuple values(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = toPython(i < outputs.size() ? std::move(outputs[i]) : hvArrayPtr(), scalars);
  }
  return count == 1 ? py::object(values[0]) : py::object(values);
}

py::object toPython(hvArrayPtr array, Scalars scalars) {
  if (!array) return py::none();
  // Python owns it now: no module call's frame may destroy it when the call ends (an argument
  // of a Python function the host invokes is made inside the invocation's frame).
  hvSetArrayScope(array.get(), hvPERSISTENT_SCOPE);
  const hvArray* a = array.get();
  switch (hvGetClassID(a)) {
    case hvCHAR_CLASS:
      return textToPython(a);
    case hvSTRUCT_CLASS:
      return structToPython(a);
    case hvCELL_CLASS:
      return cellToPython(a);
    case hvFUNCTION_CLASS:
      return py::cast(FunctionHandle(std::move(array)));
    default:
      return arrayToPython(std::move(array), scalars);
  }
}

}  // namespace veltrapy
