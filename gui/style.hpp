#pragma once
// Style: the one Qt style sheet of the whole editor, loaded from a file or a resource and,
// when watching is on, applied again whenever the file changes. GUI thread only.

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

class Style : public QObject {
  Q_OBJECT
 public:
  // Stores the absolute form of path (a resource path such as ":/style/tbench.css" stays as
  // it is); does not load. With watch, the file and its folder are watched: every change of
  // the file reloads it, and a file deleted and created again is watched and loaded again.
  Style(const QString& path, bool watch);

  // Logs "Loading CSS File: " + path, then applies the file's text (UTF-8, up to a first zero
  // byte; malformed sequences become U+FFFD) to the whole application; a file that cannot be
  // opened logs "ERROR: " + path and leaves the style sheet in force unchanged. Returns
  // whether the file was applied.
  bool load();

  const QString& getPath() const { return m_path; }
  bool isWatched() const { return m_watch; }

 private slots:
  void _cssModified();

 private:
  QFileSystemWatcher m_watcher;
  QString m_path;
  bool m_watch;
};
