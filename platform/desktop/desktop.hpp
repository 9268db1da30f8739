#pragma once
// Desktop integration for the current user on freedesktop.org desktops: a file type (MIME type,
// file-name glob, description, icon) and the desktop entry that opens files of that type with a
// given program, made that type's default handler.
//
// Files go below the user's data home ($XDG_DATA_HOME when it is an absolute path, otherwise
// $HOME/.local/share):
//   mime/packages/<id>.xml                  the MIME type package
//   applications/<id>.desktop               the desktop entry
//   icons/hicolor/<N>x<N>/apps/<id>.png     the icon (when one is given)
// When any of them changed, update-mime-database, update-desktop-database and xdg-mime are to
// run (RegisterFileType at once, or the caller later) if they are found on PATH. Programs run
// without a shell, every path as one argument vector element; a missing tool or a failing run is
// only logged.
//
// Reads the environment (HOME, XDG_DATA_HOME, PATH); call from one thread at a time.

#include <string>
#include <vector>

namespace tDesktop {

// One line of text, without a line break; the caller decides where it goes.
typedef void (*tLogFunc)(const char* line);

struct tFileType {
  const char* mimeType = nullptr;     // "type/subtype", e.g. "application/x-tavrin-project"
  const char* extension = nullptr;    // with its leading dot, e.g. ".tprj"
  const char* description = nullptr;  // the MIME type's comment, UTF-8
  const char* id = nullptr;           // base name of the written files and the icon name
  const char* appName = nullptr;      // Name of the desktop entry, UTF-8
  const char* executable = nullptr;   // absolute path of the program that opens the files
  const char* comment = nullptr;      // Comment of the desktop entry (what the program is), UTF-8
  const char* wmClass = nullptr;      // StartupWMClass: the class of the program's windows
  const char* rootElement = nullptr;  // an XML type: its root element, which tells such files
                                      // apart from other XML even without the extension
  const void* icon = nullptr;         // PNG bytes (not owned, read during the call); null: none
  size_t iconBytes = 0;
  int iconPixels = 0;      // the PNG's width (= height), names its hicolor folder
  tLogFunc log = nullptr;  // failures and tool results; null: the debugger output
};

// Writes every file whose content differs from what is wanted (through a temporary file in the
// same folder, renamed over the old one); *changed tells whether any was written, and so
// whether the tools must run. True when all files are in place with the wanted content; false
// at the first argument that is unusable or file that cannot be written (logged; later files
// are not attempted).
bool WriteFileType(const tFileType& type, bool* changed);
// Runs the tools that tell the desktop about written files (type: as a successful
// WriteFileType took it). They take tens of milliseconds, so a program may run them later.
void UpdateDesktopDatabases(const tFileType& type);
// WriteFileType, then UpdateDesktopDatabases when something was written.
bool RegisterFileType(const tFileType& type);

// The user's data home as above, or "" when neither variable gives one.
std::string DataHome();

// One argument of an Exec key, encoded for a desktop entry file: "%" doubled as a field-code
// escape, the whole enclosed in double quotes with '"', '`', '$' and '\' escaped by a
// backslash, then the string escapes of the file format (backslash doubled; line feed, tab and
// carriage return written as \n, \t, \r).
std::string QuoteExecArgument(const std::string& argument);

// The full path of an executable named `name` in a PATH folder, or "" (names with a slash are
// taken as they are when executable).
std::string FindOnPath(const std::string& name);

// Runs argv (argv[0] a full path) without a shell, standard input, output and error on
// /dev/null, and waits at most timeoutMs for it. Returns its exit status, or -1 when it could
// not be started, was killed by a signal or ran too long (then it is killed).
int RunProgram(const std::vector<std::string>& argv, int timeoutMs);

}  // namespace tDesktop
