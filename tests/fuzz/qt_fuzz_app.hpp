#pragma once
// The start of a fuzz target that drives Qt widgets: a private home, the offscreen platform and
// an application object that is never destroyed (torn down at exit, the offscreen platform
// leaves its screens behind). Once, from LLVMFuzzerInitialize.
#include <QApplication>
#include <QTemporaryDir>

#include "tests/support/test_home.hpp"

// False when the private home could not be made.
inline bool tStartFuzzQtApp(const char* name) {
  static QTemporaryDir home;
  if (!tUsePrivateHome(home)) return false;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static QByteArray program(name);
  static char* argv[] = {program.data(), nullptr};
  new QApplication(argc, argv);
  return true;
}
