#pragma once
// Start-up of the editor: process preparation, the command line, the Qt message handler and
// the process entry that runs the main window until its event loop ends.

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What the command line asks for. Options are compared exactly; relative names are the
// caller's: resolved against the working directory the program was started in (start-up then
// changes it to the application's folder).
struct tStartupArgs {
  enum StyleKind { BuiltInStyle, FileStyle, NoStyle };
  StyleKind style = BuiltInStyle;
  QString styleFile;    // FileStyle: the "--use-style" file, absolute and clean
  QString projectPath;  // the last argument naming an existing file or folder, absolute and
                        // clean; may be empty
};

// args: Qt's argument list, the program path first; callerDir: the working directory at the
// program's start. "--use-style" takes the next argument as a style-sheet file (watched);
// "--no-style" drops the style; "--use-style" without a file name behind it is ignored;
// anything else that is not an existing path is ignored.
tStartupArgs tParseArguments(const QStringList& args, const QString& callerDir);

// The SSE control word of the calling thread: all exceptions masked, round to nearest,
// flush-to-zero on, denormals-are-zero off.
const unsigned kGuiMxcsr = 0x9F80u;
void tSetGuiFloatMode();

// Turns SIGINT and SIGTERM into quit requests (tOs::InstallQuitSignals); once the application
// object exists, tWatchSignals makes the event loop quit with code 0 when one arrives. SIGABRT
// keeps its default action. Call tInstallSignalHandlers once, first thing.
bool tInstallSignalHandlers();
void tWatchSignals();

// Feeds Qt's own messages into the log with a prefix by type ("Qt Warning: " ...).
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

// Shows core message boxes (tShowError) as Qt boxes; installed while the application exists.
int tQtMessageBox(const char* title, const char* text, unsigned flags);

// Registers the compiled-in resources (splash, fonts, style sheet, icons) of the gui library.
void tInitResources();

// The editor's process entry; returns the event loop's exit code.
int tEditorMain(int argc, char** argv);
