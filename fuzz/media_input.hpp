// How a media fuzz input encodes its question: the file's bytes, then one byte choosing the
// extension the file is named with. Shared by the target and the seed maker.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vfuzz {

inline constexpr std::array<std::string_view, 16> kMediaExtensions = {"",      ".wav", ".flac", ".ogg", ".aiff", ".au",
                                                                      ".caf",  ".w64", ".avi",  ".mp4", ".mkv",  ".mov",
                                                                      ".webm", ".txt", ".mp3",  ".m3u8"};

inline std::string_view mediaExtension(std::uint8_t choice) {
  return kMediaExtensions[choice % kMediaExtensions.size()];
}

inline std::uint8_t mediaExtensionChoice(std::string_view extension) {
  for (std::size_t i = 0; i < kMediaExtensions.size(); ++i) {
    if (kMediaExtensions[i] == extension) return static_cast<std::uint8_t>(i);
  }
  return 0;
}

}  // namespace vfuzz
