// What the sample converter and filter libraries export, under the entry names "createConverter"
// and "createFilter". Both return a descriptor that lives as long as the library.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct MediaConverter {
  std::uint32_t abiVersion;  // mediaio::kStageAbiVersion
  const char* name;
  std::size_t inputSampleSize;   // bytes per input sample
  std::size_t outputSampleSize;  // bytes per output sample
  void (*convert)(const void* input, void* output, std::size_t samples);
};

struct MediaFilter {
  std::uint32_t abiVersion;  // mediaio::kStageAbiVersion
  const char* name;
  // Filters interleaved float samples in place.
  void (*apply)(float* samples, std::size_t frames, std::size_t channels);
};

using MediaConverterFactory = const MediaConverter*();
using MediaFilterFactory = const MediaFilter*();
}

namespace mediaio {
inline constexpr std::uint32_t kStageAbiVersion = 1;
inline constexpr char kConverterEntry[] = "createConverter";
inline constexpr char kFilterEntry[] = "createFilter";
}  // namespace mediaio
