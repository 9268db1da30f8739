/*
 * Forwards each call to one owned writer, which holds the capture state, and turns its failures
 * into log lines plus a false result.
 */
#include "utils/videocapture.hpp"

#include <string>

#include "platform/video/video.hpp"
#include "system/log.hpp"

namespace {
void LogFailure(const std::string& what) { tWriteLog(("Video capture: " + what).c_str()); }
}  // namespace

tVideoCapture::tVideoCapture() : m_writer(new tVideo::tWriter) {}

tVideoCapture::~tVideoCapture() {
  // Closing here, while the writer still exists, lets a failed completion reach the log.
  Close();
  delete m_writer;
}

bool tVideoCapture::Open(const char* path, tU32 width, tU32 height, tU32 fps, tU32 videoBitRate,
                         tU32 audioBytesPerSec, bool recordAudio) {
  if (m_writer->Open(path, int(width), int(height), int(fps), int64_t(videoBitRate),
                     int(audioBytesPerSec), recordAudio)) {
    return true;
  }
  // A null path becomes an empty string, since appending a null char pointer to std::string is
  // undefined.
  LogFailure(std::string("couldn't open '") + (path ? path : "") + "': " + m_writer->Error());
  return false;
}

bool tVideoCapture::WriteVideoFrame(const tU32* pixels) {
  if (m_writer->WriteVideoFrame(pixels)) return true;
  // Frames sent with nothing open return false without a log line.
  if (m_writer->IsOpen()) LogFailure(m_writer->Error());
  return false;
}

bool tVideoCapture::WriteAudio(const tI16* samples, tU32 frameCount) {
  if (m_writer->WriteAudio(samples, frameCount)) return true;
  // With a file open, a missing audio track is logged on every call.
  if (m_writer->IsOpen()) LogFailure(m_writer->Error());
  return false;
}

bool tVideoCapture::Close() {
  if (m_writer->Close()) return true;
  LogFailure(m_writer->Error());
  return false;
}

bool tVideoCapture::IsOpen() const { return m_writer->IsOpen(); }
