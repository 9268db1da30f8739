/*
 * Renders a demo frame by frame into an MP4 file, at a fixed frame rate instead of in real time.
 * _startCapture checks the settings, opens the output and acquires the targets and, if wanted, a
 * separate song player; a zero-interval timer then calls _captureStep, which renders, reads back
 * and writes one frame with its share of sound. m_frameCounter is the clock for both picture and
 * sound. The end of the range, an error, the Stop button, closing and destruction all lead to
 * _stopCapture, which releases everything. CaptureStarted and CaptureStopped events are broadcast
 * around each attempt that passes the settings check.
 */
#include "gui/dialogs/capturedlg.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <cstring>
#include <utility>

#include "engine/graphics_dx11.hpp"
#include "engine/rendertargetpool.hpp"
#include "engine/sequencer.hpp"
#include "gui/dialogs/dialoghooks.hpp"
#include "gui/notifysystem.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/op.hpp"
#include "opstacking/oppage.hpp"
#include "synth/wlplayer.hpp"
#include "utils/profiler.hpp"

namespace {
// Used both for the offline player and for the samples per video frame; the two have to agree, or
// sound and picture drift apart.
constexpr tU32 kSampleRate = 44100;

void Broadcast(tEventType type) { tEventManager::instance()->broadcast(tEvent(type)); }

// Null and empty names both give the placeholder.
QString NameOrNone(const char* name) {
  return name && name[0] ? QString::fromUtf8(name) : QStringLiteral("<noname>");
}

QLabel* RightLabel(const char* text, const char* name, QWidget* parent) {
  QLabel* l = new QLabel(QCoreApplication::translate("CaptureDlg", text), parent);
  l->setObjectName(name);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

QSpinBox* SpinBox(const char* name, int lo, int hi, int step, int value, QWidget* parent) {
  QSpinBox* s = new QSpinBox(parent);
  s->setObjectName(name);
  // The range has to be set before the value: a new QSpinBox ends at 99 and would clamp 1920 to
  // that.
  s->setRange(lo, hi);
  s->setSingleStep(step);
  s->setValue(value);
  return s;
}

// Seconds with two decimals. Both time boxes start at 0, which as an end time means the demo's
// full length.
QDoubleSpinBox* TimeBox(const char* name, QWidget* parent) {
  QDoubleSpinBox* s = new QDoubleSpinBox(parent);
  s->setObjectName(name);
  s->setDecimals(2);
  s->setRange(0, 999999);
  s->setValue(0);
  return s;
}
}  // namespace

// Builds the widget tree by hand. Widgets belong to their Qt parents, and layouts made without a
// parent are handed over by addLayout, so nothing here needs deleting.
void Ui::CaptureDlg::setupUi(QDialog* dialog) {
  auto tr = [](const char* text) { return QCoreApplication::translate("CaptureDlg", text); };
  dialog->setObjectName("CaptureDlg");
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->resize(600, 650);
  // Minimum and maximum height are equal, so only the width can be changed, from 600 to 735.
  dialog->setMinimumSize(600, 650);
  dialog->setMaximumSize(735, 650);
  dialog->setWindowTitle(tr("Capture"));
  verticalLayout = new QVBoxLayout(dialog);
  verticalLayout->setObjectName("verticalLayout");
  verticalLayout->setSpacing(8);
  verticalLayout->setContentsMargins(8, 8, 8, 8);

  m_lblPreview = new QLabel(dialog);
  m_lblPreview->setObjectName("m_lblPreview");
  m_lblPreview->setFrameShape(QFrame::StyledPanel);
  m_lblPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Stretches the preview to the label's size, whatever the picture's own proportions are.
  m_lblPreview->setScaledContents(true);
  verticalLayout->addWidget(m_lblPreview);

  groupBox_3 = new QGroupBox(tr("Demo"), dialog);
  groupBox_3->setObjectName("groupBox_3");
  horizontalLayout_4 = new QHBoxLayout(groupBox_3);
  horizontalLayout_4->setObjectName("horizontalLayout_4");
  m_demoComboBox = new QComboBox(groupBox_3);
  m_demoComboBox->setObjectName("m_demoComboBox");
  horizontalLayout_4->addWidget(m_demoComboBox);
  verticalLayout->addWidget(groupBox_3);

  groupBox_2 = new QGroupBox(tr("Output"), dialog);
  groupBox_2->setObjectName("groupBox_2");
  horizontalLayout_2 = new QHBoxLayout(groupBox_2);
  horizontalLayout_2->setObjectName("horizontalLayout_2");
  label_6 = new QLabel(tr("File:"), groupBox_2);
  label_6->setObjectName("label_6");
  m_editOutputFile = new QLineEdit(groupBox_2);
  m_editOutputFile->setObjectName("m_editOutputFile");
  m_btnBrowse = new QPushButton(tr("..."), groupBox_2);
  m_btnBrowse->setObjectName("m_btnBrowse");
  m_btnBrowse->setMaximumWidth(30);
  horizontalLayout_2->addWidget(label_6);
  horizontalLayout_2->addWidget(m_editOutputFile);
  horizontalLayout_2->addWidget(m_btnBrowse);
  verticalLayout->addWidget(groupBox_2);

  groupBox = new QGroupBox(tr("Settings"), dialog);
  groupBox->setObjectName("groupBox");
  horizontalLayout = new QHBoxLayout(groupBox);
  horizontalLayout->setObjectName("horizontalLayout");
  gridLayout = new QGridLayout();
  gridLayout->setObjectName("gridLayout");
  gridLayout->setSpacing(8);
  label_3 = RightLabel("Width:", "label_3", groupBox);
  // Width, height and FPS accept 0 and odd numbers here; _startCapture is where they are refused.
  m_sbWidth = SpinBox("m_sbWidth", 0, 4096, 1, 1920, groupBox);
  label = RightLabel("Video bitrate (kb/s):", "label", groupBox);
  m_sbVideoBitRate = SpinBox("m_sbVideoBitRate", 100, 100000, 100, 80000, groupBox);
  label_7 = RightLabel("Start time (secs):", "label_7", groupBox);
  m_sbStartTime = TimeBox("m_sbStartTime", groupBox);
  label_4 = RightLabel("Height:", "label_4", groupBox);
  m_sbHeight = SpinBox("m_sbHeight", 0, 4096, 1, 1080, groupBox);
  label_2 = RightLabel("Audio bitrate (kb/s):", "label_2", groupBox);
  m_sbAudioBitRate = SpinBox("m_sbAudioBitRate", 12, 24, 4, 24, groupBox);
  label_8 = RightLabel("End time (secs):", "label_8", groupBox);
  m_sbEndTime = TimeBox("m_sbEndTime", groupBox);
  m_sbEndTime->setGroupSeparatorShown(false);
  label_5 = RightLabel("FPS:", "label_5", groupBox);
  m_sbFps = SpinBox("m_sbFps", 0, 60, 1, 30, groupBox);
  label_9 = RightLabel("Record audio:", "label_9", groupBox);
  m_cbRecordAudio = new QCheckBox(groupBox);
  m_cbRecordAudio->setObjectName("m_cbRecordAudio");
  m_cbRecordAudio->setChecked(false);
  // Label and editor pairs in grid order, three pairs to a row; null leaves a cell empty.
  QWidget* cells[3][6] = {
      {label_3, m_sbWidth, label, m_sbVideoBitRate, label_7, m_sbStartTime},
      {label_4, m_sbHeight, label_2, m_sbAudioBitRate, label_8, m_sbEndTime},
      {label_5, m_sbFps, label_9, m_cbRecordAudio, nullptr, nullptr},
  };
  for (int row = 0; row < 3; row++) {
    for (int col = 0; col < 6; col++) {
      if (cells[row][col]) gridLayout->addWidget(cells[row][col], row, col);
    }
  }
  horizontalLayout->addLayout(gridLayout);
  verticalLayout->addWidget(groupBox);

  groupBox_4 = new QGroupBox(tr("Progress"), dialog);
  groupBox_4->setObjectName("groupBox_4");
  horizontalLayout_5 = new QHBoxLayout(groupBox_4);
  horizontalLayout_5->setObjectName("horizontalLayout_5");
  m_progressBar = new QProgressBar(groupBox_4);
  m_progressBar->setObjectName("m_progressBar");
  m_progressBar->setRange(0, 100);
  m_progressBar->setValue(0);
  m_progressBar->setTextVisible(true);
  m_progressBar->setAlignment(Qt::AlignCenter);
  horizontalLayout_5->addWidget(m_progressBar);
  verticalLayout->addWidget(groupBox_4);

  horizontalLayout_3 = new QHBoxLayout();
  horizontalLayout_3->setObjectName("horizontalLayout_3");
  horizontalLayout_3->addItem(
      new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  m_btnCapture = new QPushButton(tr("Capture"), dialog);
  m_btnCapture->setObjectName("m_btnCapture");
  m_btnClose = new QPushButton(tr("Close"), dialog);
  m_btnClose->setObjectName("m_btnClose");
  horizontalLayout_3->addWidget(m_btnCapture);
  horizontalLayout_3->addWidget(m_btnClose);
  horizontalLayout_3->addItem(
      new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  verticalLayout->addLayout(horizontalLayout_3);

  // The tab order differs from the order of creation: width, height and FPS follow each other down
  // the column. setTabOrder links two widgets at a time, so the chain is built from front to back.
  QWidget* order[] = {m_demoComboBox,  m_editOutputFile, m_btnBrowse,      m_sbWidth,
                      m_sbHeight,      m_sbFps,          m_sbVideoBitRate, m_sbAudioBitRate,
                      m_cbRecordAudio, m_sbStartTime,    m_sbEndTime,      m_btnCapture,
                      m_btnClose};
  for (size_t i = 1; i < sizeof order / sizeof order[0]; i++) {
    QWidget::setTabOrder(order[i - 1], order[i]);
  }
}

tCaptureDlg::tCaptureDlg(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  // The name is made once, when the dialog is constructed; later captures reuse the text unless
  // the user changes it.
  m_editOutputFile->setText(
      defaultOutputFile(QCoreApplication::applicationDirPath(), tCurrentDateTime()));
  connect(m_btnCapture, &QPushButton::clicked, this, &tCaptureDlg::_onCaptureClicked);
  connect(m_btnBrowse, &QPushButton::clicked, this, &tCaptureDlg::_onBrowseClicked);
  connect(m_btnClose, &QPushButton::clicked, this, &QDialog::close);
  connect(m_demoComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &tCaptureDlg::_onDemoSelected);
}

// Destroying the dialog during a capture still closes the file and returns the targets. The child
// widgets that _stopCapture touches are alive here, as Qt deletes them later, in the base
// destructor.
tCaptureDlg::~tCaptureDlg() {
  if (m_capturing) _stopCapture();
}

// Numbers are not padded with zeros: 5 March 2024, 09:07 gives t5cap_2024-3-5_9-7.mp4.
QString tCaptureDlg::defaultOutputFile(const QString& folder, const QDateTime& when) {
  const QDate d = when.date();
  const QTime t = when.time();
  return folder + "/" +
         QString("t5cap_%1-%2-%3_%4-%5.mp4")
             .arg(d.year())
             .arg(d.month())
             .arg(d.day())
             .arg(t.hour())
             .arg(t.minute());
}

// The array has to be set before the box is filled, because adding the first item already selects
// it and _onDemoSelected then reads m_demoOps[0]. The operators are not owned by the dialog.
void tCaptureDlg::setDemoOps(tArray<tOp*> demoOps) {
  m_demoOps = demoOps;
  _fillComboBox();
}

void tCaptureDlg::_fillComboBox() {
  m_demoComboBox->clear();
  // clear() signals no index change when the box was already empty, so the selection is reset here
  // as well. With an empty list it stays null and _startCapture gives up.
  m_demoOp = nullptr;
  for (tOp* op : m_demoOps) {
    tArray<tOp*> stack;
    const tU32 count = op->GetStackOps(stack);  // clears the marks it sets
    m_demoComboBox->addItem(QString("Name: %1 - Page: %2 - Opcount: %3")
                                .arg(NameOrNone(op->userName.c_str()),
                                     NameOrNone(op->page ? op->page->name.c_str() : ""))
                                .arg(count));
  }
}

void tCaptureDlg::_onDemoSelected(int index) {
  // Item i of the box is operator i of the array. Qt passes -1 when the box is emptied; the sign
  // is tested before the cast, which would turn -1 into a huge index.
  m_demoOp = (index >= 0 && tU32(index) < m_demoOps.count) ? m_demoOps[tU32(index)] : nullptr;
}

void tCaptureDlg::_onBrowseClicked() {
  const QString path = tGetSaveFileName(this, QCoreApplication::applicationDirPath(),
                                        QStringLiteral("MPEG4 video files (*.mp4)"));
  // An empty path keeps the file name entered before.
  if (!path.isEmpty()) m_editOutputFile->setText(path);
}

void tCaptureDlg::_onCaptureClicked() {
  if (m_capturing) {
    _stopCapture();
  } else {
    _startCapture();
  }
}

// Escape and the window's close button end up here too, since QDialog's close handling calls
// reject(). They still work during a capture, when the Close button is disabled.
void tCaptureDlg::reject() {
  if (m_capturing) _stopCapture();
  QDialog::reject();
}

void tCaptureDlg::_startCapture() {
  const int width = m_sbWidth->value(), height = m_sbHeight->value(), fps = m_sbFps->value();
  // The encoder takes neither an empty picture, nor odd sizes (its chroma is half size), nor a
  // still frame rate: refused before anything starts.
  if (width <= 0 || height <= 0 || (width & 1) || (height & 1) || fps <= 0) {
    tShowMessageBox(this, QMessageBox::Critical, "Error",
                    "Width and height must be even and greater than 0, and the frame rate at "
                    "least 1!");
    return;
  }
  // From here on every early return has to broadcast CaptureStopped; after a successful start
  // _stopCapture does it.
  Broadcast(CaptureStarted);
  if (!m_demoOp) {
    Broadcast(CaptureStopped);
    return;
  }
  // Processed once at time 0 so that there is a result to inspect; the cast below is valid only
  // because its type is checked first.
  m_demoOp->Process(0.0f, nullptr, nullptr);
  tIOpResult* result = m_demoOp->GetResult();
  if (!result || m_demoOp->GetResultType() != tU16(tOpResultType::Demo)) {
    Broadcast(CaptureStopped);
    return;
  }
  tDemoOpResult* demoResult = static_cast<tDemoOpResult*>(result);
  m_demo = demoResult;
  m_fps = tU32(fps);
  m_recordAudio = m_cbRecordAudio->isChecked();
  m_startTime = tF32(m_sbStartTime->value());
  m_endTime = tF32(m_sbEndTime->value());
  // An end of 0 means up to the end of the demo. Reversed times are swapped: start 30 and end 10
  // capture 10 to 30.
  if (m_endTime == 0.0f) m_endTime = m_demo->length;
  if (m_endTime < m_startTime) std::swap(m_startTime, m_endTime);

  const QByteArray path = m_editOutputFile->text().toUtf8();
  // The boxes hold thousands, so 80000 is passed as 80000000. Opening comes before the player and
  // the targets are acquired, so a failure has just m_demo to undo.
  if (!m_videoCapture.Open(path.constData(), tU32(width), tU32(height), m_fps,
                           tU32(m_sbVideoBitRate->value()) * 1000,
                           tU32(m_sbAudioBitRate->value()) * 1000, m_recordAudio)) {
    tShowMessageBox(this, QMessageBox::Critical, "Error",
                    "Could not create output stream! File exists already?");
    m_demo = nullptr;
    Broadcast(CaptureStopped);
    return;
  }
  // Counts frames from the demo's time 0, not from the start of the capture: 30 fps and a start of
  // 2.5 s begin at frame 75. A fraction is cut off, so 0.05 s (1.5 frames) begins at frame 1.
  m_frameCounter = tU32(tF32(m_fps) * m_startTime);
  m_audioBuffer.Reserve(2 * 2048);
  m_audioBuffer.Clear();
  if (m_recordAudio) {
    // A second player renders the song offline, in step with the frames; the demo's own
    // player stays with the live output.
    m_audioPlayer = new tWlPlayer;
    m_audioPlayer->Init();
    m_audioPlayer->SetSampleRate(kSampleRate);
    // The bytes stay in a member until _stopCapture has deleted the player. Without a song name,
    // or if the file can't be opened, they remain empty.
    m_songBytes.clear();
    const char* song = demoResult->song.songName.c_str();
    if (song[0]) {
      QFile file(QString::fromUtf8(song));
      if (file.open(QIODevice::ReadOnly)) m_songBytes = file.readAll();
    }
    m_audioPlayer->LoadSong(m_songBytes.constData(), tU32(m_songBytes.size()));
    m_audioPlayer->SetVolume(demoResult->song.player.volume);
    // Starts from the truncated frame number rather than m_startTime, so that the sound begins at
    // the same instant as the first picture.
    m_audioPlayer->Play(tF32(double(m_frameCounter) / double(m_fps)));
  }
  m_target =
      g_renderTargetPool->AcquireTarget(tU32(width), tU32(height), tTexFormat_RGBA8_SRGB, false);
  m_depthTarget = g_renderTargetPool->AcquireDepthTarget(tU32(width), tU32(height));
  m_preview = QImage(width, height, QImage::Format_RGB32);
  m_progressBar->setValue(0);
  // A timer of 0 ms fires whenever the event loop is idle: frames run as fast as they can be made,
  // and the Stop button is still served between them.
  m_timerId = startTimer(0);
  m_btnClose->setEnabled(false);
  m_btnCapture->setText(QCoreApplication::translate("CaptureDlg", "Stop"));
  m_capturing = true;
}

void tCaptureDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timerId && m_capturing) _captureStep();
}

void tCaptureDlg::_captureStep() {
  // Derived from the counter for each frame, so rounding errors do not add up over a long capture.
  const tF32 t = tF32(m_frameCounter) / tF32(m_fps);
  m_demoOp->Process(t, nullptr, nullptr);
  const bool after = m_demo->Render(t, m_target, m_depthTarget);
  // Captured frames advance the profilers too. This stands before the exits below so that the last
  // rendered frame is counted as well.
  if (tProfilerCpuThread* cpu = tProfilerCpuThread::GetCurrent()) cpu->NextFrame();
  if (g_mainProfiler) g_mainProfiler->GetGpuThread().NextFrame();
  // A frame exactly at the end time is still written: 0 to 1 s at 30 fps gives frames 0 to 30,
  // that is 31 pictures. Frame 31 is rendered but dropped.
  if (after || t > m_endTime) {
    _stopCapture();
    return;
  }
  if (!g_graphics->ReadTexture2d(m_target, m_pixels)) {
    tShowMessageBox(this, QMessageBox::Critical, "Error", "Couldn't write video frame to stream!");
    _stopCapture();
    return;
  }
  // R, G, B, A in memory becomes B, G, R, A: the writer's and the preview's order.
  for (tU32& p : m_pixels) p = (p & 0xff00ff00u) | ((p & 0xffu) << 16) | ((p >> 16) & 0xffu);
  if (!m_videoCapture.WriteVideoFrame(m_pixels.Data())) {
    tShowMessageBox(this, QMessageBox::Critical, "Error", "Couldn't write video frame to stream!");
    _stopCapture();
    return;
  }
  // The sound for the frame just written; the counter moves on only after both are stored, so they
  // share one frame number.
  if (m_recordAudio && !_writeAudio(m_frameCounter)) {
    tShowMessageBox(this, QMessageBox::Critical, "Error", "Could not write audio data to stream!");
    _stopCapture();
    return;
  }
  m_frameCounter++;

  const size_t bytes = size_t(m_preview.width()) * size_t(m_preview.height()) * 4;
  // Copied in one block, which works because rows of 4-byte pixels have no padding in a QImage. If
  // the read-back size differs, the preview keeps its old picture.
  if (m_pixels.count * 4 == bytes) std::memcpy(m_preview.bits(), m_pixels.Data(), bytes);
  m_lblPreview->setPixmap(QPixmap::fromImage(m_preview));
  // repaint() draws at once, while update() would wait for the event loop.
  m_lblPreview->repaint();
  // A capture of one instant (start = end) has no span: its only frame completes it.
  const tF32 span = m_endTime - m_startTime;
  const tF32 progress = span > 0.0f ? (t - m_startTime) / span * 100.0f : 100.0f;
  m_progressBar->setValue(int(progress));
  m_progressBar->repaint();
}

// Writes the sound that belongs to one video frame and keeps the surplus for the next.
bool tCaptureDlg::_writeAudio(tU32 frame) {
  const tU64 rate = kSampleRate, fps = m_fps;
  // The difference of two rounded-down totals, so fractions never accumulate: at 24 fps (1837.5
  // per frame) frame 0 gets 1837 and frame 1 gets 1838, together exactly 3675. The products need
  // 64 bits, as 44100 * frame exceeds 32 bits from frame 97392 on.
  const tU32 count = tU32(rate * (frame + 1) / fps - rate * frame / fps);
  // Samples are interleaved stereo, two values per audio frame, hence the factors of 2. The player
  // delivers fixed blocks, so several may be needed, or none if enough is left over.
  while (m_audioBuffer.count < 2 * count) {
    tI16* block = nullptr;
    m_audioPlayer->RenderBlock(&block);
    const tU32 at = m_audioBuffer.count;
    m_audioBuffer.Resize(at + 2 * kWlBlockFrames);
    std::memcpy(m_audioBuffer.Data() + at, block, 2 * kWlBlockFrames * sizeof(tI16));
  }
  if (!m_videoCapture.WriteAudio(m_audioBuffer.Data(), count)) return false;
  const tU32 rest = m_audioBuffer.count - 2 * count;
  // Moves the unused samples to the front. The two ranges can overlap, which memcpy does not
  // allow.
  std::memmove(m_audioBuffer.Data(), m_audioBuffer.Data() + 2 * count, rest * sizeof(tI16));
  m_audioBuffer.Resize(rest);
  return true;
}

// Expects a running capture; callers test m_capturing first. m_demoOp is kept, so the same
// selection can be captured again.
void tCaptureDlg::_stopCapture() {
  // The destructor can also lead here, and the pool may be gone by then.
  if (g_renderTargetPool) {
    g_renderTargetPool->Release(m_target);
    g_renderTargetPool->Release(m_depthTarget);
  }
  m_target = m_depthTarget = nullptr;
  m_progressBar->setValue(100);
  if (m_timerId) killTimer(m_timerId);
  m_timerId = 0;
  m_videoCapture.Close();
  // Null when no audio was recorded, which delete accepts. The player goes before the song bytes
  // it was loaded from.
  delete m_audioPlayer;
  m_audioPlayer = nullptr;
  m_songBytes.clear();
  m_audioBuffer.Resize(0);
  m_demo = nullptr;
  m_btnClose->setEnabled(true);
  m_btnCapture->setText(QCoreApplication::translate("CaptureDlg", "Capture"));
  // Cleared before the broadcast, so listeners to CaptureStopped find the dialog idle and its
  // resources released.
  m_capturing = false;
  Broadcast(CaptureStopped);
}
