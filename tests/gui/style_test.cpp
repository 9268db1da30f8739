/*
 * Checks how an application-wide style sheet is loaded from a file or a compiled-in resource,
 * applied again when a watched file changes, and drawn on real widgets. The tests write small
 * sheets into a temporary directory, call load() and read the result back from qApp, the state
 * they share; the fixture clears it after each test. Reload tests must run the event loop after a
 * write, since the change is handled there. The later tests take the built-in sheet with its
 * images and font and count pixels of grabbed widgets.
 */
#include "gui/style.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QRawFont>
#include <QRegularExpression>
#include <QSizeGrip>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <string>
#include <vector>

#include "system/log.hpp"
#include "tests/support/log_capture.hpp"

namespace {

// Returns void because ASSERT_TRUE needs it; a failure ends this function, not the calling test.
// The file is closed on return, so its whole content is on disk before the caller goes on.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// Runs the event loop until done() or 5 s have passed; returns done().
bool WaitFor(const std::function<bool()>& done) {
  // processEvents returns as soon as nothing is pending, so this loop polls done() while still
  // delivering file-change notices. Sleeping instead would hold those notices back.
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

class StyleTest : public ::testing::Test {
 protected:
  void TearDown() override { qApp->setStyleSheet(QString()); }
  QTemporaryDir dir;
};

TEST_F(StyleTest, LoadAppliesTheFileUpToAZeroByte) {
  const QString path = dir.filePath("a.css");
  // The explicit length carries the text past the zero byte into the file; without it the array
  // would end at that byte and the test would prove nothing.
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
  // The attempt is logged first and the error, with the path, second. The sheet set above must
  // survive the failed load.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[1], "ERROR: " + style.getPath().toStdString());
}

TEST_F(StyleTest, BuiltInSheetKeepsItsResourcePath) {
  Style style(":/style/tbench.css", false);
  // A resource path is kept as given, whereas a path on disk is logged in its absolute form.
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
  // The result can be ignored: after a timeout the comparison below fails and prints the sheet
  // that was in force.
  WaitFor([] { return qApp->styleSheet().contains("green"); });
  EXPECT_EQ(qApp->styleSheet().toStdString(), "QLabel { color: green; }");
}

// Editors that save by deleting the file and writing it anew, or a file restored later: the
// new file is watched and applied like the first.
TEST_F(StyleTest, WatchedFileDeletedAndCreatedAgainIsAppliedBothTimes) {
  const QString path = dir.filePath("replaced.css");
  WriteFile(path, "QLabel { color: red; }");
  Style style(path, true);
  ASSERT_TRUE(style.load());
  // Started after the first load, so the count at the end covers reloads alone.
  tLogCapture log;
  WriteFile(path, "QLabel { color: green; }");
  EXPECT_TRUE(WaitFor([] { return qApp->styleSheet().contains("green"); }));
  ASSERT_TRUE(QFile::remove(path));
  // The deleted file cannot be read: the look in force stays.
  QElapsedTimer pause;
  // The expected outcome is that nothing changes, so there is no condition to wait for; a fixed
  // 200 ms gives the notice of the deletion time to arrive.
  pause.start();
  while (pause.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(qApp->styleSheet().toStdString(), "QLabel { color: green; }");
  WriteFile(path, "QLabel { color: blue; }");
  EXPECT_TRUE(WaitFor([] { return qApp->styleSheet().contains("blue"); }));
  EXPECT_EQ(qApp->styleSheet().toStdString(), "QLabel { color: blue; }");
  // And it stays watched.
  WriteFile(path, "QLabel { color: white; }");
  EXPECT_TRUE(WaitFor([] { return qApp->styleSheet().contains("white"); }));
  const std::string loading = "Loading CSS File: " + style.getPath().toStdString();
  size_t loads = 0;
  for (const std::string& line : log.lines) loads += line == loading;
  // Green, blue and white make three reloads. At least, not exactly: one write can raise more than
  // one change notice.
  EXPECT_GE(loads, 3u);
}

TEST_F(StyleTest, TextNotInUtf8DecodesWithReplacements) {
  const QString path = dir.filePath("latin1.css");
  // Neither byte is valid here: 0xe9 opens a multi-byte sequence that the space breaks off, and
  // 0xff does not occur in UTF-8. Each becomes one U+FFFD, and the text around them survives.
  WriteFile(path, QByteArray("QLabel { color: red; } /* caf\xe9 \xff */"));
  Style style(path, false);
  ASSERT_TRUE(style.load());
  const QString sheet = qApp->styleSheet();
  EXPECT_TRUE(sheet.startsWith("QLabel { color: red; } /* caf"));
  EXPECT_EQ(sheet.count(QChar(0xFFFD)), 2);
  EXPECT_TRUE(sheet.endsWith(" */"));
}

// Every image the built-in sheet refers to is compiled in and readable (SVG through the
// image-format plugin).
TEST_F(StyleTest, EveryImageOfTheBuiltInSheetLoads) {
  QFile css(":/style/tbench.css");
  ASSERT_TRUE(css.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(css.readAll());
  // Captures the resource path between the parentheses, without quotes; an image referred to in
  // another form is not checked.
  QRegularExpressionMatchIterator it =
      QRegularExpression("url\\((:/images/[^)]+)\\)").globalMatch(text);
  int count = 0;
  while (it.hasNext()) {
    const QString file = it.next().captured(1);
    QImageReader reader(file);
    EXPECT_TRUE(reader.canRead()) << file.toStdString();
    // canRead() looks at the format only; read() decodes the whole image.
    EXPECT_FALSE(reader.read().isNull()) << file.toStdString();
    count++;
  }
  // Guards the loop above, which would pass without checking anything if the pattern matched
  // nothing.
  EXPECT_GE(count, 10);
  EXPECT_FALSE(QImage(":/icons/cogs.png").isNull());
}

TEST_F(StyleTest, LightFaceOfTheHeadersIsCompiledIn) {
  QFile font(":/fonts/ProximaNova-Light.otf");
  ASSERT_TRUE(font.open(QIODevice::ReadOnly));
  const QByteArray data = font.readAll();
  // Reads the names straight from the font data, without registering it. They come from inside the
  // font and need not match the resource path.
  QRawFont raw(data, 10);
  ASSERT_TRUE(raw.isValid());
  EXPECT_EQ(raw.familyName().toStdString(), "Open Sans");
  EXPECT_EQ(raw.styleName().toStdString(), "Light");
  const int id = QFontDatabase::addApplicationFontFromData(data);
  ASSERT_GE(id, 0);
  EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains("Open Sans"));
  // Takes the registration back, so that later tests do not find a font the process would
  // otherwise lack.
  QFontDatabase::removeApplicationFont(id);
}

// Counts the pixels of an image within `tolerance` of a colour.
int CountColour(const QImage& image, QRgb colour, int tolerance = 24) {
  int n = 0;
  for (int y = 0; y < image.height(); y++) {
    for (int x = 0; x < image.width(); x++) {
      const QRgb p = image.pixel(x, y);
      if (abs(qRed(p) - qRed(colour)) <= tolerance &&
          abs(qGreen(p) - qGreen(colour)) <= tolerance &&
          abs(qBlue(p) - qBlue(colour)) <= tolerance)
        n++;
    }
  }
  return n;
}

// As a new user sees them: an unchecked box has its frame, a checked one the amber mark, a spin
// box its two light arrows and the size grip its dots.
TEST_F(StyleTest, BuiltInSheetDrawsIndicatorsArrowsAndTheGrip) {
  Style style(":/style/tbench.css", false);
  ASSERT_TRUE(style.load());
  QCheckBox box("Check");
  box.resize(120, 24);
  // The box is not shown, so the sheet has to be applied to it explicitly before it is grabbed.
  box.ensurePolished();
  const int frameUnchecked = CountColour(box.grab().toImage(), qRgb(0x5a, 0x5a, 0x5a), 4);
  EXPECT_GT(frameUnchecked, 30) << frameUnchecked;  // the 13 x 13 frame: about 50
  box.setChecked(true);
  EXPECT_GT(CountColour(box.grab().toImage(), qRgb(0xf5, 0xc4, 0x2f)), 4);
  QSpinBox spin;
  spin.resize(80, 22);
  spin.setValue(5);
  spin.ensurePolished();
  const QImage spinImage = spin.grab().toImage();
  // Only the rightmost 16 columns, where the arrows sit, so that the light digits of the value are
  // not counted.
  EXPECT_GT(CountColour(spinImage.copy(spinImage.width() - 16, 0, 16, spinImage.height()),
                        qRgb(0xd0, 0xd0, 0xd0)),
            6);
  QWidget window;
  window.resize(60, 60);
  QSizeGrip grip(&window);
  grip.resize(grip.sizeHint());
  // Where the floating windows keep it: the image is drawn for the bottom-right corner.
  grip.move(window.width() - grip.width(), window.height() - grip.height());
  grip.ensurePolished();
  EXPECT_GT(CountColour(grip.grab().toImage(), qRgb(0x8a, 0x8a, 0x8a)), 8);
}

}  // namespace
