#include "gui/mainwnd.hpp"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <QTimerEvent>
#include <QWindow>

#include "engine/graphics_dx11.hpp"
#include "gui/dialogs/settingsdlg.hpp"
#include "gui/docking/containerwidget.hpp"
#include "gui/dockwidgets/opview/opview.hpp"
#include "gui/dockwidgets/renderview/enginewidget.hpp"
#include "gui/dockwidgets/renderview/renderview.hpp"
#include "gui/dockwidgets/renderview/renderwidget.hpp"
#include "gui/dockwidgets/uiprofilemanager.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opbudget.hpp"
#include "opstacking/opdescriptors.hpp"

namespace {
tMainWnd* g_instance = nullptr;
tMainWnd::tQuestionFunc g_questionFunc = nullptr;
const int kMaxRecentFiles = 5;
const char* const kGeometryKey = "General/MainWindow/Geometry";  // the window's own, not a setting
// Half a second of paced ticks without a frame makes the editor idle.
const tU32 kStillTicksBeforeIdle = 30;

QString AboutText() {
  static const QString text = QString(
                                  "<b>Tavrin Bench %1</b><br><br>"
                                  "Copyright &copy; Pellmoor Labs. All rights reserved.<br><br>"
                                  "<table width=\"240\">"
                                  "<tr><td>Editor, engine and tools</td><td>Pellmoor Labs</td></tr>"
                                  "</table><br>"
                                  "<a href=\"https://pellmoor-labs.invalid/\">"
                                  "<span style=\"color: #f5c42f;\">Pellmoor Labs</span></a>")
                                  .arg("5");
  return text;
}

void Broadcast(tEventType type) { tEventManager::instance()->broadcast(tEvent(type)); }

// The built-in profile "Default" (defined once per process: the manager outlives windows),
// and the manager gets the window's container and menus.
void DefineDefaultProfile(tMainWnd* wnd, ADS::ContainerWidget* container, QMenu* viewMenu,
                          QMenu* profilesMenu) {
  enum { Top = 0, Left = 1, Right = 2, Bottom = 3, Center = 4 };
  tUiProfileManager* manager = tUiProfileManager::instance();
  if (!manager->findProfile("Default")) {
    tUiProfile* p = manager->addProfile("Default");
    auto id = [](const char* typeName) { return tUiModuleRegistry::typeIdOf(typeName); };
    tUiProfileEntry* op = p->addEntry(id("OpView"), nullptr, Center);
    tUiProfileEntry* render = p->addEntry(id("RenderView"), nullptr, Top);
    tUiProfileEntry* sequencer = p->addEntry(id("SequencerView"), nullptr, Bottom);
    tUiProfileEntry* stats = p->addEntry(id("StatsView"), nullptr, Right);
    p->addEntry(id("CodeView"), op, Right);
    p->addEntry(id("ParamView"), render, Right);
    p->addEntry(id("ProfilerView"), stats, Bottom);
    p->addEntry(id("LogView"), stats, Bottom);
    p->addEntry(id("HelpView"), stats, Bottom);
    p->addEntry(id("PathView"), sequencer, Right);
  }
  manager->setContainer(container);
  manager->setMainWindow(wnd);
  manager->setViewMenu(viewMenu);
  manager->createMenuActions(profilesMenu);
}

// Gives the section holding view the part num/den of the splitter that divides in the given
// orientation nearest above it (with orMore, never less than it has), the others keeping their
// proportions.
void GiveRoom(QWidget* view, Qt::Orientation orientation, int num, int den, bool orMore) {
  for (QWidget* w = view; w && w->parentWidget(); w = w->parentWidget()) {
    QSplitter* splitter = qobject_cast<QSplitter*>(w->parentWidget());
    if (!splitter || splitter->orientation() != orientation || splitter->count() < 2) continue;
    QList<int> sizes = splitter->sizes();
    const int index = splitter->indexOf(w);
    int total = 0;
    for (int size : sizes) total += size;
    const int share = int(qint64(total) * num / den), rest = total - sizes[index];
    if (total <= 0 || (orMore && sizes[index] >= share)) return;
    for (int i = 0; i < sizes.size(); i++) {
      sizes[i] = i == index ? share
                 : rest > 0 ? int(qint64(sizes[i]) * (total - share) / rest)
                            : (total - share) / (sizes.size() - 1);
    }
    splitter->setSizes(sizes);
    return;
  }
}
}  // namespace

tMainWnd::tMainWnd(const QString& projectPath) : QMainWindow(nullptr) {
  g_instance = this;
  // A profile switch recreates the render view: the engine and the project outlive it.
  tEngineWidget::setEngineKept(true);
  setupUi(this);
  createDockContainer();

  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  resize(int(tF32(screen.width()) * 0.8f), int(tF32(screen.height()) * 0.8f));
  DefineDefaultProfile(this, m_dockContainer, m_viewMenu, m_profilesMenu);

  tGetSettingsHolders().append(this);
  tLoadAllSettings(tGetSettingsHolders());
  const tUiProfile* active = tUiProfileManager::instance()->getActiveProfile();
  m_roomForMainViews = active && active->getState().isEmpty();
  readGitBranch();
  applyEditorSettings();
  setupStatusBar();
  connectActions();
  createRecentFileActions();

  QActionGroup* shadowGroup = new QActionGroup(this);
  shadowGroup->addAction(m_actShadowQualiLow);
  shadowGroup->addAction(m_actShadowQualiMedium);
  shadowGroup->addAction(m_actShadowQualiHigh);
  shadowGroup->setExclusive(true);

  tEventManager::instance()->addListener(ProjectFileChanged, this);
  if (!projectPath.isEmpty()) {
    tEventManager::instance()->broadcast(tEvent(FileOpenPath, projectPath));
  } else {
    Broadcast(FileOpenDefault);
  }
}

tMainWnd::~tMainWnd() {
  tEventManager* events = tEventManager::instance();
  events->broadcast(tEvent(OpSelected, static_cast<tOp*>(nullptr)));
  events->broadcast(tEvent(OpShow, static_cast<tOp*>(nullptr)));
  events->broadcast(tEvent(DemoOpEdit, static_cast<tOp*>(nullptr)));
  events->broadcast(tEvent(PathOpEdit, static_cast<tOp*>(nullptr)));
  events->broadcast(tEvent(ProjectReset));
  // What an operator view left for a next one that never came.
  OpView::dropKeptDocument();
  // The holder list outlives the window; a dangling holder would be called by the next load.
  tGetSettingsHolders().removeAll(this);
  // The views die after this body (with the window's children): they find no window any more.
  if (g_instance == this) g_instance = nullptr;
  // The last engine widget to go with the views takes the engine and the document along.
  tEngineWidget::setEngineKept(false);
}

tMainWnd* tMainWnd::instance() { return g_instance; }

tEngineHooks& tMainWnd::engineHooks() {
  static tEngineHooks hooks;
  return hooks;
}

void tMainWnd::setQuestionFunc(tQuestionFunc func) { g_questionFunc = func; }

ADS::ContainerWidget* tMainWnd::createDockContainer() {
  if (m_dockContainer) {
    takeCentralWidget();
    delete m_dockContainer;
  }
  m_dockContainer = new ADS::ContainerWidget(this);
  setCentralWidget(m_dockContainer);
  return m_dockContainer;
}

void tMainWnd::applyEditorSettings() {
  tOpBudget::Set(tU16(tOpResultType::Bitmap), m_editorSettings.bitmapBudget);
  tOpBudget::Set(tU16(tOpResultType::Mesh), m_editorSettings.meshBudget);
  // The output belongs to the render view; before a profile has created it there is none to
  // switch (the constructor applies the settings again once it exists).
  RenderView* render =
      qobject_cast<RenderView*>(tUiProfileManager::instance()->findModule("Renderview"));
  if (render) render->engineWidget()->setSynthEnabled(m_editorSettings.enableSynth);
  _mainToolbar->setVisible(m_editorSettings.enableMainToolbar);
  Broadcast(EditorSettingsChanged);
  Broadcast(ToolbarSettingsChanged);
}

void tMainWnd::loadSettings(QSettings& s) {
  if (s.contains(kGeometryKey)) restoreGeometry(s.value(kGeometryKey).toByteArray());
  tReadEditorSettings(s, &m_editorSettings);
  applyEditorSettings();
}

void tMainWnd::saveSettings(QSettings& s) {
  s.setValue(kGeometryKey, saveGeometry());
  tWriteEditorSettings(s, m_editorSettings);
}

void tMainWnd::readGitBranch() {
  m_gitBranch.clear();
  QFile head("../.git/HEAD");
  if (!head.open(QIODevice::ReadOnly)) return;
  QByteArray bytes = head.readAll();
  const int zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  QString text = QString::fromUtf8(bytes);
  const int slash = text.lastIndexOf('/');
  if (slash >= 0) text = text.mid(slash + 1);
  if (text.endsWith("\r\n")) {
    text.chop(2);
  } else if (text.endsWith('\n')) {
    text.chop(1);
  }
  m_gitBranch = " {git: " + text + "} ";
}

void tMainWnd::setCurrentProjectFile(const QString& path) {
  const QString title = m_gitBranch + "Tavrin Bench 5" + " - [";
  if (path.isEmpty()) {
    setWindowTitle(title + "untitled.tprj" + "[*]]");
    return;
  }
  QSettings store;
  store.beginGroup("5");
  store.beginGroup("Main window");
  QStringList files = store.value("Recent files").toStringList();
  files.removeAll(path);
  files.prepend(path);
  while (files.size() > kMaxRecentFiles) files.removeLast();
  store.setValue("Recent files", files);
  store.endGroup();
  store.endGroup();
  store.sync();
  setWindowTitle(title + path + "[*]]");
  updateRecentFileActions();
  tSaveAllSettings(tGetSettingsHolders());
}

void tMainWnd::createRecentFileActions() {
  QMenu* fileMenu = m_fileMenu;
  // Everything goes in front of the separator that precedes "&Exit".
  auto beforeLastSeparator = [fileMenu]() {
    const QList<QAction*> acts = fileMenu->actions();
    return acts.size() >= 2 ? acts[acts.size() - 2] : nullptr;
  };
  m_recentSeparator = new QAction(this);
  m_recentSeparator->setSeparator(true);
  m_recentSeparator->setVisible(false);
  fileMenu->insertAction(beforeLastSeparator(), m_recentSeparator);
  for (QAction*& act : m_recentFileActs) {
    act = new QAction(this);
    act->setVisible(false);
    connect(act, &QAction::triggered, this, &tMainWnd::_onFileOpenRecent);
    fileMenu->insertAction(beforeLastSeparator(), act);
  }
  updateRecentFileActions();
}

void tMainWnd::updateRecentFileActions() {
  QSettings store;
  store.beginGroup("5");
  store.beginGroup("Main window");
  const QStringList files = store.value("Recent files").toStringList();
  const int n = qMin(files.size(), kMaxRecentFiles);
  for (int i = 0; i < kMaxRecentFiles; i++) {
    QAction* act = m_recentFileActs[i];
    if (i < n) {
      // A "&" of the name is text, not the mark of an access key.
      QString name = QFileInfo(files[i]).fileName();
      name.replace("&", "&&");
      act->setText(QString("&%1 %2").arg(i + 1).arg(name));
      act->setData(files[i]);
      act->setVisible(true);
    } else {
      act->setVisible(false);
    }
  }
  m_recentSeparator->setVisible(n > 0);
}

void tMainWnd::setupStatusBar() {
  const int stretch[3] = {6, 9, 4};
  for (int i = 0; i < 3; i++) statusBar()->addPermanentWidget(&m_statusLabels[i], stretch[i]);
}

void tMainWnd::updateStatusBar() {
  // One buffer for every text of every refresh, as the bar runs twenty times a second.
  static char buffer[512];
  tUiProfileManager* profiles = tUiProfileManager::instance();
  const OpView* opView = qobject_cast<OpView*>(profiles->findModule("Operators"));
  const RenderView* render = qobject_cast<RenderView*>(profiles->findModule("Renderview"));
  const tRenderWidgetState widget = render ? render->renderWidget : tRenderWidgetState();

  const tPoint insert = opView ? opView->getInsertPosition() : tPoint(0, 0);
  snprintf(buffer, sizeof buffer, "Page position: %d/%d, Stack update: %d ms", insert.x, insert.y,
           int(widget.stackUpdateMs));
  m_statusLabels[2].setText(buffer);

  tFormatShownOpFigures(buffer, sizeof buffer, widget);
  m_statusLabels[0].setText(buffer);

  const tF32 frameMs = m_frameTimer.GetAverageMs();
  const double fps = frameMs > 0.0f ? 1000.0 / double(frameMs) : 0.0;
  const tU32 none[tStat_Count] = {};
  const tU32* stats = g_graphics ? g_graphics->GetStatistics() : none;
  snprintf(buffer, sizeof buffer,
           "FPS: %.2f (%.2f ms), Batches: %u, Instances: %u, Triangles: %u, Lines: %u, "
           "Vertices: %u (@%dx%d)",
           fps, double(frameMs), stats[tStat_Batches], stats[tStat_Instances],
           stats[tStat_Triangles], stats[tStat_Lines], stats[tStat_Vertices], widget.width,
           widget.height);
  m_statusLabels[1].setText(buffer);
}

void tFormatShownOpFigures(char* buffer, size_t size, const tRenderWidgetState& widget) {
  snprintf(buffer, size, "-");
  tOp* op = widget.shownOp;
  tIOpResult* result = op ? op->GetResult() : nullptr;
  tOpResultFigures f;
  if (!result || !result->GetFigures(f)) return;
  const tVector3& eye = widget.eye;
  switch (tOpResultType(op->GetResultType())) {
    case tOpResultType::Bitmap:
    case tOpResultType::RenderTarget:
      snprintf(buffer, size, "%s size: %ux%u, Zoom: %gx",
               op->GetResultType() == tU16(tOpResultType::Bitmap) ? "Bitmap" : "Target", f.width,
               f.height, double(widget.zoom));
      break;
    case tOpResultType::Mesh:
      snprintf(buffer, size,
               "Camera: %.2f/%.2f/%.2f, Positions: %u, Faces: %u, AABB size: %.2f/%.2f/%.2f",
               double(eye.x), double(eye.y), double(eye.z), f.positions, f.faces,
               double(f.boxSize.x), double(f.boxSize.y), double(f.boxSize.z));
      break;
    case tOpResultType::Model:
      snprintf(buffer, size, "Camera: %.2f/%.2f/%.2f, Objects: %u, AABB size: %.2f/%.2f/%.2f",
               double(eye.x), double(eye.y), double(eye.z), f.objects, double(f.boxSize.x),
               double(f.boxSize.y), double(f.boxSize.z));
      break;
    case tOpResultType::Effect: {
      static const char* const modes[3] = {"fixed", "free", "link"};
      snprintf(buffer, size, "Camera: %.2f/%.2f/%.2f, Mode: %s", double(eye.x), double(eye.y),
               double(eye.z), widget.fxCameraMode < 3 ? modes[widget.fxCameraMode] : "-");
      break;
    }
    default:
      break;
  }
}

void tMainWnd::connectActions() {
  connect(m_actFileNew, &QAction::triggered, this, &tMainWnd::_onFileNew);
  connect(m_actFileOpen, &QAction::triggered, this, &tMainWnd::_onFileOpen);
  connect(m_actFileSave, &QAction::triggered, this, &tMainWnd::_onFileSave);
  connect(m_actFileSaveAs, &QAction::triggered, this, &tMainWnd::_onFileSaveAs);
  connect(m_actFileExport, &QAction::triggered, this, &tMainWnd::_onFileExport);
  connect(m_actFileCapture, &QAction::triggered, this, &tMainWnd::_onFileCapture);
  connect(m_actFileExit, &QAction::triggered, this, &QWidget::close);
  connect(m_actAbout, &QAction::triggered, this, &tMainWnd::_onAbout);
  connect(m_actFullScreen, &QAction::triggered, this, &tMainWnd::_onToggleAppFullscreen);
  connect(m_actEditorSettings, &QAction::triggered, this, &tMainWnd::_onEditorSettings);
  connect(m_actShadowQualiLow, &QAction::triggered, this, &tMainWnd::_onShadowQualityLow);
  connect(m_actShadowQualiMedium, &QAction::triggered, this, &tMainWnd::_onShadowQualityMedium);
  connect(m_actShadowQualiHigh, &QAction::triggered, this, &tMainWnd::_onShadowQualityHigh);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, &tMainWnd::_onAppStateChanged);
  qApp->installEventFilter(this);
  // The tool bar's own context menu hides and shows it too; the setting follows.
  connect(_mainToolbar->toggleViewAction(), &QAction::triggered, this,
          [this](bool shown) { m_editorSettings.enableMainToolbar = shown; });
}

void tMainWnd::onEvent(tEvent event) {
  if (event.type == ProjectFileChanged) setCurrentProjectFile(event.getText());
}

bool tMainWnd::pacesRenderTicks() const {
  // The device's own vsync bit once it exists, else the one it will be opened with.
  if (g_graphics) return g_graphics->IsVsync();
  return (tEngineWidget::windowFlags(QCoreApplication::arguments()) & tWindow_VSync) != 0;
}

qint64 tMainWnd::renderTickPeriodNs() const {
  const QWindow* window = windowHandle();
  const QScreen* screen = window && window->screen() ? window->screen() : qApp->primaryScreen();
  qreal hz = screen ? screen->refreshRate() : 0;
  if (!(hz >= 1 && hz <= 1000)) hz = 60;
  return qint64(1e9 / hz);
}

void tMainWnd::scheduleRenderTick() {
  const qint64 now = m_tickClock.nsecsElapsed();
  const qint64 period = renderTickPeriodNs() * (m_stillTicks >= kStillTicksBeforeIdle ? 6 : 1);
  // Deadlines a period apart: a late tick shortens the next wait, so the rate stays at the
  // refresh rate however the timer rounds; far behind (a long update), the count starts anew
  // instead of catching up with a burst.
  m_nextTickNs += period;
  if (m_nextTickNs < now - period) m_nextTickNs = now;
  const qint64 wait = m_nextTickNs - now;
  m_renderTimerId = startTimer(wait > 0 ? int((wait + 999999) / 1000000) : 0, Qt::PreciseTimer);
}

bool tMainWnd::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      // Input may change the picture: the next tick comes at once, and then at the full rate.
      if (m_pacedTicks && m_renderTimerId && m_stillTicks >= kStillTicksBeforeIdle) {
        m_stillTicks = 0;
        killTimer(m_renderTimerId);
        m_nextTickNs = m_tickClock.nsecsElapsed();
        m_renderTimerId = startTimer(0, Qt::PreciseTimer);
      }
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

void tMainWnd::startTimers() {
  if (m_renderTimerId) return;  // already running: Active may be reported twice
  m_pacedTicks = pacesRenderTicks();
  if (m_pacedTicks) {
    m_tickClock.start();
    m_nextTickNs = 0;
    m_stillTicks = 0;
    m_renderTimerId = startTimer(0, Qt::PreciseTimer);
  } else {
    m_renderTimerId = startTimer(0, Qt::CoarseTimer);
  }
  m_statusTimerId = startTimer(50, Qt::CoarseTimer);
  m_backupTimerId = startTimer(60000, Qt::CoarseTimer);
  m_shaderTimerId = startTimer(250, Qt::CoarseTimer);
}

void tMainWnd::stopTimers() {
  for (tInt* id : {&m_renderTimerId, &m_statusTimerId, &m_backupTimerId, &m_shaderTimerId}) {
    if (*id) killTimer(*id);
    *id = 0;
  }
}

void tMainWnd::_onAppStateChanged(Qt::ApplicationState state) {
  if (state == Qt::ApplicationActive) {
    startTimers();
  } else if (state == Qt::ApplicationHidden || state == Qt::ApplicationInactive) {
    stopTimers();
    m_statusLabels[1].setText("Rendering paused");
  }
}

void tMainWnd::timerEvent(QTimerEvent* event) {
  const int id = event->timerId();
  if (id == 0) return;
  if (id == m_renderTimerId) {
    Broadcast(RenderTick);
    Broadcast(ProfilerTick);
    m_frameTimer.Restart();
    // Paced ticks are one-shot; stopped during the tick (the application left), none follows.
    if (id == m_renderTimerId && m_pacedTicks) {
      const tU32 drawn = tRenderWidget::framesDrawnByAll();
      m_stillTicks = drawn == m_framesSeen ? m_stillTicks + 1 : 0;
      m_framesSeen = drawn;
      killTimer(id);
      scheduleRenderTick();
    }
  } else if (id == m_statusTimerId) {
    updateStatusBar();
  } else if (id == m_shaderTimerId) {
    if (engineHooks().reloadChangedShaders) engineHooks().reloadChangedShaders();
    Broadcast(StatsTick);
  } else if (id == m_backupTimerId) {
    Broadcast(AutoBackup);
  }
}

void tMainWnd::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (m_roomForMainViews) {
    // Once the sections have their first sizes, after the layout requests of this show.
    m_roomForMainViews = false;
    QTimer::singleShot(0, this, &tMainWnd::giveMainViewsRoom);
  }
  if (m_editorSettings.startInFullscreen) {
    showFullScreen();
    m_actFullScreen->setChecked(true);
  }
}

void tMainWnd::giveMainViewsRoom() {
  // Laid out from the views' size hints alone, the built-in layout leaves the render view a
  // strip above the operators, and the operators either a strip beside the code or all but
  // the code's least width, and the path view a graph a few dozen pixels wide beside the
  // sequencer: the first show gives the render view half the height of its column, the
  // operators two thirds of the width of their row and the path view nearly half of its
  // row, the other sections keeping their proportions.
  tUiProfileManager* profiles = tUiProfileManager::instance();
  GiveRoom(profiles->findModule("Renderview"), Qt::Vertical, 1, 2, true);
  GiveRoom(profiles->findModule("Operators"), Qt::Horizontal, 2, 3, false);
  GiveRoom(profiles->findModule("Path"), Qt::Horizontal, 9, 20, true);
}

void tMainWnd::closeEvent(QCloseEvent* event) {
  event->accept();
  const bool wasFullScreen = isFullScreen();
  m_editorSettings.startInFullscreen = wasFullScreen;
  if (wasFullScreen) {
    // The window system returns the normal size only later; saved now, the geometry would be
    // the screen's, and the next start would open a screen-sized normal window.
    const QRect normal = normalGeometry();
    showNormal();
    if (normal.isValid()) setGeometry(normal);
  }
  tUiProfileManager::instance()->leaveModuleFullscreen();
  tSaveAllSettings(tGetSettingsHolders());
  if (maybeSave()) {
    event->accept();
  } else {
    event->ignore();
    // The window stays: as it was, and the full-screen action's mark says so again.
    if (wasFullScreen) showFullScreen();
    m_actFullScreen->setChecked(isFullScreen());
  }
}

bool tMainWnd::maybeSave() {
  if (!isWindowModified()) return true;
  QMessageBox box(QMessageBox::Warning, "Warning",
                  "The document has been modified.\nDo you want to save your changes?",
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
  box.setDefaultButton(QMessageBox::Discard);
  const QMessageBox::StandardButton answer =
      g_questionFunc ? g_questionFunc(box) : QMessageBox::StandardButton(box.exec());
  if (answer == QMessageBox::Save) {
    // The save runs synchronously in its listener; a failed save or a cancelled "Save as"
    // leaves the document modified, and then the window must stay open.
    Broadcast(FileSave);
    return !isWindowModified();
  }
  return answer == QMessageBox::Discard;
}

void tMainWnd::_onAbout() {
  // Qt's about box takes the application's icon, which start-up never sets: the picture is the
  // window's own icon.
  QMessageBox box(QMessageBox::NoIcon, "About", AboutText(), QMessageBox::Ok, this);
  box.setTextFormat(Qt::RichText);
  box.setIconPixmap(windowIcon().pixmap(64, 64));
  box.exec();
}
void tMainWnd::_onFileNew() { Broadcast(FileNew); }
void tMainWnd::_onFileOpen() { Broadcast(FileOpen); }
void tMainWnd::_onFileSave() { Broadcast(FileSave); }
void tMainWnd::_onFileSaveAs() { Broadcast(FileSaveAs); }
void tMainWnd::_onFileExport() { Broadcast(FileExport); }
void tMainWnd::_onFileCapture() { Broadcast(FileCapture); }

void tMainWnd::_onFileOpenRecent() {
  QAction* act = qobject_cast<QAction*>(sender());
  if (!act) return;
  tEventManager::instance()->broadcast(tEvent(FileOpenPath, act->data().toString()));
}

void tMainWnd::_onEditorSettings() {
  tSettingsDlg dlg(&m_editorSettings, this);
  if (dlg.exec() == QDialog::Accepted) applyEditorSettings();
}

void tMainWnd::_onShadowQualityLow() {
  if (engineHooks().setShadowQuality) engineHooks().setShadowQuality(0);
}
void tMainWnd::_onShadowQualityMedium() {
  if (engineHooks().setShadowQuality) engineHooks().setShadowQuality(1);
}
void tMainWnd::_onShadowQualityHigh() {
  if (engineHooks().setShadowQuality) engineHooks().setShadowQuality(2);
}

void tMainWnd::_onToggleAppFullscreen() {
  if (isFullScreen()) {
    showNormal();
  } else {
    showFullScreen();
  }
}
