// Struct arrays (named fields, in creation order) and cell arrays.
#include <algorithm>
#include <cctype>

#include "array_impl.hpp"

namespace {

// Builds struct and cell arrays and moves values in and out of them. A struct access turns the
// field name into a number, then finds the slot from the element index and the number of fields;
// setting an unknown field first widens every element. Setters take the value over from the call
// that owned it, whereas getters lend a pointer that the container still owns. Getters answer a
// bad index with null, but setters raise an error.
bool validFieldName(std::string_view name) {
  // The first character must be a letter: "x_1" passes, "1x" and "_x" do not. The casts matter
  // because the character tests are undefined for negative char values.
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Up to this many fields a struct is searched name by name, which costs less than hashing
// and needs no map; past it the map holds every field's number.
constexpr std::size_t kSearchedFields = 16;

int fieldNumber(const hvStructData& data, std::string_view name) {
  // This limit must match the one in appendName: at 16 names the map is still empty, and a lookup
  // there would miss every field.
  if (data.names.size() <= kSearchedFields) {
    const auto it = std::find(data.names.begin(), data.names.end(), name);
    return it == data.names.end() ? -1 : static_cast<int>(it - data.names.begin());
  }
  const auto it = data.numbers.find(name);
  return it == data.numbers.end() ? -1 : it->second;
}

// Appends a field name; the map is made once the struct has outgrown the search.
void appendName(hvStructData& data, std::string name) {
  data.names.push_back(std::move(name));
  // The 17th name enters all seventeen into the map at once; later names add just themselves.
  // Callers rule out duplicates first, as emplace would silently keep the older number.
  if (data.names.size() == kSearchedFields + 1) {
    for (std::size_t f = 0; f < data.names.size(); ++f) data.numbers.emplace(data.names[f], static_cast<int>(f));
  } else if (data.names.size() > kSearchedFields + 1) {
    data.numbers.emplace(data.names.back(), static_cast<int>(data.names.size() - 1));
  }
}

// Adds a field to every element, keeping element-major order.
int addField(hvStructData& data, std::size_t count, std::string name) {
  // The old field count is both the old stride and the new field's number, so it is taken before
  // appendName changes it.
  const std::size_t before = data.names.size();
  if (count <= 1) {
    // One element: its fields end the vector, so the new one is appended in place.
    data.values.resize(count * (before + 1));
  } else {
    // With several elements each one's run of fields grows, so later values shift: a0 b0 a1 b1
    // becomes a0 b0 - a1 b1 -, where - is the new empty slot.
    std::vector<hvArrayPtr> values;
    values.reserve(count * (before + 1));
    for (std::size_t e = 0; e < count; ++e) {
      for (std::size_t f = 0; f < before; ++f) values.push_back(std::move(data.values[e * before + f]));
      values.emplace_back();
    }
    data.values = std::move(values);
  }
  appendName(data, std::move(name));
  return static_cast<int>(before);
}

}  // namespace

hvArray* hvCreateStructMatrix(std::size_t m, std::size_t n, int fieldCount, const char* const* fieldNames) {
  auto data = std::make_shared<hvStructData>();
  for (int f = 0; f < fieldCount; ++f) {
    // Names are checked before newArray runs, so a refused name leaves no array registered.
    if (!validFieldName(fieldNames[f])) hv::raiseInvalidFieldName(std::string(fieldNames[f]));
    // A repeated name is dropped and keeps its first position: "a", "b", "a" makes two fields.
    if (fieldNumber(*data, fieldNames[f]) < 0) {
      appendName(*data, fieldNames[f]);
    }
  }
  hvArray* a = hv::newArray(hvSTRUCT_CLASS, {m, n});
  // The slots start out null. A 2 by 3 struct with two fields gets 12.
  data->values.resize(a->count * data->names.size());
  a->structData = std::move(data);
  return a;
}

bool hvIsStruct(const hvArray* a) { return a && a->classID == hvSTRUCT_CLASS; }

int hvGetNumberOfFields(const hvArray* a) { return hvIsStruct(a) ? static_cast<int>(a->structData->names.size()) : 0; }

const char* hvGetFieldNameByNumber(const hvArray* a, int field) {
  if (!hvIsStruct(a) || field < 0 || field >= hvGetNumberOfFields(a)) return nullptr;
  // The pointer belongs to the struct's own name list, so adding a field may invalidate it.
  return a->structData->names[static_cast<std::size_t>(field)].c_str();
}

hvArray* hvGetField(const hvArray* s, std::size_t index, const char* name) {
  if (!hvIsStruct(s) || index >= s->count || !name) return nullptr;
  const int f = fieldNumber(*s->structData, name);
  if (f < 0) return nullptr;
  // Null can also mean a field that exists but was never set. With 3 fields, field 1 of element 2
  // is at 2 * 3 + 1 = 7.
  return s->structData->values[index * s->structData->names.size() + static_cast<std::size_t>(f)].get();
}

void hvSetField(hvArray* s, std::size_t index, const char* name, hvArray* value) {
  if (!hvIsStruct(s)) hv::raiseNotStruct();
  // Checked before the field is looked up, so a bad index cannot add a field.
  if (index >= s->count) hv::raiseIndexOutOfRange(std::uint64_t{index + 1}, std::uint64_t{s->count});
  auto& data = *s->structData;
  int f = fieldNumber(data, name);
  if (f < 0) {
    if (!validFieldName(name)) hv::raiseInvalidFieldName(std::string(name));
    f = addField(data, s->count, name);
  }
  // Without this the call's frame would destroy the value on return while the struct still pointed
  // to it.
  if (value) hv::detachFromFrame(value);
  // The field count is read again here because addField may have raised the stride. The slot's
  // previous array is destroyed, and a null value empties the slot but keeps the field.
  data.values[index * data.names.size() + static_cast<std::size_t>(f)].reset(value);
}

hvArray* hvCreateCellMatrix(std::size_t m, std::size_t n) {
  hvArray* a = hv::newArray(hvCELL_CLASS, {m, n});
  // Made after newArray because the slot count comes from the array; each cell starts out null.
  a->cells = std::make_shared<std::vector<hvArrayPtr>>(a->count);
  return a;
}

bool hvIsCell(const hvArray* a) { return a && a->classID == hvCELL_CLASS; }

hvArray* hvGetCell(const hvArray* c, std::size_t index) {
  if (!hvIsCell(c) || index >= c->count) return nullptr;
  return (*c->cells)[index].get();
}

void hvSetCell(hvArray* c, std::size_t index, hvArray* value) {
  if (!hvIsCell(c)) hv::raiseNotCell();
  if (index >= c->count) hv::raiseIndexOutOfRange(std::uint64_t{index + 1}, std::uint64_t{c->count});
  // As with struct fields, the cell becomes the owner, so the value must leave its call's frame
  // before it is stored.
  if (value) hv::detachFromFrame(value);
  (*c->cells)[index].reset(value);
}
