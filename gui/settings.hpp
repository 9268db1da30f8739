#pragma once
// The settings store: one INI file per user ("Pellmoor Labs"/"Tavrin", user scope), read and
// written in one go by every entered settings holder. GUI thread only.

#include <QList>
#include <QString>

class QSettings;

// Interface of every object that keeps settings.
class SettingsHolder {
 public:
  virtual ~SettingsHolder() {}
  virtual void loadSettings(QSettings& settings) = 0;
  virtual void saveSettings(QSettings& settings) = 0;
};

// The process-wide holder list (pointers, not owned), in order of entry; holders append
// themselves and are never removed.
QList<SettingsHolder*>& tGetSettingsHolders();

// Open the settings file, let every holder of the list read (write) its part, close it.
void tLoadAllSettings(const QList<SettingsHolder*>& holders);
void tSaveAllSettings(const QList<SettingsHolder*>& holders);

// Registers the project file type for the current user with the desktop (freedesktop.org MIME
// package, desktop entry, icon; the default handler of the type becomes the given executable,
// opened with the file as its one argument). Rewritten whenever the executable moved; the
// desktop tools run only when something changed: at once, or with deferTools at the next
// tRunFileAssociationTools (start-up shows the window first). True when every file is in
// place; failures go to the log and start-up goes on. GUI thread (reads the resources and the
// environment).
bool tRegisterFileAssociation(const QString& extension, const QString& description,
                              const QString& progId, const QString& executablePath,
                              const QString& mimeType, bool deferTools = false);
// Runs the desktop tools a deferred registration left pending; nothing when none is.
void tRunFileAssociationTools();

// The primary screen's logical dots per inch over 96: 1.0 at 96 DPI, 1.25 at 120. The operator
// page scales its cells by it. GUI thread, with the application object alive.
float tDpiScale();
