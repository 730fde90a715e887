// TIFF tags for Python: the decoder's values converted once, in the forms tifffile gives.
#include "tiff_tags.hpp"

#include <pybind11/numpy.h>

#include <type_traits>
#include <variant>
#include <vector>

#include "errors.hpp"
#include "libqrfl/catalog.hpp"
#include "libqrfl/exception.hpp"

namespace veltrapy {
namespace {

// Arrays this long and longer come back as numpy arrays, shorter ones as tuples.
constexpr std::size_t kArrayFrom = 16;

// The numpy array of the tag's own element type, as tifffile reads long values.
template <typename Element, typename Wide>
py::object arrayOf(const std::vector<Wide>& values) {
  // The signed size type is what pybind11 takes for a shape, and an empty vector would give an
  // empty array. The array owns its memory, so the result does not depend on the decoder's vector.
  py::array_t<Element> out(static_cast<py::ssize_t>(values.size()));
  auto* data = out.mutable_data();
  // Narrowing goes element by element, so the caller must pick an Element that holds what the
  // tag's type can hold. 65535 fits the uint16 chosen for shortInt, while a larger value would
  // lose its high bits without an error.
  for (std::size_t i = 0; i < values.size(); ++i) data[i] = static_cast<Element>(values[i]);
  return out;
}

// Picks the element width from the tag's type, since the decoder hands over widened values: a
// shortInt tag arrives as 64-bit unsigned and leaves as uint16. The branch on Wide is settled at
// compile time, so a type is looked up only among those of its own signedness or among the
// floating ones.
template <typename Wide>
py::object numpyArray(pixtiff::TagType type, const std::vector<Wide>& values) {
  using pixtiff::TagType;
  if constexpr (std::is_same_v<Wide, std::uint64_t>) {
    if (type == TagType::shortInt) return arrayOf<std::uint16_t>(values);
    if (type == TagType::longInt || type == TagType::ifd) return arrayOf<std::uint32_t>(values);
  } else if constexpr (std::is_same_v<Wide, std::int64_t>) {
    if (type == TagType::sbyte) return arrayOf<std::int8_t>(values);
    if (type == TagType::sshort) return arrayOf<std::int16_t>(values);
    if (type == TagType::slong) return arrayOf<std::int32_t>(values);
  } else {
    if (type == TagType::floatValue) return arrayOf<float>(values);
  }
  return arrayOf<Wide>(values);  // 64-bit types, doubles and rationals
}

// The length alone decides the form: 1 value gives a scalar, 0 or 2 to 15 a tuple, 16 or more an
// array. An empty value is thus an empty tuple, not None.
template <typename Wide>
py::object numbers(pixtiff::TagType type, const std::vector<Wide>& values) {
  if (values.size() == 1) return py::cast(values[0]);
  if (values.size() >= kArrayFrom) return numpyArray(type, values);
  py::tuple out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = py::cast(values[i]);
  return out;
}

}  // namespace

py::object tagValueToPython(const pixtiff::TagValue& value) {
  const auto type = static_cast<pixtiff::TagType>(value.type);
  return std::visit(
      [&](const auto& data) -> py::object {
        using Data = std::decay_t<decltype(data)>;
        // Text and bytes must be picked out before the last branch, which takes whatever is left
        // as a vector of numbers. A new non-numeric alternative in the variant needs a branch of
        // its own here.
        if constexpr (std::is_same_v<Data, std::string>) {
          return py::str(pixtiff::textAsUtf8(data));
        } else if constexpr (std::is_same_v<Data, std::vector<std::uint8_t>>) {
          return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
        } else {
          return numbers(type, data);
        }
      },
      value.data);
}

py::list tiffTags(const std::filesystem::path& path, std::uint64_t offset) {
  std::vector<pixtiff::Tag> tags;
  std::vector<qrfl::BaseMsgID> notes;
  try {
    // The GIL is given up for the file reading only. Leaving the try block takes it back, also
    // when an exception unwinds, so the handler and the Python calls further down run with it
    // held.
    const py::gil_scoped_release released;
    tags = pixtiff::TagFile(path).tags(offset, &notes);
  } catch (const qrfl::IMsgIDException& e) {
    const qrfl::BaseMsgID& msg = e.getBaseMsgID();
    throw qrfl::HostError{msg.identifier(), qrfl::formatMessage(msg), msg.arguments};
  }
  // Warnings touch Python, so the notes are collected during the read and issued here, once the
  // GIL is held again.
  for (const auto& note : notes) warn({note.identifier(), qrfl::formatMessage(note), note.arguments});
  py::list out;
  for (const auto& tag : tags) {
    // Both arms are wrapped in py::object because the conditional operator needs one common type
    // for None and str.
    out.append(py::make_tuple(tag.code, tag.name.empty() ? py::object(py::none()) : py::object(py::str(tag.name)),
                              tagValueToPython(tag.value)));
  }
  return out;
}

}  // namespace veltrapy
