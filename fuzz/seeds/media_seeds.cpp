// The media probe's seed corpus: sounds written by libsndfile in the formats it writes (WAV,
// AIFF, AU, CAF, W64, FLAC, Ogg Vorbis, ...) and short videos written by FFmpeg's libraries in
// several containers, each under its own extension and under a misleading one.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "media_input.hpp"
#include "seeds.hpp"
#include "support/fuzz_host.hpp"

namespace vfuzz {

namespace {

bool writeSound(const std::filesystem::path& path, int format) {
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = format;
  if (!sf_format_check(&info)) return false;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  std::vector<float> tone(800);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * static_cast<float>(std::sin(0.3 * static_cast<double>(i)));
  const bool ok = sf_writef_float(file, tone.data(), static_cast<sf_count_t>(tone.size())) == static_cast<sf_count_t>(tone.size());
  return sf_close(file) == 0 && ok;
}

struct OutputFreer {
  void operator()(AVFormatContext* c) const noexcept {
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};

bool encode(AVCodecContext* codec, AVFormatContext* out, AVStream* stream, const AVFrame* frame) {
  if (avcodec_send_frame(codec, frame) < 0) return false;
  const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  while (avcodec_receive_packet(codec, packet.get()) == 0) {
    av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (av_interleaved_write_frame(out, packet.get()) < 0) return false;
  }
  return true;
}

// Five 32x24 frames of `codecId` video in container `container`.
bool writeVideo(const std::filesystem::path& path, const char* container, AVCodecID codecId) {
  AVFormatContext* opened = nullptr;
  if (avformat_alloc_output_context2(&opened, nullptr, container, path.c_str()) < 0) return false;
  const std::unique_ptr<AVFormatContext, OutputFreer> out(opened);
  const AVCodec* encoder = avcodec_find_encoder(codecId);
  if (!encoder) return false;
  AVStream* stream = avformat_new_stream(out.get(), nullptr);
  const std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(encoder));
  codec->width = 32;
  codec->height = 24;
  codec->pix_fmt = codecId == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  codec->time_base = {1, 10};
  codec->framerate = {10, 1};
  codec->gop_size = 3;
  if (out->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(codec.get(), encoder, nullptr) < 0) return false;
  if (avcodec_parameters_from_context(stream->codecpar, codec.get()) < 0) return false;
  stream->time_base = codec->time_base;
  if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(out.get(), nullptr) < 0) return false;
  const std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  frame->format = codec->pix_fmt;
  frame->width = codec->width;
  frame->height = codec->height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
  for (int n = 0; n < 5; ++n) {
    if (av_frame_make_writable(frame.get()) < 0) return false;
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? codec->width / 2 : codec->width;
      const int h = plane ? codec->height / 2 : codec->height;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) frame->data[plane][y * frame->linesize[plane] + x] = static_cast<std::uint8_t>(x + y + n * 3 + plane * 64);
      }
    }
    frame->pts = n;
    if (!encode(codec.get(), out.get(), stream, frame.get())) return false;
  }
  return encode(codec.get(), out.get(), stream, nullptr) && av_write_trailer(out.get()) >= 0;
}

// The file at `scratch` as seeds named with its own extension and with a misleading one.
int keep(const std::filesystem::path& scratch, const std::filesystem::path& folder, const std::string& name,
         std::string_view own, std::string_view other) {
  const auto bytes = readFile(scratch);
  std::filesystem::remove(scratch);
  if (!bytes) return 0;
  int n = 0;
  for (std::string_view extension : {own, other}) {
    TrailerWriter trailer;
    trailer.u8(mediaExtensionChoice(extension));
    writeFile(folder / (name + (n ? "-misnamed" : "")), trailer.after(*bytes, 1));
    ++n;
  }
  return n;
}

}  // namespace

int writeMediaSeeds(const std::filesystem::path& folder) {
  av_log_set_level(AV_LOG_QUIET);
  int written = 0;
  struct Sound {
    const char* name;
    int format;
    std::string_view extension;
  };
  const Sound sounds[] = {
      {"wav-pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav"},   {"wav-float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, ".wav"},
      {"wav-ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, ".wav"},      {"wav-ima", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, ".wav"},
      {"wav-ms-adpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, ".wav"}, {"wav-gsm", SF_FORMAT_WAV | SF_FORMAT_GSM610, ".wav"},
      {"aiff-pcm16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, ".aiff"}, {"au-pcm16", SF_FORMAT_AU | SF_FORMAT_PCM_16, ".au"},
      {"caf-pcm16", SF_FORMAT_CAF | SF_FORMAT_PCM_16, ".caf"},   {"caf-alac", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, ".caf"},
      {"w64-pcm16", SF_FORMAT_W64 | SF_FORMAT_PCM_16, ".w64"},   {"rf64-pcm16", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, ".wav"},
      {"flac-pcm16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ".flac"}, {"ogg-vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, ".ogg"},
      {"ogg-opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, ".ogg"},      {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, ".mp3"},
      {"voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16, ""},             {"ircam", SF_FORMAT_IRCAM | SF_FORMAT_PCM_16, ""},
      {"nist", SF_FORMAT_NIST | SF_FORMAT_PCM_16, ""},           {"mat5", SF_FORMAT_MAT5 | SF_FORMAT_PCM_16, ""},
  };
  const auto scratch = folder / ".scratch";
  for (const Sound& s : sounds) {
    if (!writeSound(scratch, s.format)) {
      std::fprintf(stderr, "media seeds: %s skipped\n", s.name);
      std::filesystem::remove(scratch);
      continue;
    }
    written += keep(scratch, folder, s.name, s.extension, ".avi");
  }
  struct Video {
    const char* name;
    const char* container;
    AVCodecID codec;
    std::string_view extension;
  };
  const Video videos[] = {
      {"avi-mpeg4", "avi", AV_CODEC_ID_MPEG4, ".avi"},      {"mp4-mpeg4", "mp4", AV_CODEC_ID_MPEG4, ".mp4"},
      {"mov-mjpeg", "mov", AV_CODEC_ID_MJPEG, ".mov"},      {"mkv-mpeg4", "matroska", AV_CODEC_ID_MPEG4, ".mkv"},
      {"webm-vp8", "webm", AV_CODEC_ID_VP8, ".webm"},       {"nut-mpeg4", "nut", AV_CODEC_ID_MPEG4, ""},
      {"flv", "flv", AV_CODEC_ID_FLV1, ""},                  {"mpegts-mpeg2", "mpegts", AV_CODEC_ID_MPEG2VIDEO, ""},
      {"mpeg1", "mpeg", AV_CODEC_ID_MPEG1VIDEO, ""},         {"gif", "gif", AV_CODEC_ID_GIF, ""},
  };
  for (const Video& v : videos) {
    if (!writeVideo(scratch, v.container, v.codec)) {
      std::fprintf(stderr, "media seeds: %s skipped\n", v.name);
      std::filesystem::remove(scratch);
      continue;
    }
    written += keep(scratch, folder, v.name, v.extension, ".wav");
  }
  return written;
}

}  // namespace vfuzz
