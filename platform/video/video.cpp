/*
 * Writes an MP4 file with H.264 video and optional AAC sound through FFmpeg, and reads such files
 * back for inspection. Open builds encoders, converters and muxer around one tImpl; after that,
 * video frames go through colour conversion and samples through conversion and a fifo into a
 * shared encode-and-mux step. Everything is written to a ".part" file, which Close renames to the
 * requested path once the encoders are flushed and the trailer is written. Probe is independent of
 * the writer: it opens a file, describes its first video and first audio stream, then decodes the
 * video to count frames and pick one out.
 */
#include "platform/video/video.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>

namespace tVideo {
namespace {
// Used for the caller's samples, the encoder and the audio time base alike, so no rate conversion
// takes place and one audio time unit is one sample.
constexpr int kSampleRate = 44100;

// FFmpeg's error codes are negative; callers pass 0 when there is no code, and the text then stays
// as given. A negative code appends ": " and FFmpeg's description.
std::string ErrorText(const char* what, int code) {
  std::string text = what;
  if (code < 0) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  return text;
}

// FFmpeg's own messages would go to standard error on every frame; errors are ours to report.
void QuietLibraries() {
  // The static's initialiser runs once however often this is called; the comma expression gives
  // the void call a value to store. The log level applies to the whole process.
  static const bool quiet = (av_log_set_level(AV_LOG_ERROR), true);
  (void)quiet;
}
}  // namespace

// Outside Open, a non-null tImpl is fully set up, because a failing Open deletes it through Fail;
// only the audio members may then be null. Deleting it does not release the FFmpeg objects, so
// Free has to run first.
struct tWriter::tImpl {
  AVFormatContext* out = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVFrame* videoFrame = nullptr;
  AVFrame* audioFrame = nullptr;
  AVFrame* sourceFrame = nullptr;  // the caller's pixels of one WriteVideoFrame, not owned
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  std::vector<float> planes[2];  // one WriteAudio call converted, before the fifo
  std::string path, partPath;
  int width = 0, height = 0;
  int64_t videoFrames = 0;
  int64_t audioPts = 0;      // samples handed to the encoder
  int64_t audioSamples = 0;  // samples written by the caller
  bool headerWritten = false;

  // Sends one frame (null: flush) and writes every packet the encoder has ready.
  int Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    // One frame in does not mean one packet out: the encoder may hold frames back and later
    // deliver several packets at once, hence the loop below.
    int r = avcodec_send_frame(codec, frame);
    if (r < 0) return r;
    while ((r = avcodec_receive_packet(codec, packet)) == 0) {
      // The encoder stamps packets in its own time base, but writing the header may have given the
      // stream another one. Without the rescale the track would play at the wrong speed.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The muxer takes over the packet's data and leaves the packet blank, so the same packet
      // serves the next round. Interleaving orders audio and video packets by time.
      r = av_interleaved_write_frame(out, packet);
      if (r < 0) return r;
    }
    // EAGAIN means the encoder wants more input and EOF that a flush is complete; both are the
    // normal end of the loop.
    return (r == AVERROR(EAGAIN) || r == AVERROR_EOF) ? 0 : r;
  }

  // Encodes whole 1024-sample frames from the fifo; with flush also the short rest (the
  // encoder takes a short last frame, so the track ends where the samples end).
  int DrainAudio(bool flush) {
    const int size = audio->frame_size;
    // With 2500 samples waiting and a frame size of 1024, two frames go out and 452 samples stay
    // for the next call; with flush they follow as a short third frame. A short frame may only be
    // the last one, so flush belongs to Close alone.
    while (av_audio_fifo_size(fifo) >= size || (flush && av_audio_fifo_size(fifo) > 0)) {
      const int n = std::min(size, av_audio_fifo_size(fifo));
      // The encoder may still hold a reference to the previous buffer, so each round drops ours
      // and allocates a new one. Unreferencing also resets the fields, which is why format, rate
      // and layout are set again.
      av_frame_unref(audioFrame);
      audioFrame->nb_samples = n;
      audioFrame->format = AV_SAMPLE_FMT_FLTP;
      audioFrame->sample_rate = kSampleRate;
      int r = av_channel_layout_copy(&audioFrame->ch_layout, &audio->ch_layout);
      if (r < 0) return r;
      r = av_frame_get_buffer(audioFrame, 0);
      if (r < 0) return r;
      if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(audioFrame->data), n) != n) {
        return AVERROR_BUG;
      }
      // The timestamp is the index of the frame's first sample: 0, 1024, 2048 and so on.
      audioFrame->pts = audioPts;
      audioPts += n;
      r = Encode(audio, audioStream, audioFrame);
      if (r < 0) return r;
    }
    return 0;
  }

  // Copes with a partly built state, since Open can fail at any step and the pointers start out
  // null. The output file is closed first because freeing the format context does not close it.
  void Free() {
    if (out && out->pb) avio_closep(&out->pb);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    av_frame_free(&videoFrame);
    av_frame_free(&audioFrame);
    av_frame_free(&sourceFrame);
    av_packet_free(&packet);
    sws_freeContext(scaler);
    scaler = nullptr;
    swr_free(&resampler);
    if (fifo) av_audio_fifo_free(fifo);
    fifo = nullptr;
    avformat_free_context(out);
    out = nullptr;
    // The streams belong to the format context freed above, so the pointers are only cleared.
    videoStream = audioStream = nullptr;
    headerWritten = false;
  }
};

tWriter::tWriter() : m(nullptr) { QuietLibraries(); }

// Completes a recording that is still open, but the result is lost; call Close directly to learn
// whether the file was finished.
tWriter::~tWriter() { Close(); }

bool tWriter::IsOpen() const { return m != nullptr; }
int64_t tWriter::VideoFrames() const { return m ? m->videoFrames : 0; }
int64_t tWriter::AudioSamples() const { return m ? m->audioSamples : 0; }

// Ends the recording for good, and also works before tImpl exists. Returns false in all cases so
// that callers can return its result directly.
bool tWriter::Fail(const char* what, int code) {
  m_error = ErrorText(what, code);
  if (m) {
    const std::string part = m->partPath;
    // Only a part file this writer has opened is deleted; a failure before that point leaves an
    // existing file of that name alone. The path is copied because tImpl is gone by the time of
    // the removal, which comes after closing.
    const bool created = m->out && m->out->pb;
    m->Free();
    delete m;
    m = nullptr;
    if (created) std::remove(part.c_str());
  }
  return false;
}

bool tWriter::Open(const char* path, int width, int height, int fps, int64_t videoBitRate,
                   int audioBytesPerSecond, bool withAudio) {
  // A recording still in progress is completed first; an error from that is cleared by the next
  // line.
  Close();
  m_error.clear();
  if (!path || !path[0]) return Fail("no file name", 0);
  // YUV 4:2:0 stores one chroma sample per 2 x 2 pixels, so both sides have to be even.
  if (width <= 0 || height <= 0 || (width & 1) || (height & 1)) {
    return Fail("width and height must be even and positive", 0);
  }
  if (fps < 1) return Fail("the frame rate must be at least 1", 0);
  if (videoBitRate <= 0 || (withAudio && audioBytesPerSecond <= 0)) {
    return Fail("the bit rates must be positive", 0);
  }
  m = new tImpl;
  m->path = path;
  m->partPath = m->path + ".part";
  m->width = width;
  m->height = height;

  int r = avformat_alloc_output_context2(&m->out, nullptr, "mp4", m->partPath.c_str());
  if (r < 0 || !m->out) return Fail("no MP4 muxer", r);
  m->packet = av_packet_alloc();
  if (!m->packet) return Fail("out of memory", AVERROR(ENOMEM));

  const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
  if (!h264) return Fail("no libx264 encoder", 0);
  m->videoStream = avformat_new_stream(m->out, nullptr);
  m->video = avcodec_alloc_context3(h264);
  if (!m->videoStream || !m->video) return Fail("out of memory", AVERROR(ENOMEM));
  m->video->width = width;
  m->video->height = height;
  // One time unit is one frame, which lets WriteVideoFrame use the plain frame number as the
  // timestamp.
  m->video->time_base = AVRational{1, fps};
  m->video->framerate = AVRational{fps, 1};
  m->video->pix_fmt = AV_PIX_FMT_YUV420P;
  m->video->bit_rate = videoBitRate;
  // At most fps frames lie between key frames, so a player can seek to within about a second.
  m->video->gop_size = fps;
  m->video->sample_aspect_ratio = AVRational{1, 1};
  m->video->thread_count = 0;
  av_opt_set(m->video->priv_data, "preset", "veryfast", 0);
  // MP4 keeps the codec's parameter sets in the file header instead of the packets. The flag must
  // be set before the encoder is opened, and the stream parameters copied after it, as opening
  // produces that data.
  if (m->out->oformat->flags & AVFMT_GLOBALHEADER) m->video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  r = avcodec_open2(m->video, h264, nullptr);
  if (r < 0) return Fail("cannot open the H.264 encoder", r);
  r = avcodec_parameters_from_context(m->videoStream->codecpar, m->video);
  if (r < 0) return Fail("cannot set the video stream", r);
  m->videoStream->time_base = m->video->time_base;
  m->videoStream->avg_frame_rate = m->video->framerate;
  m->videoStream->sample_aspect_ratio = m->video->sample_aspect_ratio;
  m->videoFrame = av_frame_alloc();
  if (!m->videoFrame) return Fail("out of memory", AVERROR(ENOMEM));
  m->videoFrame->format = AV_PIX_FMT_YUV420P;
  m->videoFrame->width = width;
  m->videoFrame->height = height;
  r = av_frame_get_buffer(m->videoFrame, 0);
  if (r < 0) return Fail("out of memory", r);
  // Nearest-sample chroma: the frames are rendered at their final size, nothing is scaled. The
  // conversion runs in row slices on every core (the same pixels as on one): on one thread it
  // is a good part of a capture frame at 1920 x 1080.
  m->scaler = sws_alloc_context();
  if (!m->scaler) return Fail("no colour conversion", 0);
  av_opt_set_int(m->scaler, "srcw", width, 0);
  av_opt_set_int(m->scaler, "srch", height, 0);
  av_opt_set_int(m->scaler, "src_format", AV_PIX_FMT_BGR0, 0);
  av_opt_set_int(m->scaler, "dstw", width, 0);
  av_opt_set_int(m->scaler, "dsth", height, 0);
  av_opt_set_int(m->scaler, "dst_format", AV_PIX_FMT_YUV420P, 0);
  av_opt_set_int(m->scaler, "sws_flags", SWS_POINT, 0);
  av_opt_set_int(m->scaler, "threads", 0, 0);  // one per core
  if (sws_init_context(m->scaler, nullptr, nullptr) < 0) return Fail("no colour conversion", 0);
  m->sourceFrame = av_frame_alloc();
  if (!m->sourceFrame) return Fail("out of memory", AVERROR(ENOMEM));

  if (withAudio) {
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return Fail("no AAC encoder", 0);
    m->audioStream = avformat_new_stream(m->out, nullptr);
    m->audio = avcodec_alloc_context3(aac);
    if (!m->audioStream || !m->audio) return Fail("out of memory", AVERROR(ENOMEM));
    m->audio->sample_rate = kSampleRate;
    m->audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&m->audio->ch_layout, 2);
    // The caller counts bytes, FFmpeg bits: 16000 bytes per second become 128000 bits per second.
    m->audio->bit_rate = int64_t(audioBytesPerSecond) * 8;
    m->audio->time_base = AVRational{1, kSampleRate};
    if (m->out->oformat->flags & AVFMT_GLOBALHEADER) {
      m->audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    r = avcodec_open2(m->audio, aac, nullptr);
    if (r < 0) return Fail("cannot open the AAC encoder", r);
    r = avcodec_parameters_from_context(m->audioStream->codecpar, m->audio);
    if (r < 0) return Fail("cannot set the audio stream", r);
    m->audioStream->time_base = m->audio->time_base;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // Changes only the sample layout, from interleaved 16-bit stereo to one float plane per
    // channel, which is the format the encoder was opened with.
    r = swr_alloc_set_opts2(&m->resampler, &m->audio->ch_layout, AV_SAMPLE_FMT_FLTP, kSampleRate,
                            &stereo, AV_SAMPLE_FMT_S16, kSampleRate, 0, nullptr);
    if (r >= 0) r = swr_init(m->resampler);
    if (r < 0) return Fail("no sample conversion", r);
    // 4096 is only the starting capacity; the fifo grows when a write needs more room.
    m->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, 4096);
    m->audioFrame = av_frame_alloc();
    if (!m->fifo || !m->audioFrame) return Fail("out of memory", AVERROR(ENOMEM));
  }

  // The file is created only after encoders and converters are ready, so a setup failure leaves
  // nothing on disk. The header comes last because it needs the finished parameters of all
  // streams.
  r = avio_open(&m->out->pb, m->partPath.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) return Fail("cannot create the file", r);
  r = avformat_write_header(m->out, nullptr);
  if (r < 0) return Fail("cannot write the file header", r);
  m->headerWritten = true;
  return true;
}

// Expects width x height pixels without padding between rows, which must stay valid only during
// the call. An error here sets m_error but, unlike Fail, keeps the writer open, so Close is still
// needed.
bool tWriter::WriteVideoFrame(const uint32_t* bgrx) {
  if (!m || !bgrx) return false;
  // A negative m_faultFrame disables this check. With 3, frames 0 to 2 are accepted and each later
  // call is refused before anything reaches the encoder.
  if (m_faultFrame >= 0 && m->videoFrames >= m_faultFrame) {
    m_error = "the encoder refused the frame";
    return false;
  }
  // The encoder may still refer to the previous picture; this gives the frame a buffer of its own
  // in that case, so the conversion does not overwrite a picture waiting to be encoded.
  int r = av_frame_make_writable(m->videoFrame);
  if (r < 0) {
    m_error = ErrorText("out of memory", r);
    return false;
  }
  // The caller's pixels as a frame of their own without a copy: a buffer that frees nothing.
  const int bytes = m->width * m->height * 4;
  AVFrame* source = m->sourceFrame;
  source->buf[0] = av_buffer_create(
      reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(bgrx)), bytes, [](void*, uint8_t*) {},
      nullptr, AV_BUFFER_FLAG_READONLY);
  if (!source->buf[0]) {
    m_error = "out of memory";
    return false;
  }
  source->data[0] = source->buf[0]->data;
  source->linesize[0] = m->width * 4;
  source->format = AV_PIX_FMT_BGR0;
  source->width = m->width;
  source->height = m->height;
  r = sws_scale_frame(m->scaler, m->videoFrame, source);
  // Drops the wrapper around the caller's pixels before the result is checked, so the pointer is
  // not kept after a failure either.
  av_frame_unref(source);
  if (r < 0) {
    m_error = ErrorText("no colour conversion", r);
    return false;
  }
  // At 25 frames per second, frame 50 gets timestamp 50, which is two seconds. The counter moves
  // on only after the frame was encoded without error.
  m->videoFrame->pts = m->videoFrames;
  r = m->Encode(m->video, m->videoStream, m->videoFrame);
  if (r < 0) {
    m_error = ErrorText("cannot write the video frame", r);
    return false;
  }
  m->videoFrames++;
  return true;
}

// A frame here is one left and one right sample. Returns false when the file was opened without
// audio; zero frames succeed even with a null pointer.
bool tWriter::WriteAudio(const int16_t* interleaved, uint32_t frames) {
  if (!m || !m->audio || (!interleaved && frames)) return false;
  if (frames == 0) return true;
  for (std::vector<float>& plane : m->planes) {
    // The planes only grow, so calls of similar size reuse the memory; the conversion is told the
    // count separately.
    if (plane.size() < frames) plane.resize(frames);
  }
  const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(interleaved)};
  uint8_t* outPlanes[2] = {reinterpret_cast<uint8_t*>(m->planes[0].data()),
                           reinterpret_cast<uint8_t*>(m->planes[1].data())};
  const int got = swr_convert(m->resampler, outPlanes, int(frames), in, int(frames));
  if (got < 0 || av_audio_fifo_write(m->fifo, reinterpret_cast<void**>(outPlanes), got) != got) {
    m_error = ErrorText("cannot convert the samples", got < 0 ? got : AVERROR(ENOMEM));
    return false;
  }
  // Counts samples as soon as they are in the fifo, encoded or not. After a first call with 1500
  // frames this is 1500, while audioPts is 1024 and 476 samples wait.
  m->audioSamples += frames;
  const int r = m->DrainAudio(false);
  if (r < 0) {
    m_error = ErrorText("cannot write the audio", r);
    return false;
  }
  return true;
}

// The order matters: the rest of the fifo goes to the audio encoder before that is flushed, and
// both encoders are flushed before the trailer, which indexes the packets written. Each step runs
// only if the one before succeeded. With nothing open, the call succeeds.
bool tWriter::Close() {
  if (!m) return true;
  int r = 0;
  if (m->audio) r = m->DrainAudio(true);
  if (r >= 0 && m->audio) r = m->Encode(m->audio, m->audioStream, nullptr);
  if (r >= 0) r = m->Encode(m->video, m->videoStream, nullptr);
  if (r >= 0) r = av_write_trailer(m->out);
  if (r >= 0) r = avio_closep(&m->out->pb);
  if (r < 0) return Fail("cannot complete the file", r);
  const std::string path = m->path, part = m->partPath;
  m->Free();
  delete m;
  m = nullptr;
  // The requested name appears only now, so a recording that broke off does not show up under it.
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    m_error = "cannot rename the finished file to " + path;
    std::remove(part.c_str());
    return false;
  }
  return true;
}

// --- Reading back ---------------------------------------------------------------------------

bool Probe(const char* path, tFileInfo& info, int64_t frameIndex, std::string* error) {
  QuietLibraries();
  info = tFileInfo();
  // The error string is optional. What was already stored in info stays there on failure.
  auto fail = [error](const char* what, int code) {
    if (error) *error = ErrorText(what, code);
    return false;
  };
  AVFormatContext* in = nullptr;
  int r = avformat_open_input(&in, path, nullptr, nullptr);
  if (r < 0) return fail("cannot open the file", r);
  // Releases decoder, frame, packet and input on every return below. It is set up only after the
  // open succeeded, since FFmpeg frees the context itself when opening fails.
  struct tCloser {
    AVFormatContext** in;
    AVCodecContext* decoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~tCloser() {
      avcodec_free_context(&decoder);
      av_frame_free(&frame);
      av_packet_free(&packet);
      avformat_close_input(in);
    }
  } closer{&in};
  r = avformat_find_stream_info(in, nullptr);
  if (r < 0) return fail("cannot read the streams", r);
  info.format = in->iformat->name;
  int videoIndex = -1;
  for (unsigned i = 0; i < in->nb_streams; i++) {
    const AVStream* s = in->streams[i];
    const AVCodecParameters* p = s->codecpar;
    // An unknown duration is a negative marker in FFmpeg and is reported as 0 seconds. A duration
    // of 180000 in units of 1/90000 gives 2 seconds.
    const double seconds = s->duration > 0 ? double(s->duration) * av_q2d(s->time_base) : 0.0;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0) {
      videoIndex = int(i);
      info.hasVideo = true;
      info.videoCodec = avcodec_get_name(p->codec_id);
      info.width = p->width;
      info.height = p->height;
      info.fpsNum = s->avg_frame_rate.num;
      info.fpsDen = s->avg_frame_rate.den;
      info.videoSeconds = seconds;
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && !info.hasAudio) {
      info.hasAudio = true;
      info.audioCodec = avcodec_get_name(p->codec_id);
      info.sampleRate = p->sample_rate;
      info.channels = p->ch_layout.nb_channels;
      info.audioSeconds = seconds;
    }
  }
  // A file without video is a valid result; there is nothing to decode.
  if (videoIndex < 0) return true;

  const AVCodecParameters* params = in->streams[videoIndex]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(params->codec_id);
  if (!codec) return fail("no decoder for the video", 0);
  closer.decoder = avcodec_alloc_context3(codec);
  closer.frame = av_frame_alloc();
  closer.packet = av_packet_alloc();
  if (!closer.decoder || !closer.frame || !closer.packet) return fail("out of memory", 0);
  r = avcodec_parameters_to_context(closer.decoder, params);
  if (r >= 0) r = avcodec_open2(closer.decoder, codec, nullptr);
  if (r < 0) return fail("cannot open the video decoder", r);

  // Takes all frames the decoder has ready, counting each and converting the one whose number
  // equals frameIndex. An index beyond the last frame is no error: info.frame just stays as the
  // reset left it.
  auto receive = [&]() -> int {
    int got;
    while ((got = avcodec_receive_frame(closer.decoder, closer.frame)) == 0) {
      if (info.videoFrames == frameIndex) {
        const AVFrame* f = closer.frame;
        SwsContext* sws =
            sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                           AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr, nullptr);
        if (!sws) return AVERROR(EINVAL);
        info.frame.assign(size_t(f->width) * size_t(f->height), 0);
        uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(info.frame.data())};
        const int stride[1] = {f->width * 4};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
        sws_freeContext(sws);
      }
      info.videoFrames++;
      av_frame_unref(closer.frame);
    }
    return (got == AVERROR(EAGAIN) || got == AVERROR_EOF) ? 0 : got;
  };
  while ((r = av_read_frame(in, closer.packet)) >= 0) {
    if (closer.packet->stream_index == videoIndex) {
      r = avcodec_send_packet(closer.decoder, closer.packet);
      if (r >= 0) r = receive();
    }
    // Released before the error check so that the packet is free for the next read in either case.
    av_packet_unref(closer.packet);
    if (r < 0) return fail("cannot decode the video", r);
  }
  // The loop also ends on read errors; only the end of the file is the expected way out.
  if (r != AVERROR_EOF) return fail("cannot read the file", r);
  // A null packet makes the decoder hand over frames it held back for reordering. Without it the
  // last frames would be missing from the count.
  r = avcodec_send_packet(closer.decoder, nullptr);
  if (r >= 0) r = receive();
  if (r < 0) return fail("cannot decode the video", r);
  return true;
}

}  // namespace tVideo
