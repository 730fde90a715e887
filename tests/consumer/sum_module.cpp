// A module built outside the host's project: the sum of a uint8 array's elements, as a double.
#include <numeric>

#include "veltra/module.hpp"

extern "C" void gwFunction(int, hvArray* outputs[], int inCount, const hvArray* inputs[]) {
  if (inCount < 1 || hvGetClassID(inputs[0]) != hvUINT8_CLASS) return;
  const auto* data = static_cast<const std::uint8_t*>(hvGetData(inputs[0]));
  outputs[0] = hvCreateDoubleScalar(std::accumulate(data, data + get_number_of_elements(inputs[0]), 0.0));
}
