#pragma once
// tVideoCapture: the MP4 writer of the capture dialog. H.264 video from 32-bit frames (bytes
// B, G, R, X; rows top first) at a fixed frame rate, and optionally an AAC track (44,100 Hz,
// 16-bit stereo PCM in). The file appears under its name only once Close has completed it
// (it is written as "<name>.part" until then). Built on the video layer (platform/video).
// Created and used by one thread (the GUI thread).

#include "system/types.hpp"

namespace tVideo {
class tWriter;
}

class tVideoCapture {
 public:
  tVideoCapture();
  ~tVideoCapture();  // closes an open file first
  tVideoCapture(const tVideoCapture&) = delete;
  tVideoCapture& operator=(const tVideoCapture&) = delete;

  // path: UTF-8. width and height even and positive, fps at least 1, videoBitRate in bits
  // per second, audioBytesPerSec the AAC stream's average bytes per second. A file still
  // open is closed first. False (logged, nothing left on disk) when refused or not created.
  bool Open(const char* path, tU32 width, tU32 height, tU32 fps, tU32 videoBitRate,
            tU32 audioBytesPerSec, bool recordAudio);
  // width x height pixels; advances the video time by one frame. False when nothing is open
  // or the encoder fails (the file stays open for Close).
  bool WriteVideoFrame(const tU32* pixels);
  // frameCount stereo frames of interleaved samples at the running audio time. False when
  // nothing is open, there is no audio track, or the encoder fails.
  bool WriteAudio(const tI16* samples, tU32 frameCount);
  // Completes the file and gives it its name; true when it is in place, and when nothing was
  // open.
  bool Close();
  bool IsOpen() const;

  // The video layer underneath (tests reach its fault seam through it).
  tVideo::tWriter& GetWriter() { return *m_writer; }

 private:
  tVideo::tWriter* m_writer;  // owned
};
