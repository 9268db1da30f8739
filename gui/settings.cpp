/*
 * Passes the settings of a list of holders through one INI file and registers the project file
 * type with the desktop. Loading and saving visit the holders in list order and the UI profile
 * manager last. Registration writes its files at once; the desktop tools follow directly or, when
 * deferred, wait as process-wide state for tRunFileAssociationTools.
 */
#include "gui/settings.hpp"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QSettings>

#include "gui/dockwidgets/uiprofilemanager.hpp"
#include "platform/desktop/desktop.hpp"
#include "system/log.hpp"

QList<SettingsHolder*>& tGetSettingsHolders() {
  // Built on the first call, so holders can enter themselves without regard to the initialisation
  // order of other statics.
  static QList<SettingsHolder*> holders;
  return holders;
}

void tLoadAllSettings(const QList<SettingsHolder*>& holders) {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Pellmoor Labs", "Tavrin");
  for (SettingsHolder* h : holders) h->loadSettings(settings);
  tUiProfileManager::instance()->loadSettings(settings);
}

void tSaveAllSettings(const QList<SettingsHolder*>& holders) {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Pellmoor Labs", "Tavrin");
  for (SettingsHolder* h : holders) h->saveSettings(settings);
  tUiProfileManager::instance()->saveSettings(settings);
  settings.sync();
}

namespace {
// What a deferred registration leaves for tRunFileAssociationTools.
struct tPendingTools {
  bool pending = false;
  // The registering call's strings are gone by the time the tools run, so the two needed then are
  // kept here.
  QByteArray mimeType, id;
};
tPendingTools& PendingTools() {
  static tPendingTools tools;
  return tools;
}
}  // namespace

bool tRegisterFileAssociation(const QString& extension, const QString& description,
                              const QString& progId, const QString& executablePath,
                              const QString& mimeType, bool deferTools) {
  // The window icon stands for the program and its files, as the executable's icon would.
  QFile iconFile(":/icons/tbench.png");
  const QByteArray icon = iconFile.open(QIODevice::ReadOnly) ? iconFile.readAll() : QByteArray();
  const QSize iconSize = QImageReader(":/icons/tbench.png").size();

  // Named variables keep the constData() pointers valid through the calls that receive type.
  const QByteArray mime = mimeType.toUtf8(), ext = extension.toUtf8();
  const QByteArray desc = description.toUtf8(), id = progId.toUtf8();
  const QByteArray exe = executablePath.toLocal8Bit();
  tDesktop::tFileType type;
  type.mimeType = mime.constData();
  type.extension = ext.constData();
  type.description = desc.constData();
  type.id = id.constData();
  type.appName = "Tavrin Bench";
  type.comment = "Build real-time demos out of operators";
  // Qt names a window's class instance after the program file, so the desktop can tell the
  // editor's windows belong to this entry.
  const QByteArray wmClass = QFileInfo(executablePath).fileName().toLocal8Bit();
  type.wmClass = wmClass.constData();
  type.rootElement = "tavrin";  // the project file's root
  type.executable = exe.constData();
  // A missing, unreadable or non-square image leaves the icon fields unset and registration goes
  // on: iconPixels carries a single edge length, which could not describe 64 by 48.
  if (!icon.isEmpty() && iconSize.isValid() && iconSize.width() == iconSize.height()) {
    type.icon = icon.constData();
    type.iconBytes = size_t(icon.size());
    type.iconPixels = iconSize.width();
  }
  type.log = tWriteLog;
  bool changed = false;
  if (!tDesktop::WriteFileType(type, &changed)) return false;
  // Unchanged files neither run nor queue the tools, and a request already pending stays.
  if (changed && deferTools) {
    PendingTools().pending = true;
    PendingTools().mimeType = mime;
    PendingTools().id = id;
  } else if (changed) {
    tDesktop::UpdateDesktopDatabases(type);
  }
  return true;
}

void tRunFileAssociationTools() {
  tPendingTools& tools = PendingTools();
  if (!tools.pending) return;
  // Cleared before the tools run, so the second call at the end of tEditorMain finds nothing to
  // do.
  tools.pending = false;
  tDesktop::tFileType type;
  type.mimeType = tools.mimeType.constData();
  type.id = tools.id.constData();
  type.log = tWriteLog;
  tDesktop::UpdateDesktopDatabases(type);
}

float tDpiScale() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // 144 logical DPI gives 144 / 96.0 = 1.5; without a screen the scale stays neutral.
  return screen ? float(screen->logicalDotsPerInch() / 96.0) : 1.0f;
}
