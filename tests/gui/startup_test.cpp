#include "gui/startup.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <xmmintrin.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <string>
#include <vector>

#include "gui/settings.hpp"
#include "platform/os/os.hpp"
#include "system/log.hpp"
#include "tests/support/log_capture.hpp"

namespace {

class ArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldDir = QDir::currentPath();
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("caller/folder");
    QDir(dir.path()).mkpath("app");
    for (const char* name : {"caller/a.css", "caller/b.css", "caller/one.tprj", "caller/two.tprj",
                             "app/only-in-app.tprj"}) {
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QDir::setCurrent(dir.filePath("app"));  // start-up's working directory
  }
  void TearDown() override { QDir::setCurrent(oldDir); }
  QTemporaryDir dir;
  QString oldDir;
};

// Relative names are the caller's: a project or style named on the command line of a shell in
// the project's folder is found there, not in the program's folder start-up changes to.
TEST_F(ArgumentsTest, StyleOptionsAndProjectPath) {
  struct Case {
    std::vector<const char*> args;
    tStartupArgs::StyleKind style;
    const char* styleFile;  // below the caller's folder, "" for none
    const char* project;
  } cases[] = {
      {{}, tStartupArgs::BuiltInStyle, "", ""},
      {{"one.tprj", "two.tprj"}, tStartupArgs::BuiltInStyle, "", "two.tprj"},
      {{"two.tprj", "missing.tprj", "one.tprj"}, tStartupArgs::BuiltInStyle, "", "one.tprj"},
      {{"--use-style", "a.css", "--no-style"}, tStartupArgs::NoStyle, "", ""},
      {{"--no-style", "--use-style", "a.css"}, tStartupArgs::FileStyle, "a.css", ""},
      {{"--use-style", "a.css", "--use-style", "b.css"}, tStartupArgs::FileStyle, "b.css", ""},
      // the file behind "--use-style" is a style sheet, whatever its name
      {{"--use-style", "one.tprj"}, tStartupArgs::FileStyle, "one.tprj", ""},
      {{"one.tprj", "--use-style"}, tStartupArgs::BuiltInStyle, "", "one.tprj"},
      {{"--No-Style", "--no-vsync"}, tStartupArgs::BuiltInStyle, "", ""},
      // the program's folder is not searched
      {{"only-in-app.tprj"}, tStartupArgs::BuiltInStyle, "", ""},
      {{"../app/only-in-app.tprj"}, tStartupArgs::BuiltInStyle, "", "../app/only-in-app.tprj"},
      {{"folder"}, tStartupArgs::BuiltInStyle, "", "folder"},
      {{"./folder/../one.tprj"}, tStartupArgs::BuiltInStyle, "", "one.tprj"},
  };
  const QDir caller(dir.filePath("caller"));
  auto absolute = [&caller](const char* name) {
    return *name ? QDir::cleanPath(caller.absoluteFilePath(name)).toStdString() : std::string();
  };
  for (const Case& c : cases) {
    QStringList args{"/opt/tavrin/tavrin-bench"};
    std::string shown;
    for (const char* a : c.args) {
      args << a;
      shown += std::string(a) + " ";
    }
    const tStartupArgs result = tParseArguments(args, caller.path());
    EXPECT_EQ(result.style, c.style) << shown;
    EXPECT_EQ(result.styleFile.toStdString(), absolute(c.styleFile)) << shown;
    EXPECT_EQ(result.projectPath.toStdString(), absolute(c.project)) << shown;
  }
  // absolute names stay as they are
  const QString project = dir.filePath("app/only-in-app.tprj");
  EXPECT_EQ(tParseArguments({"x", project}, caller.path()).projectPath, project);
}

TEST(FloatModeTest, GuiThreadFlushesDenormalsToZero) {
  const unsigned saved = _mm_getcsr();
  tSetGuiFloatMode();
  const unsigned csr = _mm_getcsr();
  volatile float tiny = 1e-30f;
  volatile float product = tiny * 1e-10f;  // a denormal without flush-to-zero
  _mm_setcsr(saved);
  EXPECT_EQ(csr & ~0x3Fu, 0x9F80u);  // the low six bits are sticky exception flags
  EXPECT_EQ(product, 0.0f);
}

TEST(QtMessageHandlerTest, PrefixesByTypeAndFeedsTheLog) {
  tLogCapture log;
  QtMessageHandler previous = qInstallMessageHandler(qtMessageHandler);
  qDebug("d %d", 1);
  qInfo("i %d", 2);
  qWarning("w %d", 3);
  qCritical("c %d", 4);
  qInstallMessageHandler(previous);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Qt Debug: d 1", "Qt Info: i 2", "Qt Warning: w 3",
                                                 "Qt Critical: c 4"}));
}

TEST(MessageBoxHookTest, ShowsATaskModalBoxOnTheGuiThread) {
  tOs::SetMessageBoxHandler(tQtMessageBox);
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool modal = false;
  QTimer::singleShot(0, [&]() {
    QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    modal = box->windowModality() == Qt::ApplicationModal;
    box->accept();
  });
  const int answer = tShowError("Couldn't create Direct3D 11 device!");
  tOs::SetMessageBoxHandler(nullptr);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(title.toStdString(), "Tavrin - Error");
  EXPECT_EQ(text.toStdString(), "Couldn't create Direct3D 11 device!");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_TRUE(modal);
}

TEST(MessageBoxHookTest, OtherThreadsWriteTheBoxOut) {
  int answer = 0;
  QThread* worker = QThread::create([&answer]() { answer = tQtMessageBox("T", "x", 0x2010); });
  worker->start();
  ASSERT_TRUE(worker->wait(10000));
  delete worker;
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), 0);
}

// Whether the process has a handler for the signal (SigCgt of /proc/<pid>/status).
bool Catches(qint64 pid, int signal) {
  QFile status(QString("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("SigCgt:")) {
      return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
  }
  return false;
}

struct tEditorRun {
  bool finished = false;
  QProcess::ExitStatus status = QProcess::CrashExit;
  int code = -1;
  bool catchesAbort = true;
  QStringList log;  // lines of standard error
};

// Starts the editor offscreen with a private HOME, waits until its signal handler is in place,
// optionally lets it run for a while, sends the signal and collects what it wrote.
// workDir: the caller's working directory; empty: this process's.
tEditorRun RunEditor(const QStringList& args, int signal, int delayMs,
                     const QString& workDir = QString()) {
  tEditorRun run;
  QTemporaryDir home;
  QProcess editor;
  if (!workDir.isEmpty()) editor.setWorkingDirectory(workDir);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  editor.setProcessEnvironment(env);
  editor.start(TAVRIN_EDITOR_EXE, args);
  if (!editor.waitForStarted(10000)) return run;
  QElapsedTimer clock;
  clock.start();
  while (!Catches(editor.processId(), signal) && clock.elapsed() < 10000) QThread::msleep(5);
  run.catchesAbort = Catches(editor.processId(), SIGABRT);
  if (delayMs) QThread::msleep(delayMs);
  kill(pid_t(editor.processId()), signal);
  run.finished = editor.waitForFinished(20000);
  if (!run.finished) editor.kill();
  editor.waitForFinished(5000);
  run.status = editor.exitStatus();
  run.code = editor.exitCode();
  run.log = QString::fromLocal8Bit(editor.readAllStandardError()).split('\n');
  return run;
}

TEST(SignalTest, TermAndIntEndTheEditorWithCodeZero) {
  // at once (the quit waits in the pipe during start-up) and from inside the running loop
  for (int delay : {0, 500}) {
    for (int signal : {SIGTERM, SIGINT}) {
      const tEditorRun run = RunEditor({}, signal, delay);
      ASSERT_TRUE(run.finished) << signal << " after " << delay;
      EXPECT_EQ(run.status, QProcess::NormalExit) << signal << " after " << delay;
      EXPECT_EQ(run.code, 0) << signal << " after " << delay;
      EXPECT_FALSE(run.catchesAbort);  // an abort is never reported as a clean exit
    }
  }
}

// A style file named relative to the folder the editor is started from is found there, although
// start-up then works in the program's folder.
TEST(StartupTest, StyleComesFromTheCommandLineRelativeToTheCaller) {
  QTemporaryDir caller;
  ASSERT_TRUE(caller.isValid());
  QFile mine(caller.filePath("mine.css"));
  ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
  mine.write("QWidget { color: #ffffff; }\n");
  mine.close();
  const QString missing = caller.filePath("no-such-style.css");
  struct Case {
    QStringList args;
    QStringList expected;  // log lines about the style, in order
  } cases[] = {
      {{}, {"Loading CSS File: :/style/tbench.css"}},
      {{"--no-style"}, {}},
      {{"--use-style"}, {"Loading CSS File: :/style/tbench.css"}},
      {{"--use-style", "mine.css"}, {"Loading CSS File: " + caller.filePath("mine.css")}},
      {{"--use-style", "no-such-style.css"}, {"Loading CSS File: " + missing, "ERROR: " + missing}},
  };
  for (const Case& c : cases) {
    const tEditorRun run = RunEditor(c.args, SIGTERM, 0, caller.path());
    ASSERT_TRUE(run.finished) << c.args.join(' ').toStdString();
    EXPECT_EQ(run.code, 0);
    QStringList styleLines;
    for (const QString& line : run.log) {
      if (line.startsWith("Loading CSS File: ") || line.startsWith("ERROR: ")) styleLines << line;
    }
    EXPECT_EQ(styleLines, c.expected) << c.args.join(' ').toStdString();
  }
}

TEST(StartupTest, RegistersTheProjectFileTypeForTheUser) {
  // the editor inherits the private data home of the tests
  const QString data = qEnvironmentVariable("XDG_DATA_HOME");
  ASSERT_FALSE(data.isEmpty());
  const QString entry = data + "/applications/PellmoorLabs.Tavrin.Project.desktop";
  const QString package = data + "/mime/packages/PellmoorLabs.Tavrin.Project.xml";
  const QString icon = data + "/icons/hicolor/64x64/apps/PellmoorLabs.Tavrin.Project.png";
  for (const QString& f : {entry, package, icon}) QFile::remove(f);

  const tEditorRun run = RunEditor({}, SIGTERM, 0);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.code, 0);

  auto read = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const QString exe = QFileInfo(TAVRIN_EDITOR_EXE).canonicalFilePath();
  const QString entryText = QString::fromUtf8(read(entry));
  EXPECT_TRUE(entryText.contains("\nExec=\"" + exe + "\" %f\n")) << entryText.toStdString();
  EXPECT_TRUE(entryText.contains("\nMimeType=application/x-tavrin-project;\n"));
  EXPECT_TRUE(entryText.contains("\nName=Tavrin Bench\n"));
  const QString packageText = QString::fromUtf8(read(package));
  EXPECT_TRUE(packageText.contains("<mime-type type=\"application/x-tavrin-project\">"));
  EXPECT_TRUE(packageText.contains("<comment>Tavrin Project File</comment>"));
  EXPECT_TRUE(packageText.contains("<glob pattern=\"*.tprj\"/>"));
  const QByteArray iconBytes = read(icon);
  EXPECT_FALSE(iconBytes.isEmpty());
  EXPECT_EQ(iconBytes, read(":/icons/tbench.png"));
}

// Fake desktop tools in a folder of their own that append their names to a journal; PATH
// points at that folder only while the object lives.
struct tFakeDesktopTools {
  tFakeDesktopTools() : oldPath(qgetenv("PATH")) {
    journal = bin.filePath("journal");
    for (const char* tool : {"update-mime-database", "update-desktop-database", "xdg-mime"}) {
      QFile f(bin.filePath(tool));
      if (!f.open(QIODevice::WriteOnly)) continue;
      f.write(QString("#!/bin/sh\necho %1 >> '%2'\n").arg(tool, journal).toUtf8());
      f.close();
      f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qputenv("PATH", bin.path().toLocal8Bit());
  }
  ~tFakeDesktopTools() { qputenv("PATH", oldPath); }
  QString Runs() const {
    QFile f(journal);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  QTemporaryDir bin;
  QString journal;
  QByteArray oldPath;
};

const char* const kAllTools = "update-mime-database\nupdate-desktop-database\nxdg-mime\n";

bool Register(const QString& executable, bool deferTools) {
  return tRegisterFileAssociation(".tprj", "Tavrin Project File", "PellmoorLabs.Tavrin.Project",
                                  executable, "application/x-tavrin-project", deferTools);
}

TEST(FileAssociationTest, DeferredToolsRunOnceWhenAsked) {
  tFakeDesktopTools tools;
  EXPECT_TRUE(Register("/opt/one/tavrin-bench", true));  // a new entry: the tools are due
  EXPECT_EQ(tools.Runs(), "");                           // but wait to be asked
  tRunFileAssociationTools();
  EXPECT_EQ(tools.Runs(), kAllTools);
  tRunFileAssociationTools();  // nothing pending any more
  EXPECT_EQ(tools.Runs(), kAllTools);
  EXPECT_TRUE(Register("/opt/one/tavrin-bench", true));  // nothing changed: nothing due
  tRunFileAssociationTools();
  EXPECT_EQ(tools.Runs(), kAllTools);
  EXPECT_TRUE(Register("/opt/two/tavrin-bench", false));  // not deferred: at once
  EXPECT_EQ(tools.Runs(), QString(kAllTools) + kAllTools);
}

TEST(StartupTest, DesktopToolsRunAfterTheWindowEvenWhenQuitAtOnce) {
  const QString entry =
      qEnvironmentVariable("XDG_DATA_HOME") + "/applications/PellmoorLabs.Tavrin.Project.desktop";
  for (int delay : {0, 500}) {
    QFile::remove(entry);  // so that the editor has something to tell the desktop
    tFakeDesktopTools tools;
    const tEditorRun run = RunEditor({}, SIGTERM, delay);
    ASSERT_TRUE(run.finished) << delay;
    EXPECT_EQ(run.code, 0) << delay;
    EXPECT_EQ(tools.Runs(), kAllTools) << delay;
  }
}

}  // namespace
