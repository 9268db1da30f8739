#include "gui/style.hpp"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include "gui/widgets/codefont.hpp"
#include "system/log.hpp"

Style::Style(const QString& path, bool watch)
    : m_path(QFileInfo(path).absoluteFilePath()), m_watch(watch) {
  if (m_watch) {
    m_watcher.addPath(m_path);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &Style::_cssModified);
    // A deleted file leaves the watch list; its folder's watch tells when it is back (editors
    // that save by deleting and writing anew, or a file restored later).
    const QString folder = QFileInfo(m_path).absolutePath();
    if (QFileInfo(folder).isDir()) m_watcher.addPath(folder);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
      if (!m_watcher.files().contains(m_path) && QFileInfo::exists(m_path)) _cssModified();
    });
  }
}

bool Style::load() {
  tWriteLog(QString("Loading CSS File: " + m_path).toLocal8Bit().constData());
  QFile file(m_path);
  if (!file.open(QIODevice::ReadOnly)) {
    tWriteLog(QString("ERROR: " + m_path).toLocal8Bit().constData());
    return false;
  }
  QByteArray bytes = file.readAll();
  const int zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  // The sheet names the code faces: they must mean a fixed-pitch one before it applies.
  tInstallCodeFaces();
  qApp->setStyleSheet(QString::fromUtf8(bytes));
  return true;
}

void Style::_cssModified() {
  // Editors often replace the file instead of rewriting it; watch the new one as well.
  if (!m_watcher.files().contains(m_path) && QFileInfo::exists(m_path)) m_watcher.addPath(m_path);
  load();
}
