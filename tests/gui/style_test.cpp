#include "gui/style.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "system/log.hpp"
#include "tests/support/log_capture.hpp"

namespace {

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

class StyleTest : public ::testing::Test {
 protected:
  void TearDown() override { qApp->setStyleSheet(QString()); }
  QTemporaryDir dir;
};

TEST_F(StyleTest, LoadAppliesTheFileUpToAZeroByte) {
  const QString path = dir.filePath("a.css");
  WriteFile(path, QByteArray("QLabel { color: red; }\0QLabel { color: blue; }", 45));
  tLogCapture log;
  Style style(path, false);
  EXPECT_TRUE(style.load());
  EXPECT_EQ(qApp->styleSheet().toStdString(), "QLabel { color: red; }");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Loading CSS File: " + QFileInfo(path).absoluteFilePath().toStdString());
}

TEST_F(StyleTest, MissingFileLeavesTheSheetInForce) {
  qApp->setStyleSheet("QWidget { margin: 1px; }");
  tLogCapture log;
  Style style(dir.filePath("none.css"), false);
  EXPECT_FALSE(style.load());
  EXPECT_EQ(qApp->styleSheet().toStdString(), "QWidget { margin: 1px; }");
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[1], "ERROR: " + style.getPath().toStdString());
}

TEST_F(StyleTest, BuiltInSheetKeepsItsResourcePath) {
  Style style(":/style/tbench.css", false);
  EXPECT_EQ(style.getPath().toStdString(), ":/style/tbench.css");
  EXPECT_TRUE(style.load());
  EXPECT_TRUE(qApp->styleSheet().contains("#f5c42f"));
}

TEST_F(StyleTest, WatchedFileIsAppliedAgainWhenItChanges) {
  const QString path = dir.filePath("live.css");
  WriteFile(path, "QLabel { color: red; }");
  Style style(path, true);
  ASSERT_TRUE(style.load());
  WriteFile(path, "QLabel { color: green; }");
  QElapsedTimer clock;
  clock.start();
  while (!qApp->styleSheet().contains("green") && clock.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  EXPECT_EQ(qApp->styleSheet().toStdString(), "QLabel { color: green; }");
}

}  // namespace
