// A filter that removes each channel's constant offset (its mean over the block).
#include <vector>

#include "mediaioplugins/stage_abi.hpp"

namespace {

// Works in place on interleaved samples in two passes: sum each channel, then subtract its mean.
// No state survives the call, so each block is centred on its own.
void apply(float* samples, std::size_t frames, std::size_t channels) {
  if (frames == 0 || channels == 0) return;
  // Summing in double keeps small samples from being rounded away against a large running total.
  std::vector<double> mean(channels, 0.0);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) mean[c] += samples[f * channels + c];
  }
  for (auto& m : mean) m /= static_cast<double>(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) samples[f * channels + c] -= static_cast<float>(mean[c]);
  }
}

const MediaFilter filter{mediaio::kStageAbiVersion, "dcblock", apply};

}  // namespace

extern "C" [[gnu::visibility("default")]] const MediaFilter* createFilter() { return &filter; }
