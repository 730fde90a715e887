// Stream copy in fixed-size chunks, and file streams that parts take whole.
#include "pkgcore/stream_helper.hpp"

#include <array>

#include "pkgmodel/part.hpp"

namespace opc {

FileInputStream::FileInputStream(const std::filesystem::path& path)
    : std::istream(nullptr), content_(FileContent::open(path)) {
  if (!content_->usable()) {
    setstate(std::ios::failbit);
    return;
  }
  buffer_ = std::make_unique<Buffer>(*content_);
  rdbuf(buffer_.get());
}

bool FileInputStream::atStart() const { return buffer_ && buffer_->consumed() == 0; }

FileInputStream::Buffer::int_type FileInputStream::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // A read error throws, which the stream turns into badbit.
  const std::size_t got = file_.readAt(bytes_, sizeof bytes_, offset_);
  if (got == 0) return traits_type::eof();
  offset_ += got;
  setg(bytes_, bytes_, bytes_ + got);
  return traits_type::to_int_type(*gptr());
}

bool StreamHelper::copyStreamToStream(std::istream& in, std::ostream& out) {
  if (!in.good() || !out.good()) return false;
  auto* file = dynamic_cast<FileInputStream*>(&in);
  auto* part = dynamic_cast<PartOutputStream*>(&out);
  if (file && part && file->atStart() && part->adoptFile(file->content())) {
    // The stream is the file's to its end, as a byte copy would have left it.
    in.setstate(std::ios::eofbit);
    return true;
  }
  std::array<char, 1 << 16> buffer;
  for (;;) {
    in.read(buffer.data(), buffer.size());
    const std::streamsize got = in.gcount();
    if (got > 0 && !out.write(buffer.data(), got)) return false;
    if (in.bad()) return false;  // a read error, such as reading a folder
    if (in.eof()) break;
    if (in.fail()) return false;
  }
  return out.flush().good();
}

}  // namespace opc
