#pragma once
// Shared by the GUI test entries: a private HOME and XDG folders inside `home`, set before the
// application object exists, so settings never touch the user's own; and the application
// identity that start-up sets.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

inline bool tUsePrivateHome(const QTemporaryDir& home) {
  if (!home.isValid()) return false;
  const QByteArray root = home.path().toLocal8Bit();
  qputenv("HOME", root);
  qputenv("XDG_CONFIG_HOME", root + "/config");
  qputenv("XDG_DATA_HOME", root + "/data");
  qputenv("XDG_CACHE_HOME", root + "/cache");
  qputenv("XDG_RUNTIME_DIR", root + "/runtime");
  QDir(home.path()).mkpath("runtime");
  chmod((root + "/runtime").constData(), 0700);
  return true;
}

inline void tSetTestApplicationIdentity() {
  QCoreApplication::setApplicationName("Tavrin Bench");
  QCoreApplication::setApplicationVersion("5");
  QCoreApplication::setOrganizationName("Pellmoor Labs");
}
