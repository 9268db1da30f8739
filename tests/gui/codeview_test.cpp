// The code view: the form, the highlighter, the compile run with the real compiler (and fake
// ones on PATH), the code file beside the project and the modified mark.
#include "gui/dockwidgets/codeview/codeview.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <string>

#include "gui/dockwidgets/opview/opview.hpp"
#include "gui/dockwidgets/uiprofilemanager.hpp"
#include "gui/mainwnd.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opbudget.hpp"
#include "opstacking/oppage.hpp"
#include "opstacking/opresults.hpp"
#include "opstacking/runtimemodule.hpp"
#include "tests/support/expect_vec3.hpp"
#include "tests/support/op_params.hpp"

namespace {

std::string Output(const CodeView& view) {
  return view.m_compilerOutput->toPlainText().toStdString();
}

// True only when the file opened and took the full length. The file is closed on return, so a
// compiler script or the view can read it right away.
bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The marker keeps an unreadable file apart from an empty one, which comes back as "". The tests
// that save empty code depend on this difference.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// At t = 0 the result is (1, 0, 0), which can't be confused with the zeros returned for a name
// that isn't found.
const char* const kCircle =
    "API void circle(float t,float*x,float*y,float*z){*x=cosf(t);*y=sinf(t);*z=0;}";

// Besides the user's function this tries names that the process itself contains. A search reaching
// beyond the user's library would find them, and calling exit would end the test run.
void ExpectNoNameResolves() {
  for (const char* name : {"circle", "exit", "printf", "cosf", "no_such_function"})
    ExpectVec3(tRuntimeModule::GetInstance()->CallPathFunction(name, 0), 0, 0, 0);
}

// The work folder, the timeouts, PATH and the loaded library belong to the process, not to the
// view. TearDown puts them back, so one test can't affect the next.
class CodeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_path = qgetenv("PATH");
    // Set before a view exists, so runtime.cpp and runtime.so land in the temporary folder.
    CodeView::setWorkFolder(m_dir.filePath("compiler"));
    view.reset(new CodeView(nullptr));
  }
  void TearDown() override {
    view.reset();
    tRuntimeModule::GetInstance()->Unload();
    CodeView::setWorkFolder(QString());
    CodeView::setCompilerTimeouts(30000, 30000);
    qputenv("PATH", m_path);
  }
  QString Dir(const QString& name) { return m_dir.filePath(name); }
  // A fake compiler named g++ first on PATH, running script.
  void FakeCompiler(const QByteArray& script) {
    // mkpath also succeeds when the folder exists, so a test can replace its fake compiler with a
    // second call.
    QDir(m_dir.path()).mkpath("bin");
    const QString exe = Dir("bin/g++");
    ASSERT_TRUE(WriteFile(exe, "#!/bin/sh\n" + script));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Prepended, not replaced: the fake is found before the real g++, while its script can still
    // reach programs such as sleep.
    qputenv("PATH", Dir("bin").toLocal8Bit() + ":" + m_path);
  }
  // Looks at the file on disk, which is separate from whether a library is loaded at the moment.
  bool LibraryExists() { return QFile::exists(Dir("compiler/runtime.so")); }

  QTemporaryDir m_dir;
  QByteArray m_path;
  std::unique_ptr<CodeView> view;
};

TEST_F(CodeViewTest, FormAsBuilt) {
  EXPECT_EQ(view->objectName().toStdString(), "CodeView");
  EXPECT_EQ(CodeView::displayName().toStdString(), "Code");
  EXPECT_EQ(view->m_compileButton->text().toStdString(), "Compile");
  EXPECT_FALSE(view->m_compileButton->icon().isNull());
  EXPECT_EQ(view->m_compileButton->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  EXPECT_EQ(view->m_addScalarPathFunction->text().toStdString(), "Add Scalar Path Function");
  EXPECT_FALSE(view->m_addScalarPathFunction->icon().isNull());
  EXPECT_EQ(view->splitter->orientation(), Qt::Vertical);
  EXPECT_EQ(view->splitter->widget(0), view->m_codeEditor);
  EXPECT_EQ(view->splitter->widget(1), view->m_compilerOutput);
  EXPECT_TRUE(view->m_compilerOutput->isReadOnly());
  EXPECT_FALSE(view->m_codeEditor->isReadOnly());
  EXPECT_EQ(view->m_codeEditor->tabStopDistance(), 20.0);
  for (QTextEdit* edit : {view->m_codeEditor, view->m_compilerOutput}) {
    // family() returns the name that was asked for, even where Consolas isn't installed. QFontInfo
    // below describes the font really used, so a substitute has to be fixed pitch too.
    EXPECT_EQ(edit->font().family().toStdString(), "Consolas");
    EXPECT_EQ(edit->font().pointSize(), 12);
    EXPECT_TRUE(QFontInfo(edit->font()).fixedPitch())
        << QFontInfo(edit->font()).family().toStdString();
  }
  // A lower bound, because other objects may listen to the same events.
  EXPECT_GE(tEventManager::instance()->getListenerCount(ProjectLoaded), 1u);
  EXPECT_GE(tEventManager::instance()->getListenerCount(ProjectSaved), 1u);
}

// The format the highlighter gave the character at pos of the editor's only block.
QTextCharFormat FormatAt(CodeView& view, const QString& text, int pos) {
  // Sets the text anew on each call, so the result doesn't depend on earlier calls.
  view.m_codeEditor->setPlainText(text);
  const QTextBlock block = view.m_codeEditor->document()->firstBlock();
  // QSyntaxHighlighter keeps its formats in the block's layout, not in the document, so a cursor's
  // charFormat() wouldn't show them. A character without a range gets an empty format.
  for (const QTextLayout::FormatRange& r : block.layout()->formats())
    if (pos >= r.start && pos < r.start + r.length) return r.format;
  return QTextCharFormat();
}

TEST_F(CodeViewTest, HighlighterColoursWordsNumbersAndComments) {
  const QColor type(80, 120, 160), keyword(150, 200, 255), number(250, 0, 0), grey(120, 120, 120);
  const QString decl = "unsigned short x; return";
  // First and last letters of the two words: "unsigned" covers 0 to 7 and "short" 9 to 13.
  for (int pos : {0, 7, 9, 13}) {
    const QTextCharFormat f = FormatAt(*view, decl, pos);
    EXPECT_EQ(f.foreground().color(), type) << pos;
    EXPECT_EQ(f.fontWeight(), QFont::Bold) << pos;
  }
  EXPECT_FALSE(FormatAt(*view, decl, 15).hasProperty(QTextFormat::ForegroundBrush)) << "x";
  EXPECT_EQ(FormatAt(*view, decl, 18).foreground().color(), keyword);

  // The number covers 4 to 8, with its point and exponent. The digit at 13 belongs to the name x1
  // and must not be coloured as a number.
  const QString sum = "y = 1.5e3 + x1;";
  for (int pos = 4; pos < 9; pos++)
    EXPECT_EQ(FormatAt(*view, sum, pos).foreground().color(), number) << pos;
  EXPECT_NE(FormatAt(*view, sum, 13).foreground().color(), number);  // the 1 of x1
  EXPECT_NE(FormatAt(*view, "floaty", 0).foreground().color(), type);

  // The comment begins at 3. The type, number and keyword inside it have to give way to grey.
  const QString comment = "x; // int 5 return";
  for (int pos = 3; pos < comment.size(); pos++)
    EXPECT_EQ(FormatAt(*view, comment, pos).foreground().color(), grey) << pos;
}

TEST_F(CodeViewTest, CompilesAndCallsTheFunctionsOfTheUsersCodeOnly) {
  ExpectNoNameResolves();  // nothing loaded yet
  // The count runs on across tests, so only the difference says something.
  const int runs = CodeView::compilerRuns();
  view->m_codeEditor->setPlainText(kCircle);
  ASSERT_TRUE(view->compile()) << Output(*view);
  EXPECT_EQ(CodeView::compilerRuns(), runs + 1);
  const std::string out = Output(*view);
  EXPECT_NE(out.find(" - Starting compiler."), std::string::npos) << out;
  EXPECT_NE(out.find(" - Done!"), std::string::npos) << out;
  EXPECT_EQ(out.substr(4, 1), "-");  // the date first: 2026-...
  ExpectVec3(tRuntimeModule::GetInstance()->CallPathFunction("circle", 0), 1, 0, 0, 1e-6f);
  // The C library's names, unknown names: zeros, never called.
  for (const char* name : {"exit", "printf", "cosf", "no_such_function"})
    ExpectVec3(tRuntimeModule::GetInstance()->CallPathFunction(name, 0), 0, 0, 0);
  // The user's text is wrapped: API exports a function, and extern "C" keeps its name unmangled so
  // that "circle" can be looked up as written.
  const QByteArray source = ReadFile(Dir("compiler/runtime.cpp"));
  EXPECT_TRUE(
      source.startsWith("#define API __attribute__((visibility(\"default\")))\n"
                        "#include <cmath>\nextern \"C\" {\n"));
  EXPECT_TRUE(source.endsWith(QByteArray(kCircle) + "\n}\n")) << source.constData();

  // Edited and compiled again: the new code runs, not the old library's.
  QString text = view->m_codeEditor->toPlainText();
  // At t = 0 the new code gives x = 2. dlopen returns the library already open under a path, so
  // without unloading it first the result would still be 1.
  text.replace("*x=cosf(t)", "*x=2*cosf(t)");
  view->m_codeEditor->setPlainText(text);
  ASSERT_TRUE(view->compile()) << Output(*view);
  ExpectVec3(tRuntimeModule::GetInstance()->CallPathFunction("circle", 0), 2, 0, 0, 1e-6f);
}

TEST_F(CodeViewTest, AnErrorShowsTheUsersLineAndLeavesNoLibrary) {
  view->m_codeEditor->setPlainText(kCircle);
  ASSERT_TRUE(view->compile());
  ASSERT_TRUE(LibraryExists());
  // Gives the code the file name that the error message must show. Loading also replaces the
  // editor's text, so the wrong code is set after it.
  tEventManager::instance()->broadcast(tEvent(ProjectLoaded, Dir("demo.tprj")));
  view->m_codeEditor->setPlainText(
      "API void f(float t, float* x, float* y, float* z) {\n  *x = t;\n  this is wrong;\n}");
  EXPECT_FALSE(view->compile());
  const std::string out = Output(*view);
  EXPECT_NE(out.find("demo.tprj.cpp:3:"), std::string::npos) << out;
  EXPECT_EQ(out.find("Done!"), std::string::npos) << out;
  EXPECT_NE(out.find("The compiler failed with exit code 1."), std::string::npos) << out;
  EXPECT_FALSE(LibraryExists());
  ExpectNoNameResolves();
}

TEST_F(CodeViewTest, NoCompilerOnPath) {
  QDir(m_dir.path()).mkpath("empty");
  // PATH is replaced here, not extended, so the real compiler can't be found either.
  qputenv("PATH", Dir("empty").toLocal8Bit());
  view->m_codeEditor->setPlainText(kCircle);
  EXPECT_FALSE(view->compile());
  const std::string out = Output(*view);
  EXPECT_NE(out.find(" - Failed to start compiler!"), std::string::npos) << out;
  EXPECT_EQ(out.find("Done!"), std::string::npos) << out;
  ExpectNoNameResolves();
}

TEST_F(CodeViewTest, ACompilerPastItsTimeOutIsKilled) {
  // $$ is the shell's process id, and exec lets sleep take over that same process. Without exec,
  // sleep would be a child with an id of its own and the recorded one would prove less.
  FakeCompiler("echo $$ > \"" + Dir("pid").toLocal8Bit() + "\"\nexec sleep 30\n");
  // The second limit is the one for the run, in milliseconds: 2000 is reported as "2 s" and ends
  // long before the 30 s sleep.
  CodeView::setCompilerTimeouts(30000, 2000);
  EXPECT_FALSE(view->compile());
  const std::string out = Output(*view);
  EXPECT_NE(out.find("did not finish within 2 s and was stopped"), std::string::npos) << out;
  EXPECT_EQ(out.find("Done!"), std::string::npos) << out;
  const pid_t pid = ReadFile(Dir("pid")).trimmed().toInt();
  // An unreadable pid file converts to 0, and kill(0, ...) would address the test's own process
  // group.
  ASSERT_GT(pid, 0);
  // Signal 0 sends nothing and just asks whether the process exists. ESRCH also shows that it was
  // reaped, since a zombie would still be found.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(CodeViewTest, OnlyAFreshLibraryAfterExitCodeZeroIsLoaded) {
  view->m_codeEditor->setPlainText(kCircle);
  ASSERT_TRUE(view->compile());
  // A compiler that fails after printing: its output is logged, nothing loaded.
  FakeCompiler("echo 'to stdout'\necho 'to stderr' >&2\nexit 3\n");
  EXPECT_FALSE(view->compile());
  std::string out = Output(*view);
  EXPECT_NE(out.find(" - to stdout"), std::string::npos) << out;
  EXPECT_NE(out.find(" - to stderr"), std::string::npos) << out;
  EXPECT_NE(out.find("exit code 3"), std::string::npos) << out;
  ExpectNoNameResolves();
  // One that exits 0 but writes nothing: the old library was deleted, so nothing stale loads.
  qputenv("PATH", m_path);
  // The real compiler first produces a library again, so there is an old one that the next run
  // could wrongly load.
  ASSERT_TRUE(view->compile());
  FakeCompiler("exit 0\n");
  EXPECT_FALSE(view->compile());
  out = Output(*view);
  // Exit code 0 counts as a finished compile, so "Done!" appears although loading then fails and
  // compile() returns false.
  EXPECT_NE(out.find(" - Done!"), std::string::npos) << out;
  EXPECT_NE(out.find(" - Could not load library: "), std::string::npos) << out;
  EXPECT_NE(out.find("runtime.so"), std::string::npos) << out;  // dlerror's text names it
  ExpectNoNameResolves();
}

TEST_F(CodeViewTest, OpeningAProjectShowsItsCodeWithoutCompiling) {
  view->m_codeEditor->setPlainText(kCircle);
  ASSERT_TRUE(view->compile());
  // The initialiser would run when a library built from this code is loaded and end the test
  // process with code 7. Reaching the checks below shows that opening a project runs nothing of
  // it.
  ASSERT_TRUE(WriteFile(Dir("demo.tprj.cpp"), "static int ran = (exit(7), 0);\n"));
  const int runs = CodeView::compilerRuns();
  tEventManager::instance()->broadcast(tEvent(ProjectLoaded, Dir("demo.tprj")));
  EXPECT_EQ(CodeView::compilerRuns(), runs);
  EXPECT_EQ(view->m_codeEditor->toPlainText().toStdString(), "static int ran = (exit(7), 0);\n");
  EXPECT_NE(Output(*view).find("not compiled"), std::string::npos) << Output(*view);
  EXPECT_FALSE(view->isWindowModified());
  ExpectNoNameResolves();  // the library of the code shown before is gone

  // This project has no code file beside it: the editor must become empty instead of keeping the
  // previous project's code.
  tEventManager::instance()->broadcast(tEvent(ProjectLoaded, Dir("other.tprj")));
  EXPECT_EQ(CodeView::compilerRuns(), runs);
  EXPECT_TRUE(view->m_codeEditor->toPlainText().isEmpty());
}

TEST_F(CodeViewTest, TypingMarksModifiedAndSavingWritesTheCodeFile) {
  tEventManager::instance()->broadcast(tEvent(ProjectLoaded, Dir("demo.tprj")));
  EXPECT_FALSE(view->isWindowModified());
  view->m_codeEditor->textCursor().insertText("// x");
  EXPECT_TRUE(view->isWindowModified());
  tEventManager::instance()->broadcast(tEvent(ProjectSaved, Dir("demo.tprj")));
  EXPECT_EQ(ReadFile(Dir("demo.tprj.cpp")), QByteArray("// x"));
  EXPECT_FALSE(view->isWindowModified());
  // An empty text is written too.
  view->m_codeEditor->clear();
  EXPECT_TRUE(view->isWindowModified());
  EXPECT_TRUE(view->saveCode(Dir("demo.tprj")));
  EXPECT_EQ(ReadFile(Dir("demo.tprj.cpp")), QByteArray(""));

  // A write that fails (the file-size limit holds for every user): the old file stays.
  ASSERT_TRUE(view->saveCode(Dir("demo.tprj")));
  // Written past the view, so the file differs from the editor and a failed save can be seen to
  // leave it alone.
  ASSERT_TRUE(WriteFile(Dir("demo.tprj.cpp"), "old text"));
  view->m_codeEditor->setPlainText(QString(4096, 'y'));
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // 4096 characters don't fit into 64 bytes. Only the soft limit is lowered, so it can be raised
  // again without privileges.
  small.rlim_cur = 64;
  // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, the write
  // fails with an error that the view can report.
  signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = view->saveCode(Dir("demo.tprj"));
  // Lifted before the checks, so that the limit doesn't hit files written by the test run itself.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadFile(Dir("demo.tprj.cpp")), QByteArray("old text"));
  // The text is still unsaved, so the mark has to stay or the user could lose it unasked.
  EXPECT_TRUE(view->isWindowModified());
  EXPECT_NE(Output(*view).find("Could not write file: " + Dir("demo.tprj.cpp").toStdString()),
            std::string::npos)
      << Output(*view);
}

TEST_F(CodeViewTest, AddedPathFunctionsCompileUnderNamesOfTheirOwn) {
  view->addScalarPathFunction();
  view->addScalarPathFunction();
  const QString text = view->m_codeEditor->toPlainText();
  EXPECT_TRUE(text.contains("API void path1(float t, float* x, float* y, float* z)"));
  EXPECT_TRUE(text.contains("API void path2("));
  // Two functions of the same name would be a redefinition, so this also shows that the second
  // call chose a free name.
  ASSERT_TRUE(view->compile()) << Output(*view);
  // The added function passes t on as x and leaves y and z at 0, so 0.5 gives (0.5, 0, 0).
  ExpectVec3(tRuntimeModule::GetInstance()->CallPathFunction("path2", 0.5f), 0.5f, 0, 0);
}

// The highest y of the mesh's positions.
float TopOf(tOp* op) {
  // The cast gives null for a missing result or one of another kind. The function then returns
  // -1e30, which no expected height matches.
  const tMeshOpResult* mesh = dynamic_cast<const tMeshOpResult*>(op->GetResult());
  float top = -1e30f;
  if (mesh) {
    for (const auto& p : mesh->positions) top = std::max(top, p.position.y);
  }
  return top;
}

TEST_F(CodeViewTest, CompileAndUnloadReachTheOperatorsThatCallPathFunctions) {
  tDemoDoc::Create();
  tOpPage* page = g_demoDoc->AddPage(0);
  // Operators are 3 wide, so columns 0 and 4 form two separate stacks, each a Cube with a Multiply
  // below it. Only the first Multiply gets a function name.
  auto add = [page](const char* cls, const char* name, int x, int y) {
    tOp* op = page->AddOp(cls, name, tPoint(x, y), tPoint(3, 1));
    EXPECT_NE(op, nullptr) << name;
    return op;
  };
  add("Mesh", "Cube", 0, 0);
  tOp* called = add("Mesh", "Multiply", 0, 1);
  add("Mesh", "Cube", 4, 0);
  tOp* unnamed = add("Mesh", "Multiply", 4, 1);
  ASSERT_TRUE(called && unnamed);
  for (tOp* op : {called, unnamed}) {
    tSetOpInts(op, "Mode", {3});  // Func
    tSetOpInts(op, "Count", {4});
  }
  called->SetString(tOpParamIndex(*called->descriptor, "Func name"), "circle");
  g_demoDoc->ConnectPages();
  // Process returns 1 when it built something and 2 when the result was still valid. The second
  // value is how the test sees that an operator was left alone.
  ASSERT_EQ(called->Process(0, nullptr, nullptr), 1);
  ASSERT_EQ(unnamed->Process(0, nullptr, nullptr), 1);
  const float atOrigin = TopOf(called);  // every copy at the origin
  EXPECT_FLOAT_EQ(atOrigin, 0.5f);

  // The user's Compile: the next frame builds the copies with the library, unasked.
  view->m_codeEditor->setPlainText(kCircle);
  view->m_compileButton->click();
  ASSERT_TRUE(tRuntimeModule::GetInstance()->IsLoaded()) << Output(*view);
  EXPECT_EQ(called->Process(0, nullptr, nullptr), 1);
  // The 4 copies take t = 0, 0.25, 0.5 and 0.75, and circle sets y = sin(t), which rises over that
  // range. The last copy is highest, at 0.5 + sin(0.75), about 1.18.
  EXPECT_NEAR(TopOf(called), 0.5f + std::sin(0.75f), 1e-5f);
  EXPECT_EQ(unnamed->Process(0, nullptr, nullptr), 2);  // calls nothing: nothing to do

  // A failed compile leaves no library: back at the origin.
  view->m_codeEditor->setPlainText("not C++");
  view->m_compileButton->click();
  ASSERT_FALSE(tRuntimeModule::GetInstance()->IsLoaded());
  EXPECT_EQ(called->Process(0, nullptr, nullptr), 1);
  EXPECT_FLOAT_EQ(TopOf(called), atOrigin);

  // Compiled again, then another project's code shown: its load drops the library.
  view->m_codeEditor->setPlainText(kCircle);
  view->m_compileButton->click();
  // Rebuilds the copies with the library first. Otherwise the rebuild after the load could be due
  // to the compile instead.
  ASSERT_EQ(called->Process(0, nullptr, nullptr), 1);
  tEventManager::instance()->broadcast(tEvent(ProjectLoaded, Dir("other.tprj")));
  EXPECT_EQ(called->Process(0, nullptr, nullptr), 1);
  EXPECT_FLOAT_EQ(TopOf(called), atOrigin);
  tDemoDoc::Destroy();
  tOpBudget::FreeAll();
}

// Inside the main window: code edits count as unsaved project changes.
TEST(CodeViewInWindow, CodeEditsAreAskedAboutBeforeAnotherProjectReplacesThem) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  tMainWnd wnd{QString()};
  CodeView* code = qobject_cast<CodeView*>(tUiProfileManager::instance()->findModule("Code"));
  OpView* ops = qobject_cast<OpView*>(tUiProfileManager::instance()->findModule("Operators"));
  ASSERT_NE(code, nullptr);
  ASSERT_NE(ops, nullptr);
  const QString project = dir.filePath("demo.tprj");
  code->m_codeEditor->setPlainText("// saved");
  // Saving the project also writes the editor's text to demo.tprj.cpp, and clears the window's
  // mark.
  ASSERT_TRUE(ops->saveProject(project, false));
  EXPECT_EQ(ReadFile(project + ".cpp"), QByteArray("// saved"));
  EXPECT_FALSE(wnd.isWindowModified());

  code->m_codeEditor->textCursor().insertText("// typed ");
  EXPECT_TRUE(wnd.isWindowModified());
  // The edit marks the window while the operator view stays unmodified, so asking that view alone
  // would miss unsaved code.
  EXPECT_FALSE(ops->isModified());
  // The question is answered with Cancel: the project stays, and so does the typed text.
  ops->openProjectPath(project);
  // setPlainText leaves the cursor at the start, so the typed text comes first. Had the project
  // been loaded again, the editor would show "// saved".
  EXPECT_EQ(code->m_codeEditor->toPlainText().toStdString(), "// typed // saved");
  EXPECT_TRUE(wnd.isWindowModified());
}

// File > New shows an empty editor: a later save writes no code of the project before.
TEST(CodeViewInWindow, NewEmptiesTheCodeSoASaveWritesNoneOfTheOldProject) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  tMainWnd wnd{QString()};
  CodeView* code = qobject_cast<CodeView*>(tUiProfileManager::instance()->findModule("Code"));
  OpView* ops = qobject_cast<OpView*>(tUiProfileManager::instance()->findModule("Operators"));
  ASSERT_NE(code, nullptr);
  ASSERT_NE(ops, nullptr);
  code->m_codeEditor->setPlainText(kCircle);
  ASSERT_TRUE(ops->saveProject(dir.filePath("old.tprj"), false));
  ASSERT_TRUE(code->compile()) << Output(*code);
  // Compiling must not count as a change, or File > New would meet unsaved work here.
  ASSERT_FALSE(wnd.isWindowModified());
  tEventManager::instance()->broadcast(tEvent(FileNew));
  EXPECT_EQ(ops->getProjectFile(), QString());
  EXPECT_TRUE(code->m_codeEditor->toPlainText().isEmpty());
  EXPECT_FALSE(code->isWindowModified());
  EXPECT_FALSE(wnd.isWindowModified());
  ExpectNoNameResolves();  // the old project's library went with its code
  ASSERT_TRUE(ops->saveProject(dir.filePath("new.tprj"), false));
  // The file exists and is empty: ReadFile would return its marker if none had been written. The
  // old project's file must keep its code.
  EXPECT_EQ(ReadFile(dir.filePath("new.tprj.cpp")), QByteArray(""));
  EXPECT_EQ(ReadFile(dir.filePath("old.tprj.cpp")), QByteArray(kCircle));
  // This test has no fixture to clean up after it, so the module shared by the process is unloaded
  // here.
  tRuntimeModule::GetInstance()->Unload();
}

}  // namespace
