// The conversions, one function per direction and kind of value.
#include "convert.hpp"

#include <pybind11/numpy.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "errors.hpp"
#include "function_handle.hpp"
#include "host_call.hpp"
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
      raiseUnsupportedClass(std::int64_t{classID});
  }
}

hvClassID classOf(const py::dtype& dtype, const std::string& where) {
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
  raiseUnsupportedDtype(where, py::str(py::handle(dtype)).cast<std::string>());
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
hvArrayPtr arrayToHost(const py::array& input, const std::string& where) {
  const hvClassID classID = classOf(input.dtype(), where);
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

std::u16string textUnits(py::handle value) {
  // Text of code points below U+10000 is its own UTF-16 (a lone surrogate as itself, as
  // "surrogatepass" has it): widened or copied without an encoder.
  PyObject* text = value.ptr();
  const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(text));
  if (PyUnicode_KIND(text) == PyUnicode_1BYTE_KIND) {
    const auto* chars = PyUnicode_1BYTE_DATA(text);
    return std::u16string(chars, chars + length);
  }
  if (PyUnicode_KIND(text) == PyUnicode_2BYTE_KIND) {
    const auto* units = PyUnicode_2BYTE_DATA(text);
    return std::u16string(units, units + length);
  }
  const char* encoding = std::endian::native == std::endian::little ? "utf-16-le" : "utf-16-be";
  const auto bytes =
      py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(value.ptr(), encoding, "surrogatepass"));
  if (!bytes) throw py::error_already_set();
  const std::string_view raw(PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
  std::u16string units(raw.size() / 2, u'\0');
  std::memcpy(units.data(), raw.data(), units.size() * 2);
  return units;
}

// The reference a handle holds on its Python function. A handle can outlive the interpreter (a
// request still queued at process exit): then the reference is left alone, as Python has gone.
struct PythonReference {
  explicit PythonReference(py::handle o) : object(o.inc_ref().ptr()) {}
  PythonReference(const PythonReference&) = delete;
  PythonReference& operator=(const PythonReference&) = delete;
  PyObject* object;
  ~PythonReference() {
    if (!Py_IsInitialized() || _Py_IsFinalizing() || interpreterExiting()) return;
    const py::gil_scoped_acquire gil;
    Py_DECREF(object);
  }
};

// What the host runs for a Python function: the function with the inputs converted, its
// result(s) converted back. Any Python exception leaves as a host error.
struct CallPython {
  std::shared_ptr<PythonReference> function;

  void operator()(int outCount, hvArray* outputs[], int inCount, const hvArray* const inputs[]) const {
    // Python is going away (a daemon thread inside a call at exit): it cannot run the function.
    // Taking the GIL now would end this thread from inside the host's frames.
    if (interpreterExiting() || _Py_IsFinalizing()) throw qrfl::HostError{{}, "The Python interpreter is exiting.", {}};
    const py::gil_scoped_acquire gil;
    const PythonForHost running;
    try {
      py::tuple args(static_cast<std::size_t>(inCount));
      for (int i = 0; i < inCount; ++i) {
        args[static_cast<std::size_t>(i)] = toPython(hvArrayPtr(hvCreateSharedDataCopy(inputs[i])));
      }
      const py::object result = py::reinterpret_borrow<py::object>(function->object)(*args);
      if (outCount <= 0) return;
      if (outCount == 1) {
        outputs[0] = toHost(result, "the result of a Python function").release();
        return;
      }
      const std::size_t given = py::isinstance<py::tuple>(result) ? py::len(result) : 1;
      if (given < static_cast<std::size_t>(outCount)) {
        raiseCallbackResults(std::uint64_t{given}, static_cast<std::uint64_t>(outCount));
      }
      for (int i = 0; i < outCount; ++i) {
        outputs[i] = toHost(result[py::int_(i)], "result[" + std::to_string(i) + "] of a Python function").release();
      }
    } catch (py::error_already_set& e) {
      throw hostErrorFrom(e);
    }
  }
};

// One conversion to the host: the containers on the way down to the value being converted
// (a container met again on that way holds itself), and the steps taken, which name the value
// in messages only when one is raised.
class ToHost {
 public:
  explicit ToHost(const std::string& root) : root_(root) {}

  hvArrayPtr convert(py::handle value) {
    if (value.is_none()) return hvArrayPtr(hvCreateDoubleMatrix(0, 0, hvREAL));
    if (PyBool_Check(value.ptr())) {
      const std::size_t one[2] = {1, 1};
      hvArrayPtr a(hvCreateLogicalArray(2, one));
      *hvGetLogicals(a.get()) = value.ptr() == Py_True;
      return a;
    }
    if (py::isinstance<py::array>(value)) return arrayToHost(py::reinterpret_borrow<py::array>(value), where());
    // numpy scalars (np.float32(1), np.uint8(3)) keep their class.
    if (py::isinstance(value, numpyAttribute<"generic">())) return arrayToHost(py::array::ensure(value), where());
    // Read through the C API, which calls no method a subclass may have replaced.
    if (PyLong_Check(value.ptr())) return integer(value);
    if (PyFloat_Check(value.ptr())) return hvArrayPtr(hvCreateDoubleScalar(PyFloat_AS_DOUBLE(value.ptr())));
    if (PyUnicode_Check(value.ptr())) return text(value);
    if (PyDict_Check(value.ptr())) {
      const Inside inside(*this, {value});
      return structOf({snapshot(value)});
    }
    if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) {
      const Inside inside(*this, {value});
      return sequence(value);
    }
    if (py::isinstance<FunctionHandle>(value)) {
      return hvArrayPtr(hvCreateSharedDataCopy(value.cast<const FunctionHandle&>().get()));
    }
    if (PyCallable_Check(value.ptr())) {
      auto reference = std::make_shared<PythonReference>(value);
      return hvArrayPtr(hvCreateFunctionHandle(CallPython{std::move(reference)}));
    }
    raiseUnsupportedValue(where(), typeName(value));
  }

 private:
  // Marks containers as being converted, one level further down, for as long as it lives. One
  // already on the way down holds itself; the same one twice side by side does not.
  class Inside {
   public:
    Inside(ToHost& to, std::initializer_list<py::handle> containers) : Inside(to, std::vector(containers)) {}
    Inside(ToHost& to, const std::vector<py::handle>& containers) : to_(to) {
      for (const py::handle c : containers) {
        if (to_.open_.contains(c.ptr())) raiseRecursiveValue(to_.where());
      }
      if (to_.depth_ >= kMaxNesting) raiseNestedTooDeep(to_.where(), std::uint64_t{kMaxNesting});
      ++to_.depth_;
      for (const py::handle c : containers) {
        if (to_.open_.insert(c.ptr()).second) added_.push_back(c.ptr());
      }
    }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
    ~Inside() {
      for (PyObject* c : added_) to_.open_.erase(c);
      --to_.depth_;
    }

   private:
    ToHost& to_;
    std::vector<PyObject*> added_;
  };

  // One step down: an item's position or a field's name, for as long as it lives.
  class Step {
   public:
    Step(ToHost& to, std::string step) : to_(to) { to_.steps_.push_back(std::move(step)); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
    ~Step() { to_.steps_.pop_back(); }

   private:
    ToHost& to_;
  };

  std::string where() const {
    // A deep value is named by the steps at either end.
    constexpr std::size_t kShown = 6;
    std::string out = root_;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      if (steps_.size() > 3 * kShown && i == kShown) {
        out += "...(" + std::to_string(steps_.size() - 2 * kShown) + " levels)...";
        i = steps_.size() - kShown;
      }
      out += steps_[i];
    }
    return out;
  }

  hvArrayPtr integer(py::handle value) {
    // A double holds every integer of magnitude up to 2^53; past that it would round.
    constexpr long long limit = 1LL << 53;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || v > limit || v < -limit) {
      // int's own decimal form, not a subclass's __repr__.
      const auto digits = py::reinterpret_steal<py::object>(PyLong_Type.tp_repr(value.ptr()));
      if (!digits) throw py::error_already_set();
      raiseInexactInteger(where(), digits.cast<std::string>());
    }
    return hvArrayPtr(hvCreateDoubleScalar(static_cast<double>(v)));
  }

  static hvArrayPtr text(py::handle value) { return hvArrayPtr(hvCreateStringUTF16(textUnits(value))); }

  // A dict's (key, value) pairs as a new list: the list holds each key and value, whatever
  // Python code run during the conversion does to the dict.
  static py::list snapshot(py::handle dict) {
    auto items = py::reinterpret_steal<py::list>(PyDict_Items(dict.ptr()));
    if (!items) throw py::error_already_set();
    return items;
  }

  // A field name as the host takes it (UTF-8); a lone surrogate is kept, for the host to refuse.
  std::string fieldName(py::handle key) {
    if (!PyUnicode_Check(key.ptr())) raiseFieldNameNotText(where(), typeName(key));
    const auto bytes =
        py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(key.ptr(), "utf-8", "surrogatepass"));
    if (!bytes) throw py::error_already_set();
    return {PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr()))};
  }

  // A 1xN struct of the dicts' items; its fields are every key, in the order first seen, all
  // named up front so that the struct is laid out once.
  hvArrayPtr structOf(const std::vector<py::list>& elements) {
    std::vector<std::vector<std::string>> names(elements.size());
    std::vector<std::string> fields;
    std::unordered_set<std::string> seen;
    for (std::size_t e = 0; e < elements.size(); ++e) {
      const Step step(*this, elements.size() > 1 ? "[" + std::to_string(e) + "]" : std::string());
      for (const py::handle item : elements[e]) {
        names[e].push_back(fieldName(PyTuple_GET_ITEM(item.ptr(), 0)));
        if (seen.insert(names[e].back()).second) fields.push_back(names[e].back());
      }
    }
    std::vector<const char*> pointers;
    pointers.reserve(fields.size());
    for (const auto& f : fields) pointers.push_back(f.c_str());
    hvArrayPtr s(hvCreateStructMatrix(1, elements.size(), static_cast<int>(pointers.size()), pointers.data()));
    for (std::size_t e = 0; e < elements.size(); ++e) {
      const Step element(*this, elements.size() > 1 ? "[" + std::to_string(e) + "]" : std::string());
      std::size_t f = 0;
      for (const py::handle item : elements[e]) {
        const std::string& name = names[e][f++];
        const Step step(*this, "['" + name + "']");
        hvArrayPtr field = convert(PyTuple_GET_ITEM(item.ptr(), 1));
        // The struct takes the value only once the field is set.
        hvSetField(s.get(), e, name.c_str(), field.get());
        static_cast<void>(field.release());
      }
    }
    return s;
  }

  hvArrayPtr sequence(py::handle value) {
    // A tuple of the items holds each of them, whatever Python code run meanwhile does to a list.
    const auto items = py::reinterpret_steal<py::tuple>(PySequence_Tuple(value.ptr()));
    if (!items) throw py::error_already_set();
    const std::size_t count = items.size();
    const bool allDicts = count > 0 && PyList_Check(value.ptr()) &&
                          std::all_of(items.begin(), items.end(), [](py::handle v) { return PyDict_Check(v.ptr()); });
    if (allDicts) {
      std::vector<py::list> elements;
      elements.reserve(count);
      for (const py::handle d : items) elements.push_back(snapshot(d));
      // The dicts are the level below the list.
      const Inside inside(*this, std::vector<py::handle>(items.begin(), items.end()));
      return structOf(elements);
    }
    hvArrayPtr cell(hvCreateCellMatrix(count == 0 ? 0 : 1, count));
    for (std::size_t i = 0; i < count; ++i) {
      const Step step(*this, "[" + std::to_string(i) + "]");
      hvArrayPtr item = convert(items[i]);
      hvSetCell(cell.get(), i, item.get());
      static_cast<void>(item.release());
    }
    return cell;
  }

  const std::string& root_;
  std::vector<std::string> steps_;
  std::unordered_set<PyObject*> open_;
  std::size_t depth_ = 0;
};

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
py::object toPythonAt(hvArrayPtr array, Scalars scalars, std::size_t depth);

py::object contained(const hvArray* value, std::size_t depth) {
  if (!value) return py::none();
  // A 1x1 double or logical becomes a Python number whatever holds it: read in place.
  const hvClassID classID = hvGetClassID(value);
  if ((classID == hvDOUBLE_CLASS || classID == hvLOGICAL_CLASS) && get_number_of_elements(value) == 1 &&
      hvGetM(value) == 1 && hvGetNumberOfDimensions(value) == 2) {
    if (classID == hvDOUBLE_CLASS) return py::float_(*static_cast<const double*>(hvGetData(value)));
    return py::bool_(*static_cast<const hvLogical*>(hvGetData(value)));
  }
  return toPythonAt(hvArrayPtr(hvCreateSharedDataCopy(value)), Scalars::asPython, depth);
}

py::object structToPython(const hvArray* s, std::size_t depth) {
  const int fields = hvGetNumberOfFields(s);
  py::list elements;
  for (std::size_t e = 0; e < get_number_of_elements(s); ++e) {
    py::dict d;
    for (int f = 0; f < fields; ++f) {
      const char* name = hvGetFieldNameByNumber(s, f);
      d[py::str(name)] = contained(hvGetField(s, e, name), depth + 1);
    }
    elements.append(d);
  }
  if (get_number_of_elements(s) == 1 && hvGetNumberOfDimensions(s) == 2) return elements[0];
  return elements;
}

py::object cellToPython(const hvArray* c, std::size_t depth) {
  py::list items;
  for (std::size_t i = 0; i < get_number_of_elements(c); ++i) items.append(contained(hvGetCell(c, i), depth + 1));
  return items;
}

py::object toPythonAt(hvArrayPtr array, Scalars scalars, std::size_t depth) {
  if (!array) return py::none();
  // Python owns it now: no module call's frame may destroy it when the call ends (an argument
  // of a Python function the host invokes is made inside the invocation's frame).
  hvSetArrayScope(array.get(), hvPERSISTENT_SCOPE);
  const hvArray* a = array.get();
  switch (hvGetClassID(a)) {
    case hvCHAR_CLASS:
      return textToPython(a);
    case hvSTRUCT_CLASS:
    case hvCELL_CLASS:
      // A module may build a value nested deeper than Python should be handed.
      if (depth >= kMaxNesting) raiseNestedTooDeep("A host value", std::uint64_t{kMaxNesting});
      return hvGetClassID(a) == hvSTRUCT_CLASS ? structToPython(a, depth) : cellToPython(a, depth);
    case hvFUNCTION_CLASS:
      return py::cast(FunctionHandle(std::move(array)));
    default:
      return arrayToPython(std::move(array), scalars);
  }
}

}  // namespace

void prepareConversions() {
  static_cast<void>(py::detail::npy_api::get());
  // The first encoding to UTF-16 imports its codec, under a lock of Python's own import.
  static_cast<void>(textUnits(py::str("\U0001F600")));  // beyond two bytes: through the codec
  static_cast<void>(numpyAttribute<"copyto">());
  static_cast<void>(numpyAttribute<"generic">());
}

hvArrayPtr toHost(py::handle value, const std::string& where) { return ToHost(where).convert(value); }

std::u16string hostText(py::handle value, const std::string& name) {
  if (!PyUnicode_Check(value.ptr())) raiseNotText(name, typeName(value));
  return textUnits(value);
}
py::object toPythonResults(std::vector<hvArrayPtr> outputs, int count, Scalars scalars) {
  if (count == 0) return py::none();
  py::tuple values(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = toPython(i < outputs.size() ? std::move(outputs[i]) : hvArrayPtr(), scalars);
  }
  return count == 1 ? py::object(values[0]) : py::object(values);
}

py::object toPython(hvArrayPtr array, Scalars scalars) { return toPythonAt(std::move(array), scalars, 0); }

}  // namespace veltrapy
