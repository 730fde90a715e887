// The installed plugins answering about real files: WAV, FLAC and Ogg files written by
// libsndfile and a short video written by FFmpeg's libraries, each found by its content even
// under another type's extension, through veltra's two modules.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "media_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

void writeSound(const fs::path& path, int format) {
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  std::vector<float> tone(4000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * static_cast<float>(std::sin(0.3 * static_cast<double>(i)));
  EXPECT_EQ(sf_writef_float(file, tone.data(), static_cast<sf_count_t>(tone.size())), static_cast<sf_count_t>(tone.size()));
  EXPECT_EQ(sf_close(file), 0);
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

// Sends `frame` (null: the end) to the encoder and writes every packet it gives back.
void encode(AVCodecContext* codec, AVFormatContext* out, AVStream* stream, const AVFrame* frame) {
  ASSERT_GE(avcodec_send_frame(codec, frame), 0);
  const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  while (avcodec_receive_packet(codec, packet.get()) == 0) {
    av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    ASSERT_GE(av_interleaved_write_frame(out, packet.get()), 0);
  }
}

// Ten 64x48 frames of video in `container`, encoded with `codecId`.
void writeVideo(const fs::path& path, const char* container, AVCodecID codecId) {
  av_log_set_level(AV_LOG_ERROR);  // the encoders' advice is no news here
  AVFormatContext* opened = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&opened, nullptr, container, path.c_str()), 0);
  const std::unique_ptr<AVFormatContext, OutputFreer> out(opened);
  const AVCodec* encoder = avcodec_find_encoder(codecId);
  ASSERT_NE(encoder, nullptr);
  AVStream* stream = avformat_new_stream(out.get(), nullptr);
  const std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(encoder));
  codec->width = 64;
  codec->height = 48;
  codec->pix_fmt = AV_PIX_FMT_YUV420P;
  codec->time_base = {1, 25};
  codec->framerate = {25, 1};
  codec->gop_size = 5;
  if (out->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  ASSERT_GE(avcodec_open2(codec.get(), encoder, nullptr), 0);
  ASSERT_GE(avcodec_parameters_from_context(stream->codecpar, codec.get()), 0);
  stream->time_base = codec->time_base;
  ASSERT_GE(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(avformat_write_header(out.get(), nullptr), 0);

  const std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  frame->format = codec->pix_fmt;
  frame->width = codec->width;
  frame->height = codec->height;
  ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  for (int n = 0; n < 10; ++n) {
    ASSERT_GE(av_frame_make_writable(frame.get()), 0);
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? codec->width / 2 : codec->width;
      const int h = plane ? codec->height / 2 : codec->height;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) frame->data[plane][y * frame->linesize[plane] + x] = static_cast<uint8_t>(x + y + n * 3 + plane * 64);
      }
    }
    frame->pts = n;
    encode(codec.get(), out.get(), stream, frame.get());
  }
  encode(codec.get(), out.get(), stream, nullptr);
  ASSERT_GE(av_write_trailer(out.get()), 0);
}

class RealFiles : public mediatest::MediaTest {
 protected:
  static void SetUpTestSuite() {
    files_ = std::make_unique<vtest::TempDir>();
    writeSound(*files_ / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeSound(*files_ / "tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeSound(*files_ / "tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    writeVideo(*files_ / "clip.avi", "avi", AV_CODEC_ID_MPEG4);
    // A program stream has no header listing its streams: they show up as packets are read.
    writeVideo(*files_ / "clip.mpg", "mpeg", AV_CODEC_ID_MPEG1VIDEO);
    // The same contents under extensions that say something else.
    for (const auto& [from, to] : {std::pair{"tone.wav", "wav_as.flac"}, {"tone.flac", "flac_as.ogg"}, {"tone.ogg", "ogg_as.wav"},
                                   {"clip.avi", "avi_as.wav"}, {"clip.avi", "avi_as.txt"}, {"clip.mpg", "mpg_as.ogg"}}) {
      fs::copy_file(*files_ / from, *files_ / to);
    }
    std::ofstream(*files_ / "notes.wav") << "plain text, not a sound\n";
  }
  static void TearDownTestSuite() { files_.reset(); }

  static std::string file(const std::string& name) { return (*files_ / name).string(); }

  // Runs one query between initializing and destroying `module`'s manager over the installed plugins.
  hvArrayPtr ask(const std::string& module, const std::string& command, const std::string& argument = {}) {
    const bool audio = module == "soundcodecs";
    Strings init{"initializePluginManager", mediatest::installed(audio ? "audio" : "video").string(),
                 mediatest::installed("stages/int16tofloat.so").string(), mediatest::installed("stages/floattoint16.so").string()};
    if (audio) init.push_back(mediatest::installed("stages/dcblock.so").string());
    std::vector<hvArrayPtr> owned;
    std::vector<const hvArray*> in;
    for (const auto& s : init) in.push_back(owned.emplace_back(vtest::text(s)).get());
    vtest::call(module, 0, in);
    const auto name = vtest::text(command);
    const auto arg = vtest::text(argument);
    auto result = vtest::call(module, 1, {name.get(), arg.get()});
    const auto destroy = vtest::text("destroyPluginManager");
    vtest::call(module, 0, {destroy.get()});
    EXPECT_EQ(gw::ModuleHost::instance().lockCount(module), 0);
    return std::move(result.outputs.at(0));
  }
  std::string reader(const std::string& module, const std::string& name) {
    return vtest::textOf(ask(module, "getPluginForRead", name).get());
  }
  Strings list(const std::string& module, const std::string& command) {
    const auto cell = ask(module, command);
    Strings out;
    for (std::size_t i = 0; i < get_number_of_elements(cell.get()); ++i) out.push_back(vtest::textOf(hvGetCell(cell.get(), i)));
    return out;
  }

  static std::unique_ptr<vtest::TempDir> files_;
};

std::unique_ptr<vtest::TempDir> RealFiles::files_;

TEST_F(RealFiles, EachFileIsFoundByItsContent) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      // file, the audio build's answer, the video build's answer
      {"tone.wav", "sndfile", ""},     {"tone.flac", "sndfile", ""},     {"tone.ogg", "sndfile", ""},
      {"wav_as.flac", "sndfile", ""},  {"flac_as.ogg", "sndfile", ""},   {"ogg_as.wav", "sndfile", ""},
      {"clip.avi", "", "avformat"},    {"avi_as.wav", "", "avformat"},   {"avi_as.txt", "", "avformat"},
      {"clip.mpg", "", "avformat"},    {"mpg_as.ogg", "", "avformat"},
      {"notes.wav", "", ""},
  };
  for (const auto& [name, sound, movie] : cases) {
    EXPECT_EQ(reader("soundcodecs", file(name)), sound) << name;
    EXPECT_EQ(reader("moviecodecs", file(name)), movie) << name;
  }
}

TEST_F(RealFiles, FilesNotYetWrittenAreJudgedByTheirExtension) {
  EXPECT_EQ(reader("soundcodecs", file("future.FLAC")), "sndfile");
  EXPECT_EQ(reader("soundcodecs", file("future.ogg")), "sndfile");
  EXPECT_EQ(reader("soundcodecs", file("future.avi")), "");
  EXPECT_EQ(reader("moviecodecs", file("future.mkv")), "avformat");
  EXPECT_EQ(vtest::textOf(ask("soundcodecs", "getPluginForWrite", file("out.wav")).get()), "sndfile");
  EXPECT_EQ(vtest::textOf(ask("soundcodecs", "getPluginForWrite", file("out.avi")).get()), "");
}

TEST_F(RealFiles, FileTypeListsAreSortedAndUniqueAndHoldTheCommonTypes) {
  const auto contains = [](const Strings& list, const Strings& wanted) {
    for (const auto& w : wanted) EXPECT_NE(std::find(list.begin(), list.end(), w), list.end()) << w;
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
  };
  contains(list("soundcodecs", "getReadableFileTypes"), {"wav", "flac", "ogg", "aiff"});
  contains(list("soundcodecs", "getWriteableFileTypes"), {"wav", "flac", "ogg"});
  contains(list("moviecodecs", "getReadableFileTypes"), {"avi", "mkv", "mp4", "mov"});
  EXPECT_EQ(list("moviecodecs", "getAllPluginsForRead"), Strings{"avformat"});
}

}  // namespace
