#pragma once
// The video layer: MP4 files with one H.264 video stream (libx264, yuv420p, square pixels,
// one key frame per second) fed with 32-bit B,G,R,X frames whose rows run top first, and an
// optional AAC stream (44,100 Hz stereo) fed with interleaved 16-bit PCM. The file is written
// under "<path>.part" and takes its name only once Close has completed it, so a name on disk
// always holds a whole file. The reader side (Probe) serves checks of written files.
//
// Threads: one writer is used by one thread at a time. No FFmpeg type appears in this header.

#include <cstdint>
#include <string>
#include <vector>

namespace tVideo {

class tWriter {
 public:
  tWriter();
  ~tWriter();  // closes (completing the file)
  tWriter(const tWriter&) = delete;
  tWriter& operator=(const tWriter&) = delete;

  // Starts a file: width and height even and positive, fps at least 1, videoBitRate in bits
  // per second, audioBytesPerSecond the AAC stream's average rate (used when withAudio). A
  // writer still open is closed first. False, with Error() telling why and nothing left on
  // disk, when a value is refused or the file or an encoder cannot be opened.
  bool Open(const char* path, int width, int height, int fps, int64_t videoBitRate,
            int audioBytesPerSecond, bool withAudio);
  // One frame of width x height pixels, advancing the video time by 1 / fps.
  bool WriteVideoFrame(const uint32_t* bgrx);
  // frames stereo frames (2 x frames samples) appended to the audio stream. False without
  // an audio stream.
  bool WriteAudio(const int16_t* interleaved, uint32_t frames);
  // Flushes both encoders, writes the index and renames "<path>.part" to path. True when the
  // complete file is in place; false (the partial file removed) otherwise. Harmless when
  // nothing is open (returns true).
  bool Close();

  bool IsOpen() const;
  const std::string& Error() const { return m_error; }
  int64_t VideoFrames() const;   // frames written since Open
  int64_t AudioSamples() const;  // stereo frames written since Open

  // Test seam: from that frame index on (counted from Open) WriteVideoFrame fails as an
  // encoder refusing the frame would; -1 (the default) never. Kept across Open.
  void SetVideoWriteFault(int64_t frameIndex) { m_faultFrame = frameIndex; }

 private:
  struct tImpl;
  bool Fail(const char* what, int code);

  tImpl* m;
  std::string m_error;
  int64_t m_faultFrame = -1;
};

// What a file holds, as read back through the demuxer and the decoders.
struct tFileInfo {
  std::string format;  // container names ("mov,mp4,m4a,3gp,3g2,mj2" for MP4)
  bool hasVideo = false;
  std::string videoCodec;  // "h264"
  int width = 0, height = 0;
  int fpsNum = 0, fpsDen = 1;  // average frame rate
  int64_t videoFrames = 0;     // decoded frames
  double videoSeconds = 0;     // the stream's duration
  bool hasAudio = false;
  std::string audioCodec;  // "aac"
  int sampleRate = 0, channels = 0;
  double audioSeconds = 0;  // the stream's duration (encoder delay trimmed by the edit list)
  // Decoded frame `frameIndex` of Probe (when asked), as B,G,R,X pixels, rows top first.
  std::vector<uint32_t> frame;
};

// Reads the file's streams and decodes every video frame; with frameIndex >= 0 that frame is
// converted into info.frame. False (error set) when the file cannot be opened or decoded.
bool Probe(const char* path, tFileInfo& info, int64_t frameIndex, std::string* error);

}  // namespace tVideo
