// Writing a code file through the safe file writer: beside its final name, then renamed into place.
#include "libqrrichscript/rich_script_file_writer.hpp"

#include "libqri18n/path.hpp"
#include "libqri18n/utf.hpp"
#include "libqrrichscript/messages.hpp"
#include "libqrsafewrite/safe_file.hpp"

namespace qrrichscript {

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
}

}  // namespace qrrichscript
