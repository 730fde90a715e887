// Writing a code file through the safe file writer: beside its final name, then renamed into place.
#include "libqrrichscript/rich_script_file_writer.hpp"

#include "libqri18n/path.hpp"
#include "libqri18n/utf.hpp"
#include "libqrrichscript/messages.hpp"
#include "libqrsafewrite/safe_file.hpp"

namespace qrrichscript {
namespace {

// How many code units of `text` are surrogates without their pair.
std::uint64_t unpairedSurrogates(std::u16string_view text) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      ++count;
    }
  }
  return count;
}

}  // namespace

RichScriptFileWriter::RichScriptFileWriter(const std::u16string& path, Annotation annotation)
    : path_(path), annotation_(std::move(annotation)) {}

void RichScriptFileWriter::setVELTRACode(const std::u16string& code) {
  if (closed_) raiseWriterClosed(path_);
  code_ = code;
}

void RichScriptFileWriter::close(bool discard) {
  if (closed_) raiseWriterClosed(path_);
  closed_ = true;
  if (discard) return;
  if (path_.empty()) raiseCannotWriteFile(path_, "the path is empty");
  if (const char* problem = native_path_problem(path_)) raiseCannotWriteFile(path_, problem);
  auto target = make_native_access_form(make_native_form(path_, true));
  // The native form drops a final "/"; the safe writer refuses a name with one, which may only
  // name a folder, so it is put back rather than the file without it written.
  if (path_.ends_with(u'/') && !target.native().ends_with('/')) target += "/";
  std::string bytes = qri18n::toUtf8(code_);
  if (!annotation_.first.empty()) {
    if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
    bytes += "%% " + qri18n::toUtf8(annotation_.first) + ": " + qri18n::toUtf8(annotation_.second) + "\n";
  }
  try {
    qrsafewrite::SafeFile file(target, qrsafewrite::Use::replace);
    file.begin();
    file.write(bytes);
    file.commit();
  } catch (const qrsafewrite::WriteError& e) {
    raiseCannotWriteFile(path_, e.what());
  }
  // Once the file is in place: a refused write has nothing to warn about.
  if (const std::uint64_t replaced = unpairedSurrogates(code_)) warnUnpairedSurrogatesReplaced(path_, replaced);
}

}  // namespace qrrichscript
