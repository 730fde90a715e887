// A sample converter: signed 16-bit samples to floats in [-1, 1).
#include <cstdint>

#include "mediaioplugins/stage_abi.hpp"

namespace {

// Converts each sample independently by dividing by 32768, which is exact in float: -32768 becomes
// -1.0, 16384 becomes 0.5 and 32767 stays just below 1.0, so the positive end is never reached.
void convert(const void* input, void* output, std::size_t samples) {
  const auto* in = static_cast<const std::int16_t*>(input);
  auto* out = static_cast<float*>(output);
  for (std::size_t i = 0; i < samples; ++i) out[i] = static_cast<float>(in[i]) / 32768.0f;
}

const MediaConverter converter{mediaio::kStageAbiVersion, "int16tofloat", sizeof(std::int16_t), sizeof(float), convert};

}  // namespace

extern "C" [[gnu::visibility("default")]] const MediaConverter* createConverter() { return &converter; }
