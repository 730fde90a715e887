// The host's code-file writer: writes an app's code text into its code file as UTF-8.
//
// The file appears whole or not at all: close(false) writes a new file beside the old one and
// renames it over the old one. A writer destroyed without close leaves any existing file as it
// was, and no temporary file survives any way out.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace qrrichscript {

class RichScriptFileWriter {
 public:
  // An annotation written as a last line "%% first: second" when `first` is not empty; an empty
  // pair writes nothing but the code.
  using Annotation = std::pair<std::u16string, std::u16string>;

  // Binds the writer to the code file at `path`; nothing is written yet.
  RichScriptFileWriter(const std::u16string& path, Annotation annotation);
  ~RichScriptFileWriter() = default;
  RichScriptFileWriter(const RichScriptFileWriter&) = delete;
  RichScriptFileWriter& operator=(const RichScriptFileWriter&) = delete;

  // The code text the file is to hold.
  void setVELTRACode(const std::u16string& code);

  // With `discard` false, completes the code file; with true, leaves it as it was. Raises
  // "VELTRA:richscript:cannotWriteFile" when the file cannot be written; it is then unchanged.
  void close(bool discard);

 private:
  std::u16string path_;
  Annotation annotation_;
  std::u16string code_;
  bool closed_ = false;
};

}  // namespace qrrichscript
