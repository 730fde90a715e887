// The video file plugin over FFmpeg's libavformat: the file types are the demuxers' (read) and
// muxers' (write) extensions, and a file is readable when libavformat's probe recognises it and
// finds a video stream in it.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mediaioplugins/plugin_abi.hpp"

namespace {

struct ExtensionList {
  std::vector<std::string> names;
  std::vector<const char*> view;

  // `extensions` is libavformat's comma-separated list.
  void addAll(const char* extensions) {
    std::string_view rest = extensions ? extensions : "";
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

struct InputCloser {
  void operator()(AVFormatContext* context) const noexcept { avformat_close_input(&context); }
};

struct DictionaryFreer {
  void operator()(AVDictionary* d) const noexcept { av_dict_free(&d); }
};

bool hasVideo(const AVFormatContext& context) {
  for (unsigned i = 0; i < context.nb_streams; ++i) {
    const AVStream& s = *context.streams[i];
    if (s.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s.disposition & AV_DISPOSITION_ATTACHED_PIC)) return true;
  }
  return false;
}

int probe(const char* path) {
  // The name is a file, whatever it looks like: never a URL, a device or a playlist of others.
  const std::string url = std::string("file:") + path;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  std::unique_ptr<AVDictionary, DictionaryFreer> optionsOwner(options);
  AVFormatContext* opened = nullptr;
  AVDictionary* used = optionsOwner.release();
  const int status = avformat_open_input(&opened, url.c_str(), nullptr, &used);
  optionsOwner.reset(used);
  if (status < 0) return 0;
  std::unique_ptr<AVFormatContext, InputCloser> context(opened);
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

struct Plugin {
  ExtensionList read;
  ExtensionList write;
  MediaPluginDescriptor descriptor{};

  Plugin() {
    // Probing is silent: an unrecognised file is an answer, not a problem to print.
    av_log_set_level(AV_LOG_QUIET);
    void* state = nullptr;
    while (const AVInputFormat* demuxer = av_demuxer_iterate(&state)) read.addAll(demuxer->extensions);
    state = nullptr;
    while (const AVOutputFormat* muxer = av_muxer_iterate(&state)) {
      if (muxer->video_codec != AV_CODEC_ID_NONE) write.addAll(muxer->extensions);
    }
    read.seal();
    write.seal();
    descriptor = {mediaio::kPluginAbiVersion, "avformat", read.view.data(), write.view.data(), canRead};
  }
};

}  // namespace

extern "C" [[gnu::visibility("default")]] const MediaPluginDescriptor* mediaioPluginDescriptor() {
  static const Plugin plugin;
  return &plugin.descriptor;
}
