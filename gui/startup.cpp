/*
 * Takes the process from the command line to the running editor and back down. tEditorMain
 * prepares the process, creates the application, shows a splash, loads fonts and style, then
 * builds the main window and enters the event loop. Quit signals reach that loop through a
 * descriptor watched by a socket notifier, and a shared flag covers the time before the loop runs.
 * Handlers installed on the way route Qt's messages to the log and platform message boxes to Qt.
 */
#include "gui/startup.hpp"

#include "modules/moduleops.hpp"

#include <xmmintrin.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPixmap>
#include <QSharedPointer>
#include <QSocketNotifier>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>

#include "gui/mainwnd.hpp"
#include "gui/settings.hpp"
#include "gui/style.hpp"
#include "platform/os/os.hpp"
#include "system/log.hpp"

#ifndef TAVRIN_ORGANIZATION_DOMAIN
#define TAVRIN_ORGANIZATION_DOMAIN "pellmoor-labs.example"
#endif

namespace {
// Set on the GUI thread when a signal was read. Start-up runs events before the main loop
// (the splash), where a quit request would be lost, so it checks this before entering it.
bool g_quitRequested = false;
}  // namespace

// Scans from left to right, so the last style option and the last existing path win. With
// callerDir /work, "--use-style a.css demo.tprj" gives FileStyle with /work/a.css, and
// /work/demo.tprj as the project if it exists. The style file's existence is not checked here, and
// names that match nothing are dropped silently.
tStartupArgs tParseArguments(const QStringList& args, const QString& callerDir) {
  const QDir caller(callerDir);
  auto resolve = [&caller](const QString& name) {
    return QDir::cleanPath(caller.absoluteFilePath(name));
  };
  tStartupArgs result;
  for (int i = 1; i < args.size(); i++) {
    const QString& arg = args[i];
    if (arg == "--use-style") {
      if (i + 1 >= args.size()) break;  // no file name behind it: ignored
      result.style = tStartupArgs::FileStyle;
      result.styleFile = resolve(args[++i]);
    } else if (arg == "--no-style") {
      result.style = tStartupArgs::NoStyle;
      result.styleFile.clear();
    } else if (!arg.isEmpty() && QFileInfo::exists(resolve(arg))) {
      result.projectPath = resolve(arg);
    }
  }
  return result;
}

// Replaces the whole SSE control and status register, and for the calling thread only; threads
// already running keep their own mode.
void tSetGuiFloatMode() { _mm_setcsr(kGuiMxcsr); }

bool tInstallSignalHandlers() { return tOs::InstallQuitSignals(); }

void tWatchSignals() {
  const int fd = tOs::QuitSignalDescriptor();
  if (fd < 0) return;
  QSocketNotifier* notifier =
      new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [](int) {
    if (!tOs::TakeQuitSignals()) return;
    g_quitRequested = true;
    QCoreApplication::exit(0);
  });
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& text) {
  const char* prefix = "";
  switch (type) {
    case QtDebugMsg:
      prefix = "Qt Debug: ";
      break;
    case QtWarningMsg:
      prefix = "Qt Warning: ";
      break;
    case QtCriticalMsg:
      prefix = "Qt Critical: ";
      break;
    case QtFatalMsg:
      prefix = "Qt Fatal: ";
      break;
    case QtInfoMsg:
      prefix = "Qt Info: ";
      break;
  }
  tWriteLog((QString(prefix) + text).toLocal8Bit().constData());
}

int tQtMessageBox(const char* title, const char* text, unsigned flags) {
  QCoreApplication* app = QCoreApplication::instance();
  // The cast yields null both without an application and for one without widgets; the short
  // circuit then keeps app->thread() from being evaluated.
  if (!qobject_cast<QApplication*>(app) || QThread::currentThread() != app->thread()) {
    // Widgets live on the GUI thread only; elsewhere the box is written out instead.
    tOs::DebugOutput(title);
    tOs::DebugOutput(": ");
    tOs::DebugOutput(text);
    tOs::DebugOutput("\n");
    return 1;
  }
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // These four bits alone choose the icon: 0x31 & 0xF0 gives 0x30, a warning. The other bits are
  // ignored, so the box offers just OK.
  switch (flags & 0xF0u) {
    case 0x10:
      icon = QMessageBox::Critical;
      break;
    case 0x20:
      icon = QMessageBox::Question;
      break;
    case 0x30:
      icon = QMessageBox::Warning;
      break;
    case 0x40:
      icon = QMessageBox::Information;
      break;
  }
  QMessageBox box(icon, QString::fromLocal8Bit(title), QString::fromLocal8Bit(text),
                  QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  return 1;  // OK
}

// Outside any namespace, as the resource registration requires.
void tInitResources() {
  // Resources linked from a static library are not registered by themselves. This has to run
  // before the first ":/" path is opened, which is the splash image.
  Q_INIT_RESOURCE(tbench);
  Q_INIT_RESOURCE(tbench_fonts);
}

int tEditorMain(int argc, char** argv) {
  tOs::TuneHeap();
  tInitResources();
  tInstallSignalHandlers();
  tSetGuiFloatMode();
  // Qt reads this attribute while the application object is constructed, so it has to be set
  // first.
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QApplication app(argc, argv);
  // Read before the next line moves the working directory; afterwards a relative project name
  // would be looked up beside the executable.
  const QString callerDir = QDir::currentPath();  // what relative names on the command line mean
  QDir::setCurrent(QCoreApplication::applicationDirPath());
  qInstallMessageHandler(qtMessageHandler);
  tOs::SetMessageBoxHandler(tQtMessageBox);
  tWatchSignals();
  RegisterModuleOps();

  QSplashScreen splash(QPixmap(":/images/splash.png"));
  splash.show();
  // The main loop is not running yet, so the splash gets its paint events only by processing them
  // here.
  app.processEvents();

  const tStartupArgs args = tParseArguments(app.arguments(), callerDir);
  QSharedPointer<Style> style;
  if (args.style == tStartupArgs::BuiltInStyle) {
    style.reset(new Style(":/style/tbench.css", false));
  } else if (args.style == tStartupArgs::FileStyle) {
    style.reset(new Style(args.styleFile, true));
  }

  QFontDatabase::addApplicationFont(":/fonts/ProximaNova-Regular.otf");
  QFontDatabase::addApplicationFont(":/fonts/ProximaNova-Semibold.otf");
  QFontDatabase::addApplicationFont(":/fonts/ProximaNova-Light.otf");
  if (style) style->load();
  // The files go in now; the desktop tools (tens of milliseconds) wait until the window shows.
  tRegisterFileAssociation(".tprj", "Tavrin Project File", "PellmoorLabs.Tavrin.Project",
                           QCoreApplication::applicationFilePath(), "application/x-tavrin-project",
                           true);

  QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
  QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
  QCoreApplication::setApplicationName("Tavrin Bench");
  QCoreApplication::setApplicationVersion("5");
  QCoreApplication::setOrganizationName("Pellmoor Labs");
  QCoreApplication::setOrganizationDomain(TAVRIN_ORGANIZATION_DOMAIN);

  tMainWnd* mainWnd = new tMainWnd(args.projectPath);
  QApplication::setActiveWindow(mainWnd);
  splash.hide();
  mainWnd->show();
  QTimer::singleShot(0, &app, &tRunFileAssociationTools);

  const int code = g_quitRequested ? 0 : app.exec();
  tRunFileAssociationTools();  // a quit before the loop ran left them pending
  // Widgets must go while the QApplication still exists. Both handlers stay in place until
  // afterwards, so messages from the window's destructor still get through.
  delete mainWnd;
  tOs::SetMessageBoxHandler(nullptr);
  qInstallMessageHandler(nullptr);
  return code;
}
