// The video file plugin over FFmpeg's libavformat: it reads the containers of video listed
// below (by content, or by their extensions for files not yet written), and writes the types of
// the muxers that take video. A file is readable when libavformat's probe finds one of those
// containers in it, with a video stream.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mediaioplugins/plugin_abi.hpp"

namespace {

// A container of video: libavformat's demuxer, and the extensions its video files go by.
// Audio-only uses of a container (m4a, mka, oga) and demuxers that open files beside the one
// asked about (playlists, concatenation lists, manifests, image sequences: hls, concat, dash,
// imf, image2) are left out, so that a probe reads nothing but its own file.
struct Container {
  const char* demuxer;
  const char* extensions;  // comma-separated
};

constexpr Container kContainers[] = {
    {"avi", "avi"},
    {"matroska", "mkv,mk3d,webm"},
    {"mov", "mov,mp4,m4v,3gp,3g2,mj2,psp,f4v,ismv"},
    {"flv", "flv"},
    {"mpeg", "mpg,mpeg,vob"},
    {"mpegts", "ts,m2ts,mts,m2t"},
    {"mpegvideo", "m1v,m2v"},
    {"asf", "asf,wmv"},
    {"ogg", "ogv"},
    {"nut", "nut"},
    {"mxf", "mxf"},
    {"gxf", "gxf"},
    {"rm", "rm,rmvb"},
    {"dv", "dv,dif"},
    {"ivf", "ivf"},
    {"wtv", "wtv"},
    {"nsv", "nsv"},
    {"nuv", "nuv"},
    {"yuv4mpegpipe", "y4m"},
    {"h264", "h264,264"},
    {"hevc", "hevc,h265,265"},
};

// The probe's bounds. libavformat reads at most kProbeBytes to recognise a container and find its
// streams; the file as a whole gives at most kReadBytes (a header that sends it reading further
// then sees the file end), and the probe gives up after kProbeTime.
constexpr std::int64_t kProbeBytes = 5'000'000;
constexpr std::int64_t kReadBytes = 32 << 20;
constexpr auto kProbeTime = std::chrono::seconds(10);
constexpr int kBufferBytes = 64 << 10;

struct ExtensionList {
  std::vector<std::string> names;
  std::vector<const char*> view;

  // `extensions` is a comma-separated list.
  void addAll(std::string_view rest) {
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const std::string name(rest.substr(0, comma));
      if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  void seal() {
    view.clear();
    for (const auto& n : names) view.push_back(n.c_str());
    view.push_back(nullptr);
  }
};

// The file being probed, as libavformat's input: its reads counted and cut off at kReadBytes,
// and the probe's deadline.
class BoundedFile {
 public:
  explicit BoundedFile(int fd) : fd_(fd), deadline_(std::chrono::steady_clock::now() + kProbeTime) {}
  ~BoundedFile() { ::close(fd_); }
  BoundedFile(const BoundedFile&) = delete;
  BoundedFile& operator=(const BoundedFile&) = delete;

  bool late() const { return std::chrono::steady_clock::now() > deadline_; }

  static int read(void* opaque, std::uint8_t* buffer, int size) {
    auto& self = *static_cast<BoundedFile*>(opaque);
    if (self.late()) return AVERROR_EXIT;
    const std::int64_t room = kReadBytes - self.read_;
    if (room <= 0) return AVERROR_EOF;
    const ssize_t got = ::read(self.fd_, buffer, static_cast<std::size_t>(std::min<std::int64_t>(size, room)));
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    self.read_ += got;
    return static_cast<int>(got);
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto& self = *static_cast<BoundedFile*>(opaque);
    if (whence & AVSEEK_SIZE) {
      struct stat st {};
      return fstat(self.fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(self.fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
  }

  static int interrupted(void* opaque) { return static_cast<const BoundedFile*>(opaque)->late() ? 1 : 0; }

 private:
  int fd_;
  std::int64_t read_ = 0;
  std::chrono::steady_clock::time_point deadline_;
};

// Opens `path` for the probe: a regular file only, and never blocking on the way (a FIFO put in
// the file's place since the caller looked is refused, not waited on). -1 when it cannot be had.
int openRegularFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// No demuxer opens a second input during a probe, whatever the file says.
int refuseFurtherInputs(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

struct IoFreer {
  void operator()(AVIOContext* io) const noexcept {
    av_freep(&io->buffer);  // libavformat may have replaced the buffer it was given
    avio_context_free(&io);
  }
};
struct InputCloser {
  void operator()(AVFormatContext* context) const noexcept { avformat_close_input(&context); }
};
struct ContextFreer {
  void operator()(AVFormatContext* context) const noexcept { avformat_free_context(context); }
};
// libavformat's options: what the open is given, and on return what it did not use.
struct Options {
  AVDictionary* entries = nullptr;
  Options() = default;
  ~Options() { av_dict_free(&entries); }
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
};

bool hasVideo(const AVFormatContext& context) {
  for (unsigned i = 0; i < context.nb_streams; ++i) {
    const AVStream& s = *context.streams[i];
    if (s.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s.disposition & AV_DISPOSITION_ATTACHED_PIC)) return true;
  }
  return false;
}

struct Plugin {
  std::string demuxers;  // comma-separated: the containers the probe may find
  ExtensionList read;
  ExtensionList write;
  MediaPluginDescriptor descriptor{};

  Plugin();
};

const Plugin& plugin();

int probe(const char* path) {
  const int fd = openRegularFile(path);
  if (fd < 0) return 0;
  BoundedFile file(fd);
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  if (!buffer) return 0;
  const std::unique_ptr<AVIOContext, IoFreer> io(
      avio_alloc_context(buffer, kBufferBytes, 0, &file, &BoundedFile::read, nullptr, &BoundedFile::seek));
  if (!io) {
    av_free(buffer);
    return 0;
  }
  std::unique_ptr<AVFormatContext, ContextFreer> fresh(avformat_alloc_context());
  if (!fresh) return 0;
  fresh->pb = io.get();
  fresh->flags |= AVFMT_FLAG_CUSTOM_IO;
  fresh->interrupt_callback = {&BoundedFile::interrupted, &file};
  fresh->io_open = refuseFurtherInputs;
  Options options;
  av_dict_set(&options.entries, "format_whitelist", plugin().demuxers.c_str(), 0);
  av_dict_set(&options.entries, "protocol_whitelist", "file", 0);
  av_dict_set_int(&options.entries, "probesize", kProbeBytes, 0);
  AVFormatContext* opened = fresh.release();  // a failed open frees it
  // The name only weighs in the probe's scores; the file is the one opened above.
  const int status = avformat_open_input(&opened, path, nullptr, &options.entries);
  if (status < 0) return 0;
  const std::unique_ptr<AVFormatContext, InputCloser> context(opened);
  if (hasVideo(*context)) return 1;
  // A header that lists the streams settles it; only containers that announce streams as their
  // packets come are worth reading into (that costs milliseconds).
  if (context->nb_streams > 0 && !(context->ctx_flags & AVFMTCTX_NOHEADER)) return 0;
  if (avformat_find_stream_info(context.get(), nullptr) < 0) return 0;
  return hasVideo(*context) ? 1 : 0;
}

// The descriptor's probe: nothing may escape into the host's C interface.
int canRead(const char* path) {
  try {
    return probe(path);
  } catch (...) {
    return 0;
  }
}

Plugin::Plugin() {
  // Probing is silent: an unrecognised file is an answer, not a problem to print.
  av_log_set_level(AV_LOG_QUIET);
  for (const Container& c : kContainers) {
    if (!av_find_input_format(c.demuxer)) continue;  // not in this build of libavformat
    demuxers += (demuxers.empty() ? "" : ",") + std::string(c.demuxer);
    read.addAll(c.extensions);
  }
  void* state = nullptr;
  while (const AVOutputFormat* muxer = av_muxer_iterate(&state)) {
    if (muxer->video_codec != AV_CODEC_ID_NONE && muxer->extensions) write.addAll(muxer->extensions);
  }
  read.seal();
  write.seal();
  descriptor = {mediaio::kPluginAbiVersion, "avformat", read.view.data(), write.view.data(), canRead};
}

const Plugin& plugin() {
  static const Plugin instance;
  return instance;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] const MediaPluginDescriptor* mediaioPluginDescriptor() {
  return &plugin().descriptor;
}
