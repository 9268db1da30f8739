/*
 * Registers a project file type with the desktop and checks the files written, the tools started
 * and the messages logged. The fixture points HOME and the XDG variables into a temporary folder,
 * so the user's own settings stay untouched. Most tests set PATH to a missing folder or to fake
 * tools that record their arguments in a journal, and a few use the installed tools and skip when
 * those are absent. The helpers that quote an argument, find a program and run it are also tested
 * by themselves.
 */
#include "platform/desktop/desktop.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The log callback is a plain function without a context argument, so its lines go to a global.
// SetUp empties it for each fixture test, and tests that log in several rounds clear it
// themselves.
std::vector<std::string> g_log;
void Collect(const char* line) { g_log.push_back(line); }

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an error.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const std::string& path, const std::string& text, bool executable = false) {
  // The unnamed stream closes at the end of this statement. A script must be closed before it is
  // started, as Linux refuses to run a file still open for writing.
  std::ofstream(path, std::ios::binary) << text;
  if (executable) chmod(path.c_str(), 0755);
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

// Sets or unsets a variable for the life of the object.
class tEnv {
 public:
  // The old value is copied before the change, since the pointer from getenv may not survive
  // setenv. A null value removes the variable.
  tEnv(const char* name, const char* value) : m_name(name) {
    const char* old = getenv(name);
    m_had = old != nullptr;
    if (old) m_old = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Objects in one scope are undone in reverse order, so nested changes of the same variable end
  // at the outermost value.
  ~tEnv() {
    if (m_had) {
      setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
  }

 private:
  std::string m_name, m_old;
  // Tells a variable that was unset from one that was set but empty, which must be restored as
  // empty.
  bool m_had = false;
};

const unsigned char kIcon[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 1, 2, 3};

// A private home (its name has a blank and a quote, as user folders may) with the data home
// one level below; the desktop tools found on PATH are the real ones unless a test says so.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char pattern[] = "/tmp/tavrin desktop 'test' XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    // This folder is only named, not created: tests rely on its absence to show that nothing was
    // written.
    data = root + "/data home";
    config = root + "/config";
    home.reset(new tEnv("HOME", root.c_str()));
    xdgData.reset(new tEnv("XDG_DATA_HOME", data.c_str()));
    xdgConfig.reset(new tEnv("XDG_CONFIG_HOME", config.c_str()));
    g_log.clear();
  }
  void TearDown() override {
    xdgConfig.reset();
    xdgData.reset();
    home.reset();
    // With an error code remove_all does not throw, so a failed cleanup cannot end the test run.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // A complete, valid description, so a test can break a single field and know which one caused
  // the refusal.
  tDesktop::tFileType Type(const char* executable) const {
    tDesktop::tFileType t;
    t.mimeType = "application/x-tavrin-project";
    t.extension = ".tprj";
    t.description = "Tavrin Project File";
    t.id = "PellmoorLabs.Tavrin.Project";
    t.appName = "Tavrin Bench";
    t.executable = executable;
    t.comment = "Build real-time demos out of operators";
    t.wmClass = "tavrin-bench";
    t.rootElement = "tavrin";
    t.icon = kIcon;
    t.iconBytes = sizeof kIcon;
    // The size also appears in the icon's folder, 64x64, so IconFile has to change along with it.
    t.iconPixels = 64;
    t.log = Collect;
    return t;
  }
  std::string MimeFile() const { return data + "/mime/packages/PellmoorLabs.Tavrin.Project.xml"; }
  // The file name is the id plus .desktop, and the same name is later handed to xdg-mime as the
  // handler.
  std::string EntryFile() const {
    return data + "/applications/PellmoorLabs.Tavrin.Project.desktop";
  }
  std::string IconFile() const {
    return data + "/icons/hicolor/64x64/apps/PellmoorLabs.Tavrin.Project.png";
  }

  // Fake desktop tools in a folder of their own that write their arguments, one per line, to
  // the journal; `failing` exits with status 3.
  std::string FakeTools(const std::vector<std::string>& names, const std::string& failing) {
    // Callers put this folder alone on PATH, so the scripts name /bin/sh in full and otherwise use
    // what the shell has built in. A failing tool still writes its journal lines before it exits.
    const std::string dir = root + "/fake bin";
    fs::create_directories(dir);
    for (const std::string& name : names) {
      Write(dir + "/" + name,
            "#!/bin/sh\n"
            "printf '%s\\n' '" +
                name +
                "' >> \"$TAVRIN_TOOL_JOURNAL\"\n"
                "for a in \"$@\"; do printf '> %s\\n' \"$a\" >> \"$TAVRIN_TOOL_JOURNAL\"; done\n" +
                (name == failing ? "exit 3\n" : "exit 0\n"),
            true);
    }
    // The journal is not created here: it appears when the first tool runs, and while it is
    // missing Read gives an empty string.
    journal = root + "/journal";
    journalEnv.reset(new tEnv("TAVRIN_TOOL_JOURNAL", journal.c_str()));
    return dir;
  }

  std::string root, data, config, journal;
  std::unique_ptr<tEnv> home, xdgData, xdgConfig, journalEnv;
};

TEST(DesktopQuoteTest, ExecArgumentsAreQuotedAndEscaped) {
  // Two layers of escaping apply. A backslash is doubled inside the quotes and each of the two is
  // doubled again for the string value, so one becomes four. A tab or line feed meets just the
  // second layer and becomes a two-character escape, and a percent sign is doubled because it
  // would start a field code.
  struct Case {
    const char* argument;
    const char* encoded;  // as it stands in the file
  } cases[] = {
      {"/usr/bin/tavrin-bench", R"("/usr/bin/tavrin-bench")"},
      {"/opt/My Tools/tavrin-bench", R"("/opt/My Tools/tavrin-bench")"},
      // a quote is escaped by a backslash, which the string escapes double
      {R"(/opt/it's "new"/bench)", R"("/opt/it's \\"new\\"/bench")"},
      {"/opt/$HOME/`id`/bench", R"("/opt/\\$HOME/\\`id\\`/bench")"},
      {R"(/opt/a\b)", R"("/opt/a\\\\b")"},
      {"/opt/100%/bench", R"("/opt/100%%/bench")"},
      {"/opt/a\tb\nc", R"("/opt/a\tb\nc")"},
      {"/opt/<a>|b&c;d*e?f#g(h)~i", R"("/opt/<a>|b&c;d*e?f#g(h)~i")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tDesktop::QuoteExecArgument(c.argument), c.encoded) << c.argument;
  }
}

TEST_F(DesktopTest, DataHomeFollowsTheVariables) {
  EXPECT_EQ(tDesktop::DataHome(), data);
  {
    tEnv relative("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
    EXPECT_EQ(tDesktop::DataHome(), root + "/.local/share");
  }
  {
    // Both variables stay changed until the block ends, so the checks run in steps: first the
    // fallback below HOME, then no place at all.
    tEnv none("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(tDesktop::DataHome(), root + "/.local/share");
    tEnv noHome("HOME", nullptr);
    // An empty result means there is nowhere to write, and registration then fails with a message
    // instead of using a relative path.
    EXPECT_EQ(tDesktop::DataHome(), "");
    EXPECT_FALSE(tDesktop::RegisterFileType(Type("/usr/bin/tavrin-bench")));
    EXPECT_TRUE(Contains(g_log, "neither XDG_DATA_HOME nor HOME"));
  }
}

TEST_F(DesktopTest, WritesThePackageTheEntryAndTheIcon) {
  tEnv path("PATH", "/nonexistent");  // no tools: only the files
  // The program does not exist, and registration succeeds all the same. The quotes and the dollar
  // sign in its path exercise the escaping in the Exec line.
  const std::string exe = root + "/My \"Tools\"/$bin/tavrin-bench";
  ASSERT_TRUE(tDesktop::RegisterFileType(Type(exe.c_str())));

  EXPECT_EQ(Read(MimeFile()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"application/x-tavrin-project\">\n"
            "    <comment>Tavrin Project File</comment>\n"
            "    <icon name=\"PellmoorLabs.Tavrin.Project\"/>\n"
            "    <glob pattern=\"*.tprj\"/>\n"
            "    <sub-class-of type=\"application/xml\"/>\n"
            "    <root-XML namespaceURI=\"\" localName=\"tavrin\"/>\n"
            "    <magic priority=\"60\">\n"
            "      <match type=\"string\" value=\"&lt;tavrin\" offset=\"0:256\"/>\n"
            "    </magic>\n"
            "  </mime-type>\n"
            "</mime-info>\n");
  // In the file each quote and the dollar sign are preceded by two backslashes. The %f stands
  // outside the quotes, as a field code inside a quoted argument would not be expanded reliably.
  EXPECT_EQ(Read(EntryFile()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.4\n"
            "Name=Tavrin Bench\n"
            "Comment=Build real-time demos out of operators\n"
            "Exec=\"" +
                root +
                "/My \\\\\"Tools\\\\\"/\\\\$bin/tavrin-bench\" %f\n"
                "Icon=PellmoorLabs.Tavrin.Project\n"
                "MimeType=application/x-tavrin-project;\n"
                "Terminal=false\n"
                "Categories=Development;\n"
                "StartupWMClass=tavrin-bench\n");
  // The icon contains zero bytes, so the expected string is built with an explicit length and does
  // not stop at the first one.
  EXPECT_EQ(Read(IconFile()), std::string(reinterpret_cast<const char*>(kIcon), sizeof kIcon));
  // every tool is reported missing, none is an error
  for (const char* tool : {"update-mime-database", "update-desktop-database", "xdg-mime"}) {
    EXPECT_TRUE(Contains(g_log, std::string(tool) + " is not installed")) << tool;
  }
  EXPECT_FALSE(Contains(g_log, "Could not"));
}

TEST_F(DesktopTest, RegisteringAgainChangesNothingUntilTheExecutableMoves) {
  const std::string tools =
      FakeTools({"update-mime-database", "update-desktop-database", "xdg-mime"}, "");
  tEnv path("PATH", tools.c_str());
  ASSERT_TRUE(tDesktop::RegisterFileType(Type("/opt/tavrin/tavrin-bench")));
  const std::string once = Read(journal);
  // The journal fixes the order and arguments: both databases are refreshed first, each with its
  // own folder, and then the entry is made the default for the type.
  EXPECT_EQ(once, "update-mime-database\n> " + data +
                      "/mime\n"
                      "update-desktop-database\n> " +
                      data +
                      "/applications\n"
                      "xdg-mime\n> default\n> PellmoorLabs.Tavrin.Project.desktop\n"
                      "> application/x-tavrin-project\n");

  // The inode numbers show whether a file was replaced, even when the new content would be the
  // same.
  struct stat before[3], after[3];
  const std::string files[3] = {MimeFile(), EntryFile(), IconFile()};
  for (int i = 0; i < 3; i++) ASSERT_EQ(stat(files[i].c_str(), &before[i]), 0) << files[i];
  ASSERT_TRUE(tDesktop::RegisterFileType(Type("/opt/tavrin/tavrin-bench")));
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(stat(files[i].c_str(), &after[i]), 0);
    EXPECT_EQ(after[i].st_ino, before[i].st_ino) << files[i];  // a rewrite renames a new file
  }
  EXPECT_EQ(Read(journal), once);  // no tool ran

  const std::string entry = Read(EntryFile());
  ASSERT_TRUE(tDesktop::RegisterFileType(Type("/home/u/moved/tavrin-bench")));
  EXPECT_NE(Read(EntryFile()).find("Exec=\"/home/u/moved/tavrin-bench\" %f\n"), std::string::npos);
  // Nothing but the path may differ: it grows from 11 to 13 characters, so the entry gets two
  // bytes longer.
  EXPECT_EQ(Read(EntryFile()).size(),
            entry.size() - std::string("/opt/tavrin").size() + std::string("/home/u/moved").size());
  // One changed file is enough for all three tools to run again, although the package stayed the
  // same.
  EXPECT_EQ(Read(journal), once + once);
  struct stat mime;
  ASSERT_EQ(stat(MimeFile().c_str(), &mime), 0);
  EXPECT_EQ(mime.st_ino, before[0].st_ino);  // the package did not change
  // No temporary file may be left beside the entry after the rename.
  EXPECT_FALSE(fs::exists(EntryFile() + ".new"));
}

TEST_F(DesktopTest, FailingOrMissingToolsAreOnlyLogged) {
  const std::string tools =
      FakeTools({"update-mime-database", "update-desktop-database"}, "update-mime-database");
  tEnv path("PATH", tools.c_str());
  // The tools only refresh databases, so one that fails and one that is missing still leave the
  // registration successful.
  EXPECT_TRUE(tDesktop::RegisterFileType(Type("/opt/tavrin/tavrin-bench")));
  EXPECT_TRUE(Contains(g_log, "update-mime-database failed (exit status 3)"));
  EXPECT_TRUE(Contains(g_log, "xdg-mime is not installed"));
  EXPECT_FALSE(Contains(g_log, "update-desktop-database"));  // it ran and succeeded
  // The journal shows that the second tool was started even though the first had failed.
  EXPECT_NE(Read(journal).find("update-desktop-database\n"), std::string::npos);
}

TEST_F(DesktopTest, UnusableDescriptionsAndFoldersFail) {
  tEnv path("PATH", "/nonexistent");
  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer, so each case can carry its
    // own change.
    void (*change)(tDesktop::tFileType& t);
  } cases[] = {
      {"relative executable", [](tDesktop::tFileType& t) { t.executable = "bin/tavrin-bench"; }},
      {"extension without a dot", [](tDesktop::tFileType& t) { t.extension = "tprj"; }},
      {"MIME type without a subtype", [](tDesktop::tFileType& t) { t.mimeType = "tavrin"; }},
      {"id with a folder", [](tDesktop::tFileType& t) { t.id = "../evil"; }},
      {"no id", [](tDesktop::tFileType& t) { t.id = nullptr; }},
  };
  for (const Case& c : cases) {
    g_log.clear();
    tDesktop::tFileType t = Type("/opt/tavrin/tavrin-bench");
    c.change(t);
    EXPECT_FALSE(tDesktop::RegisterFileType(t)) << c.what;
    EXPECT_TRUE(Contains(g_log, "incomplete description")) << c.what;
    // The description is checked before any folder is made, so even the data home must not appear.
    EXPECT_FALSE(fs::exists(data)) << c.what;
  }

  // the data home lies below a plain file: the first folder fails, nothing else is tried
  Write(root + "/plain", "x");
  // A folder cannot be created below a plain file, whoever runs the test, so this fails for root
  // too, which a folder without write permission would not.
  tEnv blocked("XDG_DATA_HOME", (root + "/plain/data").c_str());
  g_log.clear();
  EXPECT_FALSE(tDesktop::RegisterFileType(Type("/opt/tavrin/tavrin-bench")));
  // PATH has no tools here, so going on after the failure would have added messages about them.
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_NE(g_log[0].find("Could not create the folder " + root + "/plain/data/mime/packages"),
            std::string::npos)
      << g_log[0];
}

TEST(DesktopRunTest, ProgramsRunWithoutAShellAndWithinTheirTime) {
  const std::string sh = tDesktop::FindOnPath("sh");
  // The runs below all need this shell, so the test stops here without it.
  ASSERT_FALSE(sh.empty());
  EXPECT_EQ(tDesktop::FindOnPath("no-such-tool-here"), "");
  // A name with a slash is taken as a path and not searched for.
  EXPECT_EQ(tDesktop::FindOnPath("/bin/sh"), "/bin/sh");
  // the argument with shell syntax arrives as it is, as one element
  EXPECT_EQ(tDesktop::RunProgram({sh, "-c", "test \"$1\" = 'a b;exit 9'", "-", "a b;exit 9"}, 5000),
            0);
  // A normal exit passes its status through, so a caller can tell a program that failed from one
  // that gave no status, which is -1.
  EXPECT_EQ(tDesktop::RunProgram({sh, "-c", "exit 7"}, 5000), 7);
  EXPECT_EQ(tDesktop::RunProgram({"/nonexistent/tool"}, 5000), -1);
  EXPECT_EQ(tDesktop::RunProgram({}, 5000), -1);
  // The shell kills itself, and an end by signal has no exit status, so it counts as -1 as well.
  EXPECT_EQ(tDesktop::RunProgram({sh, "-c", "kill -9 $$"}, 5000), -1);
  // a tool that hangs is ended
  EXPECT_EQ(tDesktop::RunProgram({sh, "-c", "sleep 30"}, 200), -1);
}

// With the real tools (Debian's shared-mime-info, desktop-file-utils, xdg-utils): the type is
// known by its glob, the entry is valid and is the type's default handler.
TEST_F(DesktopTest, RealToolsKnowTheTypeAndItsHandler) {
  for (const char* tool :
       {"update-mime-database", "update-desktop-database", "xdg-mime", "desktop-file-validate"}) {
    // The skip leaves the test before anything is registered. All four tools are needed, as each
    // check below reads what one of them made or runs it.
    if (tDesktop::FindOnPath(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string exe = root + "/it's \"odd\" $x/tavrin-bench";
  ASSERT_TRUE(tDesktop::RegisterFileType(Type(exe.c_str())));
  // The message is evaluated only when the check fails, and then the log has at least one line, so
  // reading the first is valid.
  EXPECT_TRUE(g_log.empty()) << g_log[0];
  // This file is generated by update-mime-database from the package, so the pattern appears here
  // only if the tool accepted the XML.
  EXPECT_NE(Read(data + "/mime/globs2").find("application/x-tavrin-project:*.tprj"),
            std::string::npos);
  // This cache is built by update-desktop-database from the entry's MimeType line.
  EXPECT_NE(Read(data + "/applications/mimeinfo.cache")
                .find("application/x-tavrin-project=PellmoorLabs.Tavrin.Project.desktop;"),
            std::string::npos);
  // The default handler is user configuration, so xdg-mime writes it below XDG_CONFIG_HOME and not
  // in the data home.
  EXPECT_NE(Read(config + "/mimeapps.list")
                .find("application/x-tavrin-project=PellmoorLabs.Tavrin.Project.desktop"),
            std::string::npos);
  EXPECT_EQ(
      tDesktop::RunProgram({tDesktop::FindOnPath("desktop-file-validate"), EntryFile()}, 10000), 0);
}

// A launcher that reads desktop entries (GLib's gio, when installed) undoes the quoting: the
// program with an awkward path runs and gets the file name as one argument.
TEST_F(DesktopTest, ALauncherRunsTheEntryWithTheFileAsOneArgument) {
  const std::string gio = tDesktop::FindOnPath("gio");
  if (gio.empty()) GTEST_SKIP() << "gio is not installed";
  // (no "%": GLib looks for the program before it undoes the doubled "%%")
  const std::string dir = root + "/it's \"odd\" $x \\ `y`";
  fs::create_directories(dir);
  const std::string exe = dir + "/tavrin-bench";
  journal = root + "/journal";
  tEnv journalVar("TAVRIN_TOOL_JOURNAL", journal.c_str());
  // The script writes to a temporary name and renames it at the end. The loop below waits for the
  // journal to exist, and without the rename it could read a half-written one.
  Write(exe,
        "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > "
        "\"$TAVRIN_TOOL_JOURNAL.tmp\"\n"
        "mv \"$TAVRIN_TOOL_JOURNAL.tmp\" \"$TAVRIN_TOOL_JOURNAL\"\n",
        true);
  ASSERT_TRUE(tDesktop::RegisterFileType(Type(exe.c_str())));
  // The blank, the semicolon and the dollar sign would split or change the name if a shell read it
  // on the way.
  const std::string project = root + "/my scene; $HOME.tprj";
  Write(project, "");
  ASSERT_EQ(tDesktop::RunProgram({gio, "launch", EntryFile(), project}, 10000), 0);
  // Waits up to 500 times 10 ms, thus five seconds, and leaves the failure to the comparison
  // below.
  for (int i = 0; i < 500 && !fs::exists(journal); i++) usleep(10000);  // it runs detached
  // Each argument gets its own bracketed line, so a name split at its blank would give more than
  // one.
  EXPECT_EQ(Read(journal), "[" + project + "]\n");
}

// The type is known by its content too: a project saved without its extension, and not an
// unrelated XML file.
TEST_F(DesktopTest, AProjectWithoutItsExtensionIsKnownByItsRootElement) {
  const std::string gio = tDesktop::FindOnPath("gio");
  if (gio.empty() || tDesktop::FindOnPath("update-mime-database").empty()) {
    GTEST_SKIP() << "gio or update-mime-database is not installed";
  }
  ASSERT_TRUE(tDesktop::RegisterFileType(Type((root + "/tavrin-bench").c_str())));
  const std::string project = root + "/backup", other = root + "/other";
  // The root element starts at byte 23, after a declaration of 21 characters and a line end of
  // two, which is well within the first 256 bytes the package tells the matcher to search.
  Write(project, "<?xml version=\"1.0\"?>\r\n<tavrin\r\n  version=\"5\"\r\n>\r\n</tavrin>\r\n");
  // Also XML but with another root element, so it must not be taken for a project.
  Write(other, "<?xml version=\"1.0\"?>\n<svg/>\n");
  auto quote = [](const std::string& text) {  // one shell word
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  auto contentType = [&](const std::string& file) {
    // popen hands the command to a shell, and the test folder's name has blanks and quotes, so
    // both paths must be quoted.
    const std::string command = quote(gio) + " info -a standard::content-type " + quote(file);
    std::string out;
    // If the command cannot be started the text stays empty, and the check for the project type
    // fails.
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[256];
      while (fgets(buffer, sizeof buffer, p)) out += buffer;
      pclose(p);
    }
    return out;
  };
  EXPECT_NE(contentType(project).find("standard::content-type: application/x-tavrin-project"),
            std::string::npos)
      << contentType(project);
  EXPECT_EQ(contentType(other).find("application/x-tavrin-project"), std::string::npos);
}

TEST_F(DesktopTest, WritingAndTheToolsCanBeSeparate) {
  const std::string tools =
      FakeTools({"update-mime-database", "update-desktop-database", "xdg-mime"}, "");
  tEnv path("PATH", tools.c_str());
  bool changed = false;
  ASSERT_TRUE(tDesktop::WriteFileType(Type("/opt/tavrin/tavrin-bench"), &changed));
  EXPECT_TRUE(changed);
  EXPECT_TRUE(fs::exists(MimeFile()) && fs::exists(EntryFile()) && fs::exists(IconFile()));
  EXPECT_FALSE(fs::exists(journal)) << "no tool runs while writing";
  // The second half of the registration, called by itself: it must run the same tools in the same
  // order as the combined call.
  tDesktop::UpdateDesktopDatabases(Type("/opt/tavrin/tavrin-bench"));
  const std::string once = Read(journal);
  EXPECT_EQ(once, "update-mime-database\n> " + data + "/mime\nupdate-desktop-database\n> " + data +
                      "/applications\nxdg-mime\n> default\n> PellmoorLabs.Tavrin.Project" +
                      ".desktop\n> application/x-tavrin-project\n");
  // The flag is still true from the first write, so the next check also shows that it is set back
  // to false when nothing changed.
  ASSERT_TRUE(tDesktop::WriteFileType(Type("/opt/tavrin/tavrin-bench"), &changed));
  EXPECT_FALSE(changed);  // the same content: nothing for the tools
  ASSERT_TRUE(tDesktop::WriteFileType(Type("/opt/moved/tavrin-bench"), &changed));
  EXPECT_TRUE(changed);
  // Neither of the two later writes started a tool, not even the one that changed the entry.
  EXPECT_EQ(Read(journal), once);
}

}  // namespace
