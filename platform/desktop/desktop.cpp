/*
 * Builds a MIME package and a desktop entry as text, stores them with an optional icon below the
 * user's data home, and then has the desktop's own tools pick them up. RegisterFileType drives the
 * whole path: WriteFileType checks the description, composes the contents and replaces only files
 * that differ, and its changed flag decides whether UpdateDesktopDatabases runs. The tools are
 * looked up by FindOnPath and started by RunProgram, which waits with a deadline. A failed write
 * makes registration fail, while a missing or failing tool is only logged. The functions keep no
 * state between calls; they take what they need from the description, the environment and the
 * disk.
 */
#include "platform/desktop/desktop.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/os.hpp"

extern char** environ;

namespace tDesktop {
namespace {

const int kToolTimeoutMs = 10000;

// A callback gets the bare line, while the debugger output gets a line feed added.
void Log(const tFileType& type, const std::string& line) {
  if (type.log) {
    type.log(line.c_str());
  } else {
    tOs::DebugOutput((line + "\n").c_str());
  }
}

// The apostrophe passes through unescaped, which is enough because the attributes written with
// this text are enclosed in double quotes.
std::string EscapeXml(const char* text) {
  std::string out;
  for (const char* c = text; *c; c++) {
    switch (*c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += *c;
    }
  }
  return out;
}

// A value of a desktop entry key of type string or localestring: one line.
std::string EscapeEntryString(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// An empty file counts as a success with empty content. After a read error the result is false,
// though out may already hold the part that was read.
bool ReadFile(const std::string& path, std::string& out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  // fread returns 0 both at the end of the file and on an error, so ferror has to tell them apart.
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// Creates each missing parent in turn: "/a/b" gives mkdir "/a" at i = 2 and "/a/b" at i = 4.
// Starting at 1 steps over the leading slash.
bool MakePath(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); i++) {
    if (i < dir.size() && dir[i] != '/') continue;
    const std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also reported when a plain file has the name, so the final check makes sure that the
  // path really is a folder.
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

enum tWriteResult { Unchanged, Written, Failed };

// Leaves an identical file alone, so that repeated registration touches nothing.
tWriteResult WriteIfChanged(const tFileType& type, const std::string& dir, const std::string& name,
                            const std::string& content) {
  const std::string path = dir + "/" + name;
  std::string old;
  if (ReadFile(path, old) && old == content) return Unchanged;
  if (!MakePath(dir)) {
    Log(type, "Could not create the folder " + dir + ": " + strerror(errno));
    return Failed;
  }
  // The temporary file is in the target folder because rename replaces a file in one step only
  // within a file system. A reader sees the old content or the new, never half of it.
  const std::string temp = path + ".new";
  FILE* f = fopen(temp.c_str(), "wb");
  bool ok = f && fwrite(content.data(), 1, content.size(), f) == content.size();
  // fclose writes out the last buffered bytes and can be the first call to notice a full disk, so
  // its result counts before the rename. It stands first in the condition so that the file is
  // closed even after a failed write.
  if (f) ok = fclose(f) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    // The message is built before unlink runs, since unlink could overwrite errno.
    Log(type, "Could not write " + path + ": " + strerror(errno));
    unlink(temp.c_str());
    return Failed;
  }
  return Written;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // The test for a regular file is needed because a folder with search permission also passes
  // X_OK.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

void RunTool(const tFileType& type, std::vector<std::string> argv) {
  const std::string path = FindOnPath(argv[0]);
  if (path.empty()) {
    Log(type, argv[0] + " is not installed; skipped");
    return;
  }
  // The short name is kept for the log, since argv[0] is about to become the full path.
  const std::string name = argv[0];
  argv[0] = path;
  const int status = RunProgram(argv, kToolTimeoutMs);
  if (status != 0) Log(type, name + " failed (exit status " + std::to_string(status) + ")");
}

bool Usable(const char* text) { return text && *text; }

}  // namespace

std::string DataHome() {
  const char* xdg = getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored as if it were unset, and HOME is tried next.
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share";
  return std::string();
}

// The two layers of escaping add up: a$b becomes "a\$b" with its quotes, and then the file format
// doubles the backslash to give "a\\$b". A single backslash in the argument therefore ends up as
// four.
std::string QuoteExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return EscapeEntryString(quoted);
}

std::string FindOnPath(const std::string& name) {
  if (name.empty()) return std::string();
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  const char* path = getenv("PATH");
  if (!path) return std::string();
  const std::string dirs = path;
  size_t start = 0;
  // The last folder has no colon after it, so end becomes dirs.size() and the next start lies one
  // past it, which ends the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    // An empty entry means the current folder; only absolute folders are trusted here.
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + "/" + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

int RunProgram(const std::vector<std::string>& argv, int timeoutMs) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which stay unchanged until the child is started.
  // The list must end with a null pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The order matters: descriptor 1 must already be on /dev/null when it is duplicated onto 2.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The caller may block or ignore signals (the editor turns some into events); the child
  // starts with the defaults.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Without these flags posix_spawn ignores the mask and the default set stored above.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int started = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number directly, so any non-zero value means that no child needs
  // to be waited for.
  if (started != 0) return -1;

  // Ticks are counted as nanoseconds. The product is formed in 64 bits because 10000 ms is already
  // 10,000,000,000, more than an int holds.
  const int64_t deadline = tOs::CounterTicks() + int64_t(timeoutMs) * 1000000;
  int status = 0;
  for (;;) {
    // With WNOHANG a result of 0 means that the child is still running, so the loop goes on to the
    // deadline check.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (tOs::CounterTicks() >= deadline) {
      kill(pid, SIGKILL);
      // The killed child still has to be reaped, or it would remain as a zombie; EINTR only
      // repeats the wait.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    const struct timespec pause = {0, 2000000};  // 2 ms
    nanosleep(&pause, nullptr);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WriteFileType(const tFileType& type, bool* changed) {
  *changed = false;
  // The id becomes a file name and the extension part of a glob, so neither may contain a slash.
  // The program's path must be absolute because the desktop entry is used from an unknown working
  // folder.
  if (!Usable(type.mimeType) || !strchr(type.mimeType, '/') || !Usable(type.extension) ||
      type.extension[0] != '.' || strchr(type.extension, '/') || !Usable(type.id) ||
      strchr(type.id, '/') || !Usable(type.executable) || type.executable[0] != '/') {
    Log(type, "Could not register the file type: incomplete description");
    return false;
  }
  const std::string dataHome = DataHome();
  if (dataHome.empty()) {
    Log(type, "Could not register the file type: neither XDG_DATA_HOME nor HOME is set");
    return false;
  }
  const std::string id = type.id;
  // The pixel size is needed as well as the bytes, because it names the icon's folder: 48 gives
  // 48x48.
  const bool hasIcon = type.icon && type.iconBytes > 0 && type.iconPixels > 0;

  std::string mime;
  mime += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  mime += "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  mime += "  <mime-type type=\"" + EscapeXml(type.mimeType) + "\">\n";
  mime += "    <comment>" + EscapeXml(type.description ? type.description : "") + "</comment>\n";
  if (hasIcon) mime += "    <icon name=\"" + EscapeXml(type.id) + "\"/>\n";
  mime += "    <glob pattern=\"*" + EscapeXml(type.extension) + "\"/>\n";
  if (Usable(type.rootElement)) {
    mime += "    <sub-class-of type=\"application/xml\"/>\n";
    mime += "    <root-XML namespaceURI=\"\" localName=\"" + EscapeXml(type.rootElement) + "\"/>\n";
    // Not every reader of the database looks at XML roots; all of them read magic. The start
    // tag comes after the declaration, so it is looked for in the first 256 bytes.
    mime += "    <magic priority=\"60\">\n";
    // The "&lt;" is read back as "<", so a root element named project is recognised by the text
    // "<project".
    mime += "      <match type=\"string\" value=\"&lt;" + EscapeXml(type.rootElement) +
            "\" offset=\"0:256\"/>\n";
    mime += "    </magic>\n";
  }
  mime += "  </mime-type>\n";
  mime += "</mime-info>\n";

  std::string entry;
  entry += "[Desktop Entry]\n";
  entry += "Type=Application\n";
  entry += "Version=1.4\n";
  entry += "Name=" + EscapeEntryString(Usable(type.appName) ? type.appName : type.id) + "\n";
  if (Usable(type.comment)) entry += "Comment=" + EscapeEntryString(type.comment) + "\n";
  entry += "Exec=" + QuoteExecArgument(type.executable) + " %f\n";
  if (hasIcon) entry += "Icon=" + EscapeEntryString(id) + "\n";
  entry += "MimeType=" + EscapeEntryString(type.mimeType) + ";\n";
  entry += "Terminal=false\n";
  entry += "Categories=Development;\n";
  if (Usable(type.wmClass)) entry += "StartupWMClass=" + EscapeEntryString(type.wmClass) + "\n";

  const struct {
    std::string dir, name, content;
  } files[3] = {
      {dataHome + "/mime/packages", id + ".xml", mime},
      {dataHome + "/applications", id + ".desktop", entry},
      {dataHome + "/icons/hicolor/" + std::to_string(type.iconPixels) + "x" +
           std::to_string(type.iconPixels) + "/apps",
       id + ".png",
       hasIcon ? std::string(static_cast<const char*>(type.icon), type.iconBytes) : std::string()},
  };
  for (const auto& file : files) {
    // Without an icon the third content is empty and is skipped. The other two always hold at
    // least their fixed lines.
    if (file.content.empty()) continue;
    const tWriteResult result = WriteIfChanged(type, file.dir, file.name, file.content);
    // Files written before the failure stay in place, and *changed already accounts for them.
    if (result == Failed) return false;
    *changed = *changed || result == Written;
  }
  return true;
}

void UpdateDesktopDatabases(const tFileType& type) {
  const std::string dataHome = DataHome();
  if (dataHome.empty() || !Usable(type.id) || !Usable(type.mimeType)) return;
  // This tool takes the mime folder itself, not the packages folder below it where the XML file
  // was put.
  RunTool(type, {"update-mime-database", dataHome + "/mime"});
  RunTool(type, {"update-desktop-database", dataHome + "/applications"});
  // The default handler is named by the desktop entry's file name, so the entry must have been
  // written before this runs.
  RunTool(type, {"xdg-mime", "default", std::string(type.id) + ".desktop", type.mimeType});
}

bool RegisterFileType(const tFileType& type) {
  bool changed = false;
  if (!WriteFileType(type, &changed)) return false;
  if (changed) UpdateDesktopDatabases(type);
  // Still true when a tool was missing or failed, since the files themselves are in place.
  return true;
}

}  // namespace tDesktop
