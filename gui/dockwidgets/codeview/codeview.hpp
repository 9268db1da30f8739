#pragma once
// The code view: the user's path functions in C++, kept beside the project as "<project>.cpp"
// and compiled on request (Compile) with the system C++ compiler into a library that the
// runtime module loads; mesh operators call the functions by name. Registered as "CodeView"
// with the display name "Code". GUI thread only.
//
// Opening a project only shows its code: nothing is compiled (and nothing of it runs) until
// the user presses Compile. A compile replaces the library: the old one is unloaded and
// deleted first, so a failed compile leaves no functions (they give zeros), never stale ones.

#include <QRegExp>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QVector>

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"
#include "ui_codeview.h"

// C++ colouring: type words, keywords, numbers and line comments, each rule applied in order
// over every match in a block (a later rule's format wins).
class CodeViewSyntaxHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  struct tHighlightRule {
    QRegExp pattern;
    QTextCharFormat format;
  };

  explicit CodeViewSyntaxHighlighter(QTextDocument* document);
  const QVector<tHighlightRule>& rules() const { return m_rules; }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  QVector<tHighlightRule> m_rules;
};

tUI_MODULE_BASE(CodeView)

    class CodeView : public CodeViewUiModule,
                     public Ui::CodeView,
                     public tEventListener {
  Q_OBJECT
 public:
  explicit CodeView(QWidget* parent);
  ~CodeView() override;
  // ProjectLoaded shows the project's code, ProjectSaved writes it, ProjectFileChanged without
  // a path (a new project) empties the editor.
  void onEvent(tEvent event) override;

  // The compile run: writes the source into the work folder, runs the compiler (at most the
  // time-outs), and loads the library only when the compiler exited with 0. Returns whether
  // a library is loaded; every step and failure is logged in the output.
  bool compile();
  // "<date-time> - message" as a new paragraph of the output, shown at once.
  void logLine(const QString& message);
  // The editor's text from projectPath + ".cpp" (emptied when the file cannot be read), not
  // compiled; the loaded library is dropped, it belonged to the code shown before.
  void loadCode(const QString& projectPath);
  // An empty editor for a new project (File > New), not modified, without a library.
  void clearCode();
  // The editor's text to projectPath + ".cpp" through a temporary file renamed over it, so a
  // failed write keeps the old file; a failure is logged and leaves the project modified.
  bool saveCode(const QString& projectPath);
  // Inserts a new exported path function at the cursor, named so that it is unique.
  void addScalarPathFunction();

  static QString codeFilePath(const QString& projectPath) { return projectPath + ".cpp"; }

  // The folder of the source and the library: the application folder + "/compiler/" unless
  // set (tests give each run its own).
  static QString workFolder();
  static void setWorkFolder(const QString& folder);
  // Time-outs in ms to start and to finish (30000 each unless set; tests shorten them).
  static void setCompilerTimeouts(int startMs, int finishMs);
  // How many compiler processes were started so far.
  static int compilerRuns();

 private slots:
  void _onTextChanged();

 private:
  bool runCompiler();
  // Shows text as the code of codePath (empty before a project is saved) and drops the
  // library; the message starts the output.
  void showCode(const QString& codePath, const QString& text, const QString& message);
  // After every load and unload: marks each operator that names a path function changed.
  void libraryReplaced();
  void setModified(bool modified);

  CodeViewSyntaxHighlighter* m_highlighter;  // owned; on the editor's document
  QString m_codePath;                        // the shown code's file; empty before a project
  bool m_settingText = false;                // loading: not an edit
  bool m_compiling = false;                  // the run processes events: no second run inside

  tUI_MODULE(CodeView)
};
