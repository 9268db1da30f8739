#pragma once
// tCaptureDlg: renders a demo operator offline, frame by frame at a fixed frame rate, into an
// MP4 file (tVideoCapture). The operator view owns one for its whole life and hands it the
// project's demo operators before each show. While a capture runs the dialog owns the device:
// it broadcasts CaptureStarted before the first frame and CaptureStopped after the last (the
// render widget paints nothing in between) and renders one frame per pass of the event loop
// from a 0 ms timer, with the demo's song rendered offline beside it for the audio track.
// Closing the dialog stops a running capture. GUI thread only.

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QString>

#include "system/array.hpp"
#include "system/types.hpp"
#include "utils/videocapture.hpp"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class tDemo;
class tOp;
class tWlPlayer;
struct tTexture2dDx11;

namespace Ui {
// The form "CaptureDlg" ("Capture", 600 x 650 up to 735 x 650).
class CaptureDlg {
 public:
  void setupUi(QDialog* dialog);

  QVBoxLayout* verticalLayout;
  QLabel* m_lblPreview;
  QGroupBox* groupBox_3;
  QHBoxLayout* horizontalLayout_4;
  QComboBox* m_demoComboBox;
  QGroupBox* groupBox_2;
  QHBoxLayout* horizontalLayout_2;
  QLabel* label_6;
  QLineEdit* m_editOutputFile;
  QPushButton* m_btnBrowse;
  QGroupBox* groupBox;
  QHBoxLayout* horizontalLayout;
  QGridLayout* gridLayout;
  QLabel* label_3;
  QSpinBox* m_sbWidth;
  QLabel* label;
  QSpinBox* m_sbVideoBitRate;
  QLabel* label_7;
  QDoubleSpinBox* m_sbStartTime;
  QLabel* label_4;
  QSpinBox* m_sbHeight;
  QLabel* label_2;
  QSpinBox* m_sbAudioBitRate;
  QLabel* label_8;
  QDoubleSpinBox* m_sbEndTime;
  QLabel* label_5;
  QSpinBox* m_sbFps;
  QLabel* label_9;
  QCheckBox* m_cbRecordAudio;
  QGroupBox* groupBox_4;
  QHBoxLayout* horizontalLayout_5;
  QProgressBar* m_progressBar;
  QHBoxLayout* horizontalLayout_3;
  QPushButton* m_btnCapture;
  QPushButton* m_btnClose;
};
}  // namespace Ui

class tCaptureDlg : public QDialog, public Ui::CaptureDlg {
  Q_OBJECT
 public:
  explicit tCaptureDlg(QWidget* parent);
  ~tCaptureDlg() override;  // stops a running capture (the file is completed)

  // The demo operators offered, one combo entry each; the first becomes the selection.
  void setDemoOps(tArray<tOp*> demoOps);
  // "t5cap_" + year-month-day_hour-minute (no leading zeros) + ".mp4" in the folder.
  static QString defaultOutputFile(const QString& folder, const QDateTime& when);

  bool isCapturing() const { return m_capturing; }
  tOp* getDemoOp() const { return m_demoOp; }
  // The time of the next frame in seconds, and the range of the running capture.
  tU32 getFrameCounter() const { return m_frameCounter; }
  tF32 getStartTime() const { return m_startTime; }
  tF32 getEndTime() const { return m_endTime; }
  const QImage& getPreview() const { return m_preview; }
  tVideoCapture& getVideoCapture() { return m_videoCapture; }

 public slots:
  void _onBrowseClicked();
  void _onCaptureClicked();
  void _onDemoSelected(int index);
  // Escape and the title bar's close button: a running capture stops first.
  void reject() override;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void _startCapture();
  void _stopCapture();
  void _captureStep();
  // The audio under video frame n (frames 44,100 x n / fps up to 44,100 x (n + 1) / fps of the
  // song), rendered by the offline player; false when the writer refused it.
  bool _writeAudio(tU32 frame);
  void _fillComboBox();

  tArray<tOp*> m_demoOps;  // not owned; the view's list of the last show
  tVideoCapture m_videoCapture;
  tOp* m_demoOp = nullptr;                  // the selected entry, null for none
  tDemo* m_demo = nullptr;                  // inside m_demoOp's result, taken at start
  tTexture2dDx11* m_target = nullptr;       // pool target while capturing, else null
  tTexture2dDx11* m_depthTarget = nullptr;  // pool depth target while capturing, else null
  QImage m_preview;                         // the last frame, capture size
  tArray<tU32> m_pixels;                    // the last frame read back (B, G, R, X after the swap)
  tI32 m_timerId = 0;                       // the frame timer, 0 when none
  bool m_capturing = false;
  tU32 m_frameCounter = 0;  // index of the next frame; its time is m_frameCounter / m_fps
  tF32 m_startTime = 0, m_endTime = 0;  // seconds
  tU32 m_fps = 0;
  bool m_recordAudio = false;
  tArray<tI16> m_audioBuffer;          // rendered samples (stereo) not yet written
  tWlPlayer* m_audioPlayer = nullptr;  // owned while capturing with audio: the song, offline
  QByteArray m_songBytes;              // the song the offline player reads (it keeps no copy)
};
