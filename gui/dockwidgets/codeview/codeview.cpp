/*
 * Holds the editor for the user's path functions and turns its text into a loaded library. Project
 * events load, save or empty the editor, and loading or emptying also unloads the library. A
 * compile unloads the old library, wraps the text into a source file, runs g++ on it and loads the
 * result; whatever the outcome, the operators that name a path function are then marked changed.
 * The run blocks the GUI thread, yet logLine() processes events during it, so m_compiling keeps a
 * second run out. Work folder, time-outs and run count are shared by every view.
 */
#include "gui/dockwidgets/codeview/codeview.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextCursor>

#include "gui/mainwnd.hpp"
#include "gui/widgets/codefont.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/op.hpp"
#include "opstacking/oppage.hpp"
#include "opstacking/runtimemodule.hpp"
#include "platform/module/module.hpp"

tUI_MODULE_REGISTER(CodeView, "Code")

    namespace {
  QString g_workFolder;  // empty: beside the executable
  int g_startTimeout = 30000, g_finishTimeout = 30000;
  int g_compilerRuns = 0;

  // The compiler gets these bare names and resolves them against its working directory;
  // runCompiler() joins them to the same folder for its own file access.
  const char* const kSourceName = "runtime.cpp";
  const char* const kLibraryName = "runtime.so";
  // The string parameter through which an operator calls a path function by name.
  const char* const kPathFunctionParam = "Func name";

  QTextCharFormat Format(int r, int g, int b, bool bold) {
    QTextCharFormat f;
    f.setForeground(QColor(r, g, b));
    if (bold) f.setFontWeight(QFont::Bold);
    return f;
  }

  // Writes bytes to path through a temporary file renamed over it: a failure keeps the old
  // file. Unbuffered, because a buffered QSaveFile takes a short write (a full disk, the
  // file-size limit) for success.
  bool WriteWhole(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    // The chain stops at the first failure. Without commit() the temporary file is discarded
    // together with the QSaveFile, and path is never touched.
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                    file.write(bytes) == bytes.size() && file.commit();
    if (!ok && error) *error = file.errorString();
    return ok;
  }

  // A file name as a C string literal for #line.
  QString Quoted(const QString& name) {
    QString s = name;
    // Backslashes go first; the other order would double the ones added before quotes. A name a"b
    // comes out as "a\"b".
    s.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + s + '"';
  }
}  // namespace

// --- Highlighter ------------------------------------------------------------------------------

CodeViewSyntaxHighlighter::CodeViewSyntaxHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document) {
  const QTextCharFormat type = Format(80, 120, 160, true);
  for (const char* word : {"int", "char", "unsigned", "short", "void", "float", "const"})
    m_rules.append({QRegExp(QString("\\b%1\\b").arg(word)), type});
  const QTextCharFormat keyword = Format(150, 200, 255, true);
  for (const char* word : {"for", "if", "while", "class", "public", "private", "include", "return",
                           "__declspec", "dllexport", "define"})
    m_rules.append({QRegExp(QString("\\b%1\\b").arg(word)), keyword});
  // 1.5e-3 is coloured as one number; the 1 in path1 is not, since no word boundary precedes it.
  m_rules.append(
      {QRegExp("\\b[0-9][0-9]*([.][0-9]*)?([eE][+-]?[0-9]*)?\\b"), Format(250, 0, 0, false)});
  // Stays last, so that its grey overwrites the keywords and numbers already coloured behind the
  // slashes.
  m_rules.append({QRegExp("//[^\n]*"), Format(120, 120, 120, false)});
}

void CodeViewSyntaxHighlighter::highlightBlock(const QString& text) {
  for (const tHighlightRule& rule : m_rules) {
    QRegExp expression(rule.pattern);
    for (int at = expression.indexIn(text); at >= 0;) {
      const int length = expression.matchedLength();
      setFormat(at, length, rule.format);
      // An empty match would find itself again.
      at = expression.indexIn(text, at + (length > 0 ? length : 1));
    }
  }
}

// --- View -------------------------------------------------------------------------------------

CodeView::CodeView(QWidget* parent) : CodeViewUiModule(parent) {
  setObjectName(typeName());
  setupUi(this);
  for (QTextEdit* edit : {m_codeEditor, m_compilerOutput})
    edit->setFont(tCodeFont(edit->font().family(), edit->font().pointSize()));
  // Pasted text arrives without its formatting, so the highlighter alone decides the colours.
  m_codeEditor->setAcceptRichText(false);
  m_codeEditor->setTabStopDistance(20);
  m_highlighter = new CodeViewSyntaxHighlighter(m_codeEditor->document());
  connect(m_compileButton, &QToolButton::clicked, this, [this] { compile(); });
  frame->compactButtons();
  connect(m_addScalarPathFunction, &QToolButton::clicked, this, &CodeView::addScalarPathFunction);
  connect(m_codeEditor, &QTextEdit::textChanged, this, &CodeView::_onTextChanged);
  tEventManager::instance()->addListener(ProjectLoaded, this);
  tEventManager::instance()->addListener(ProjectSaved, this);
  tEventManager::instance()->addListener(ProjectFileChanged, this);
}

// The highlighter is also a child of the editor's document, which the base class destroys later.
// Deleting it here, while the document still exists, takes it off that document, so it is not
// deleted twice.
CodeView::~CodeView() { delete m_highlighter; }

void CodeView::onEvent(tEvent event) {
  switch (event.type) {
    case ProjectLoaded:
      loadCode(event.getText());
      break;
    case ProjectSaved:
      saveCode(event.getText());
      break;
    case ProjectFileChanged:
      // An empty path is a new project: the code shown belonged to the one before.
      if (event.getText().isEmpty()) clearCode();
      break;
    default:
      break;
  }
}

QString CodeView::workFolder() {
  return g_workFolder.isEmpty() ? QCoreApplication::applicationDirPath() + "/compiler/"
                                : g_workFolder;
}

void CodeView::setWorkFolder(const QString& folder) {
  // Callers append bare file names, so the slash is added when absent: /tmp/a becomes /tmp/a/. An
  // empty string stays empty and brings back the default folder.
  g_workFolder = folder.isEmpty() || folder.endsWith('/') ? folder : folder + '/';
}

void CodeView::setCompilerTimeouts(int startMs, int finishMs) {
  g_startTimeout = startMs;
  g_finishTimeout = finishMs;
}

int CodeView::compilerRuns() { return g_compilerRuns; }

void CodeView::logLine(const QString& message) {
  // A cursor of its own appends at the end without moving the selection the user may have in the
  // output.
  QTextCursor cursor(m_compilerOutput->document());
  cursor.movePosition(QTextCursor::End);
  // An empty document already has one paragraph, which the first message takes; a new block there
  // would leave a blank line on top.
  if (!m_compilerOutput->document()->isEmpty()) cursor.insertBlock();
  // Plain text: compiler messages hold "<...>" that must not be read as markup.
  cursor.insertText(QDateTime::currentDateTime().toString(Qt::ISODate) + " - " + message);
  QScrollBar* bar = m_compilerOutput->verticalScrollBar();
  bar->setValue(bar->maximum());
  // The run blocks the GUI thread: let the line show, but take no clicks meanwhile.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CodeView::setModified(bool modified) {
  setWindowModified(modified);
  // The main window's close prompt reads its own flag; Qt never hands a clear to it.
  if (modified)
    if (tMainWnd* wnd = tMainWnd::instance()) wnd->setWindowModified(true);
}

void CodeView::_onTextChanged() {
  if (!m_settingText) setModified(true);
}

void CodeView::loadCode(const QString& projectPath) {
  const QString path = codeFilePath(projectPath);
  QFile file(path);
  const bool read = file.open(QIODevice::ReadOnly);
  // A file that cannot be read still sets m_codePath, so a compile before the first save already
  // reports errors under the project's file name.
  showCode(path, read ? QString::fromUtf8(file.readAll()) : QString(),
           read ? "Code loaded from " + path + ", not compiled: Compile builds it."
                : "No code file " + path + ": the editor is empty.");
}

void CodeView::clearCode() { showCode(QString(), QString(), "New project: the editor is empty."); }

void CodeView::showCode(const QString& codePath, const QString& text, const QString& message) {
  m_codePath = codePath;
  // setPlainText() emits textChanged before it returns; without the flag, merely opening a project
  // would mark it as modified.
  m_settingText = true;
  m_codeEditor->setPlainText(text);
  m_settingText = false;
  setWindowModified(false);
  tRuntimeModule::GetInstance()->Unload();
  // Must follow Unload(): the operators marked here should execute without the old functions.
  libraryReplaced();
  m_compilerOutput->clear();
  logLine(message);
}

void CodeView::libraryReplaced() {
  if (!g_demoDoc) return;
  // Results computed with the old library (or none) are stale: every operator naming a path
  // function executes again, and so does everything built on it.
  for (tOpPage* page : g_demoDoc->pages) {
    for (tOp* op : page->ops) {
      for (tU32 i = 0; i < op->paramCount; i++) {
        const tOpParamDescriptor& p = op->GetParamDescriptor(i);
        if (p.type != tParamType::String || qstrcmp(p.name, kPathFunctionParam) != 0) continue;
        // An operator whose function name is null or empty does not depend on the library and
        // keeps its results.
        const char* name = op->GetString(i);
        if (name && name[0]) op->SetChanged(false);
      }
    }
  }
}

bool CodeView::saveCode(const QString& projectPath) {
  const QString path = codeFilePath(projectPath);
  QString error;
  if (!WriteWhole(path, m_codeEditor->toPlainText().toUtf8(), &error)) {
    logLine("Could not write file: " + path + " (" + error + ")");
    setModified(true);  // the text lives only in the editor now
    return false;
  }
  // Set only after a successful write. After a save under another name, later compiler messages
  // then refer to the new file.
  m_codePath = path;
  setWindowModified(false);
  return true;
}

void CodeView::addScalarPathFunction() {
  const QString text = m_codeEditor->toPlainText();
  // Takes the lowest free number: with path1 and path3 in the text, n ends at 2. The word
  // boundaries keep path12 from counting as path1, while a name that occurs only in a comment
  // counts as taken.
  int n = 1;
  while (text.contains(QRegExp(QString("\\bpath%1\\b").arg(n)))) n++;
  // Selected text is replaced. API is the macro runCompiler() defines ahead of the editor's text;
  // without it, -fvisibility=hidden would keep the function out of the library's exports.
  m_codeEditor->textCursor().insertText(
      QString("API void path%1(float t, float* x, float* y, float* z) {\n"
              "  *x = t;\n  *y = 0;\n  *z = 0;\n}\n")
          .arg(n));
}

bool CodeView::compile() {
  if (m_compiling) return false;
  m_compiling = true;
  m_compileButton->setEnabled(false);
  // Comes before runCompiler(), which deletes the library file and builds a new one under the same
  // name.
  tRuntimeModule::GetInstance()->Unload();
  m_compilerOutput->clear();
  logLine("Starting compiler.");
  const bool loaded = runCompiler();
  // Runs after a failure too: the old library is gone by then, and results computed with it must
  // not stay.
  libraryReplaced();
  m_compileButton->setEnabled(true);
  m_compiling = false;
  return loaded;
}

// Each step that fails logs its reason and returns false with nothing loaded. The order matters:
// the old library is deleted before the compiler starts, and the new one is loaded only after a
// normal exit with code 0.
bool CodeView::runCompiler() {
  const QString folder = workFolder();
  if (!QDir().mkpath(folder)) {
    logLine("Could not create folder: " + folder);
    return false;
  }
  // A library left from an earlier run must never be loaded for this one.
  const QString library = folder + kLibraryName;
  if (QFileInfo::exists(library) && !QFile::remove(library)) {
    logLine("Could not delete the old library: " + library);
    return false;
  }
  const QString sourcePath = folder + kSourceName;
  {
    // #line gives the compiler's messages the user's own line numbers and file.
    const QString name = m_codePath.isEmpty() ? QString("code.cpp") : m_codePath;
    const QByteArray text = ("#define API __attribute__((visibility(\"default\")))\n"
                             "#include <cmath>\n"
                             "extern \"C\" {\n"
                             "\n#line 1 " +
                             Quoted(name) + "\n" + m_codeEditor->toPlainText() + "\n}\n")
                                .toUtf8();
    if (!WriteWhole(sourcePath, text, nullptr)) {
      logLine("Could not write file: " + sourcePath);
      return false;
    }
  }

  QProcess process;
  process.setWorkingDirectory(folder);
  // Reading drains the channel, so the ready-read signals and the two calls after the run never
  // log the same bytes twice.
  auto logOutput = [this, &process](QProcess::ProcessChannel channel) {
    process.setReadChannel(channel);
    QByteArray bytes = process.readAll();
    // Output is cut at the first NUL byte. Trailing newlines go as well, so a message adds no
    // blank lines and a chunk of newlines alone logs nothing.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    while (bytes.endsWith('\n')) bytes.chop(1);
    if (!bytes.isEmpty()) logLine(QString::fromLocal8Bit(bytes));
  };
  connect(&process, &QProcess::readyReadStandardOutput, this,
          [&] { logOutput(QProcess::StandardOutput); });
  connect(&process, &QProcess::readyReadStandardError, this,
          [&] { logOutput(QProcess::StandardError); });
  // Each argument on its own: no shell ever reads them.
  process.setProgram("g++");
  // -shared and -fPIC make a loadable library. -fno-gnu-unique matters for reloading: a library
  // with GNU unique symbols stays in memory after it is closed, so the next compile could meet the
  // old code.
  process.setArguments({"-std=c++17", "-O2", "-shared", "-fPIC", "-fvisibility=hidden",
                        "-fno-gnu-unique", "-o", kLibraryName, kSourceName});
  // Counted before the start, so an attempt that fails to start counts too.
  g_compilerRuns++;
  process.start(QIODevice::ReadWrite);
  if (!process.waitForStarted(g_startTimeout)) {
    logLine("Failed to start compiler!");
    process.kill();
    // Gives a process that was merely slow to start time to die before the QProcess is destroyed.
    process.waitForFinished(1000);
    return false;
  }
  // The compiler's standard input ends here, so nothing it runs can wait for input until the
  // time-out.
  process.closeWriteChannel();
  if (!process.waitForFinished(g_finishTimeout)) {
    process.kill();
    process.waitForFinished(5000);
    // Dividing by 1000.0 keeps fractions: 30000 shows as 30 and 1500 as 1.5.
    logLine(QString("The compiler did not finish within %1 s and was stopped.")
                .arg(g_finishTimeout / 1000.0));
    return false;
  }
  // Logs what arrived after the last ready-read signal, ahead of the verdict lines below.
  logOutput(QProcess::StandardOutput);
  logOutput(QProcess::StandardError);
  // Checked before the exit code, which means something only after a normal exit.
  if (process.exitStatus() != QProcess::NormalExit) {
    logLine("The compiler crashed.");
    return false;
  }
  if (process.exitCode() != 0) {
    logLine(QString("The compiler failed with exit code %1.").arg(process.exitCode()));
    return false;
  }
  // Refers to the compiler alone; loading the library can still fail below.
  logLine("Done!");
  if (!tRuntimeModule::GetInstance()->Load(QFile::encodeName(library).constData())) {
    logLine("Could not load library: " + QString::fromLocal8Bit(tPlatformModuleError()));
    return false;
  }
  return true;
}
