// Parts: their content streams over the package's in-memory items.
#include "pkgmodel/part.hpp"

#include <sstream>
#include <streambuf>

#include "package_state.hpp"
#include "pkgmodel/messages.hpp"

namespace opc {
namespace {

// Appends what is written to a string the package holds; the string outlives the stream. Once
// the part took a file instead, writes fail.
class AppendBuffer final : public std::streambuf {
 public:
  explicit AppendBuffer(std::shared_ptr<std::string> target) : target_(std::move(target)) {}
  const std::shared_ptr<std::string>& target() const { return target_; }
  void close() { closed_ = true; }

 protected:
  // The buffer sets up no put area, so each single character arrives here. An eof argument carries
  // no character and is answered with success.
  int_type overflow(int_type c) override {
    if (closed_) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    target_->push_back(traits_type::to_char_type(c));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // Accepting fewer characters than given makes the ostream set badbit, which is how the writer
    // learns of the failure.
    if (closed_) return 0;
    target_->append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  std::shared_ptr<std::string> target_;
  bool closed_ = false;
};

class AppendStream final : public PartOutputStream {
 public:
  AppendStream(std::shared_ptr<detail::PackageState> state, std::string key, std::shared_ptr<std::string> target)
      : state_(std::move(state)), key_(std::move(key)), buffer_(std::move(target)) {
    // Attached in the body because `buffer_` is constructed only after the base classes.
    rdbuf(&buffer_);
  }

  bool adoptFile(std::shared_ptr<const FileContent> file) override {
    // A file can replace the content only as long as nothing has been written.
    if (!file || !buffer_.target()->empty()) return false;
    const auto it = state_->items.find(key_);
    // The pointer comparison ties the stream to its item: after the part was deleted, or
    // getOutputStream was called again, the item no longer holds this string and adoption is
    // refused.
    if (it == state_->items.end() || it->second.content != buffer_.target() || it->second.file) return false;
    it->second.file = std::move(file);
    buffer_.close();
    return true;
  }

 private:
  std::shared_ptr<detail::PackageState> state_;
  std::string key_;
  AppendBuffer buffer_;
};

}  // namespace

// The base is initialized first, so `name` is read for key and URI before it is moved into
// `name_`.
Part::Part(std::shared_ptr<detail::PackageState> state, PartName name, ContentType type)
    : RelationshipSource(std::move(state), name.key(), name.str()), name_(std::move(name)), type_(std::move(type)) {}

std::unique_ptr<std::ostream> Part::getOutputStream() {
  state_->requireWritable();
  const auto it = state_->items.find(name_.key());
  if (it == state_->items.end()) raisePartNotFound(name_.str());
  // Each call starts from empty content. An earlier stream keeps its old string alive, but what it
  // writes no longer reaches the item.
  it->second.content = std::make_shared<std::string>();
  it->second.file = nullptr;
  return std::make_unique<AppendStream>(state_, name_.key(), it->second.content);
}

std::unique_ptr<std::istream> Part::getInputStream() const {
  state_->requireOpen();
  const auto it = state_->items.find(name_.key());
  if (it == state_->items.end()) raisePartNotFound(name_.str());
  // Reads the whole content into the stream's own string, so later writes to the part do not show
  // in it.
  return std::make_unique<std::istringstream>(state_->content(it->second), std::ios::in | std::ios::binary);
}

std::string Part::getContentForParsing() const {
  state_->requireOpen();
  const auto it = state_->items.find(name_.key());
  if (it == state_->items.end()) raisePartNotFound(name_.str());
  // Unlike getInputStream, this is capped per item and counted towards the package's total.
  return state_->parsedContent(it->second);
}

}  // namespace opc
