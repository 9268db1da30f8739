#pragma once
// tMainWnd: the editor's single top-level window and the owner of its main loop. It hosts the
// docking container, keeps the editor settings, drives the editor through four timers while
// the application is active, turns menu commands into events and guards closing with the
// question whether to save. GUI thread only.

#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QString>

#include "gui/editorsettings.hpp"
#include "gui/notifysystem.hpp"
#include "gui/settings.hpp"
#include "system/timer.hpp"
#include "system/types.hpp"
#include "ui_mainwnd.h"

class QAction;
struct tRenderWidgetState;
namespace ADS {
class ContainerWidget;
}

// What the main loop calls of the graphics engine; the engine widget fills these in when it
// has opened the graphics device, and empties them when it closes it. Null: no device.
struct tEngineHooks {
  void (*reloadChangedShaders)() = nullptr;          // recompile shaders whose source file changed
  void (*setShadowQuality)(tInt quality) = nullptr;  // 0 low, 1 medium, 2 high
};

// The status bar's first label for what the render widget shows: "-" without an operator, a
// result or figures of its kind. Writes at most size bytes, terminated.
void tFormatShownOpFigures(char* buffer, size_t size, const tRenderWidgetState& widget);

class tMainWnd : public QMainWindow,
                 public Ui::MainWnd,
                 public SettingsHolder,
                 public tEventListener {
  Q_OBJECT
  friend struct tMainWndTestAccess;

 public:
  // Builds the whole editor and broadcasts FileOpenPath with projectPath, or FileOpenDefault
  // when it is empty. No parent window.
  explicit tMainWnd(const QString& projectPath);
  ~tMainWnd() override;

  // The one main window; null before its construction and once its destructor has run.
  static tMainWnd* instance();
  static tEngineHooks& engineHooks();

  // Answers the save question instead of running the box modally (tests); null: exec().
  typedef QMessageBox::StandardButton (*tQuestionFunc)(QMessageBox& box);
  static void setQuestionFunc(tQuestionFunc func);

  tEditorSettings* getEditorSettings() { return &m_editorSettings; }
  // Deletes the container with every view inside (if any), makes a new empty one central.
  ADS::ContainerWidget* createDockContainer();
  void applyEditorSettings();
  void setCurrentProjectFile(const QString& path);
  void updateRecentFileActions();
  // The save question; true when closing may proceed.
  bool maybeSave();

  void onEvent(tEvent event) override;
  void loadSettings(QSettings& settings) override;
  void saveSettings(QSettings& settings) override;

 protected:
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private slots:
  void _onAppStateChanged(Qt::ApplicationState state);
  void _onAbout();
  void _onFileNew();
  void _onFileOpen();
  void _onFileSave();
  void _onFileSaveAs();
  void _onFileExport();
  void _onFileOpenRecent();
  void _onFileCapture();
  void _onEditorSettings();
  void _onShadowQualityLow();
  void _onShadowQualityMedium();
  void _onShadowQualityHigh();
  void _onToggleAppFullscreen();

 private:
  void connectActions();
  void createRecentFileActions();
  void readGitBranch();
  void setupStatusBar();
  void updateStatusBar();
  void startTimers();
  void stopTimers();
  // With vsync the render tick comes at most once per refresh of the window's screen (60 Hz
  // when the screen does not say): a swap that waits for the display keeps its own pace, one
  // that does not (Xvfb, software rasterisers) draws no frame the screen would not show.
  // Paced ticks that draw nothing for a while (a still picture) come at a sixth of the rate
  // until input arrives or a frame is drawn again.
  bool pacesRenderTicks() const;
  qint64 renderTickPeriodNs() const;
  void scheduleRenderTick();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void giveMainViewsRoom();

  QAction* m_recentSeparator = nullptr;  // owned by the window
  QAction* m_recentFileActs[5] = {};     // owned by the window
  QLabel m_statusLabels[3];              // operator figures, frame rate, page position
  tInt m_statusTimerId = 0;              // 50 ms status bar; 0 while stopped
  tInt m_backupTimerId = 0;              // 60 s automatic backup
  tInt m_renderTimerId = 0;              // render: 0 ms, or paced to the screen with vsync
  tInt m_shaderTimerId = 0;              // 250 ms shaders and statistics
  tTimer m_frameTimer;                   // between render ticks; average = frame time
  QElapsedTimer m_tickClock;             // paced render ticks: the time of their deadlines
  qint64 m_nextTickNs = 0;               // deadline of the next paced render tick
  bool m_pacedTicks = false;             // the running render timer is paced (one-shot)
  tU32 m_stillTicks = 0;                 // paced ticks in a row that drew no frame
  tU32 m_framesSeen = 0;                 // frames drawn by the render widgets at the last tick
  tEditorSettings m_editorSettings;
  ADS::ContainerWidget* m_dockContainer = nullptr;  // central widget, owned through Qt
  QString m_gitBranch;                              // title prefix naming the source branch
  bool m_roomForMainViews = false;  // a layout without stored sizes awaits its first show
};
