// A save killed at any moment leaves the old project file or the new one, byte for byte: a
// writer process saving a 10,000-operator project (tests/gui/save_child.cpp) over and over is
// killed with SIGKILL at points spread over a few saves, and at points where its temporary
// file already holds bytes (stopped and inspected first, then killed).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

namespace {

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The size of the temporary file the stopped process holds open in dir (a file of dir other
// than the three project files, or one already unlinked); -1 when it holds none. The size grows
// page by page while a write is under way.
qint64 TemporaryFileSize(pid_t pid, const QString& dir) {
  const QString fds = QString("/proc/%1/fd").arg(pid);
  for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
    const QString target = QFileInfo(fds + "/" + fd).symLinkTarget();
    if (!target.startsWith(dir + "/")) continue;
    const QString name = target.mid(dir.size() + 1);
    if (name == "a.tprj" || name == "b.tprj" || name == "project.tprj") continue;
    return QFileInfo(fds + "/" + fd).size();
  }
  return -1;
}

// Starts the writer on dir; its pid and the length of one save once it printed "ready".
bool StartWriter(const QString& dir, pid_t& pid, long& saveMs) {
  int out[2];
  if (pipe(out) != 0) return false;
  pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const QByteArray d = dir.toLocal8Bit();
    execl(TAVRIN_SAVE_CHILD, TAVRIN_SAVE_CHILD, d.constData(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  return std::sscanf(line.c_str(), "ready %ld", &saveMs) == 1;
}

void Stop(pid_t pid) {
  kill(pid, SIGSTOP);
  waitpid(pid, nullptr, WUNTRACED);
}

// Where a kill point is: after a pause of a given share of one save, or hunted: the writer is
// stopped and let go again until its temporary file holds bytes.
struct tKillPoint {
  double saves;  // pause in saves; ignored when hunted
  bool hunted;
};

class KilledSave : public ::testing::TestWithParam<tKillPoint> {};

TEST_P(KilledSave, LeavesTheOldFileOrTheNewOneWhole) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  QDir dir(tmp.path());
  pid_t pid = -1;
  long saveMs = 0;
  ASSERT_TRUE(StartWriter(tmp.path(), pid, saveMs)) << "the writer did not get ready";
  const QByteArray a = Read(dir.filePath("a.tprj")), b = Read(dir.filePath("b.tprj"));
  ASSERT_GT(a.size(), 1000000);  // 10,000 operators
  ASSERT_NE(a, b);
  qint64 size = -1;
  if (GetParam().hunted) {
    for (int i = 0; i < 200000 && size <= 0; i++) {
      usleep(50);
      Stop(pid);
      size = TemporaryFileSize(pid, tmp.path());
      if (size <= 0) kill(pid, SIGCONT);
    }
    EXPECT_GT(size, 0) << "no stop found the temporary file written";
  } else {
    usleep(useconds_t(GetParam().saves * double(saveMs) * 1000.0));
    Stop(pid);
    size = TemporaryFileSize(pid, tmp.path());
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself, status " << status;

  const QByteArray now = Read(dir.filePath("project.tprj"));
  EXPECT_TRUE(now == a || now == b)
      << now.size() << " bytes, neither the old nor the new file (" << a.size() << " bytes)";
  std::printf("killed %s (one save %ld ms, %lld of %d bytes)\n",
              size < 0 ? "between saves" : "inside a save", saveMs, static_cast<long long>(size),
              int(a.size()));
}

// Pauses from the start of a save to two and a half saves later, and points in the write.
INSTANTIATE_TEST_SUITE_P(Points, KilledSave,
                         ::testing::Values(tKillPoint{0.0, false}, tKillPoint{0.4, false},
                                           tKillPoint{0.8, false}, tKillPoint{1.25, false},
                                           tKillPoint{1.7, false}, tKillPoint{2.5, false},
                                           tKillPoint{0, true}, tKillPoint{0, true},
                                           tKillPoint{0, true}));

}  // namespace
