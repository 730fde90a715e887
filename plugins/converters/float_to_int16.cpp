// A sample converter: floats in [-1, 1] to signed 16-bit samples, rounded and clipped.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "mediaioplugins/stage_abi.hpp"

namespace {

void convert(const void* input, void* output, std::size_t samples) {
  const auto* in = static_cast<const float*>(input);
  auto* out = static_cast<std::int16_t*>(output);
  for (std::size_t i = 0; i < samples; ++i) {
    // NaN has no sample value; silence is the least surprising one.
    const float v = std::isnan(in[i]) ? 0.0f : std::clamp(in[i] * 32768.0f, -32768.0f, 32767.0f);
    out[i] = static_cast<std::int16_t>(std::lround(v));
  }
}

const MediaConverter converter{mediaio::kStageAbiVersion, "floattoint16", sizeof(float), sizeof(std::int16_t), convert};

}  // namespace

extern "C" [[gnu::visibility("default")]] const MediaConverter* createConverter() { return &converter; }
