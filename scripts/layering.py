#!/usr/bin/env python3
"""Checks the include arrows between the source folders.

Reads every #include of every C/C++ file of the tree and fails on
  - an include of a folder the including folder may not use (the table below),
  - a third-party platform header (GL, EGL, X11, SDL, FFmpeg, FreeType, fontconfig, libffi,
    dlfcn, the shader compiler libraries, POSIX signal and pipe headers) outside platform/,
    tests/ and bench/,
  - a Qt header outside gui/ (and the XML writer, which may use Qt Core),
  - a quoted include that is found nowhere in the tree, and a file in a folder the table does
    not know (a new folder gets its row first).

Usage: layering.py [root]     check the tree (default: the repository of this script)
       layering.py --self-test
"""

import fnmatch
import glob
import os
import re
import subprocess
import sys
import tempfile

# ---- the table ---------------------------------------------------------------------------------
# Folder (unit) -> the units it may include besides itself. A unit is a top folder, except
# platform/<layer>, modules/<module> (everything below it, e.g. modules/city/streets/, is the
# one module) and the two operator-library folders opstacking/bitmap and opstacking/postfx.
# Dependencies point down: gui, modules, opstacking, engine, synth, utils, math, system,
# platform. Where a row allows more than the architecture table, the comment says why.
BELOW_GUI = [
    "modules", "modules/*", "opstacking", "opstacking/bitmap", "opstacking/postfx", "engine", "synth",
    "utils", "math", "system", "platform/*",
]
OPSTACKING_USES = ["engine", "math", "system", "platform/call", "platform/text"]
TABLE = {
    "gui": BELOW_GUI,
    # The modules folder's own files only gather the modules (their registration at start-up).
    "modules": ["modules/*"],
    "modules/*": ["opstacking", "opstacking/bitmap", "opstacking/postfx", "engine", "math",
                  "system", "platform/text"],
    # One library: the framework's descriptor table names the library's exec functions, and
    # the library builds on the framework. The two library folders stay apart. synth: the
    # demo operator's result holds the song player it loads (synth lies below, so the
    # direction holds). platform/module: the Multiply operators' "Func" mode calls path
    # functions of the user library the runtime module loads.
    "opstacking": ["opstacking/bitmap", "opstacking/postfx", "synth", "platform/module"]
    + OPSTACKING_USES,
    "opstacking/bitmap": ["opstacking"] + OPSTACKING_USES,
    "opstacking/postfx": ["opstacking"] + OPSTACKING_USES,
    # platform/os: the GPU wait sleeps between fence polls, and the shader hot reload reads
    # file modification times; both are OS services the core runtime does not wrap.
    "engine": ["math", "system", "utils", "platform/gpu", "platform/os"],
    "synth": ["system", "platform/audio"],
    # math: the profiler's markers carry their colour (math/color, which needs only system).
    "utils": ["math", "system", "platform/video"],
    "math": ["system"],
    "system": ["platform/os"],
    "platform/os": [],
    # The other layers may build on the OS layer beside them (processes, files, threads).
    "platform/*": ["platform/os"],
    # Build tools: anything but the editor.
    "tools": [u for u in BELOW_GUI],
    "shaders": [],
    # The compiler probes the configure step builds: standard headers only.
    "cmake": [],
    "tests": ["*"],
    "bench": ["*"],
}
# The compiled shader blobs (shaders/embedded.hpp, written by tools/shaderconv into the build
# folder) are data below the engine: whoever creates shaders through the engine may embed them.
SHADER_USERS = ["engine", "opstacking", "opstacking/bitmap", "opstacking/postfx", "modules/*",
                "gui", "tools"]
for unit in SHADER_USERS:
    TABLE[unit] = TABLE[unit] + ["shaders"]
# Headers the build writes, by the path they are included with.
GENERATED_HEADERS = ["shaders/embedded.hpp"]
# Units that may include third-party platform headers.
PLATFORM_HEADER_UNITS = ["platform/*", "tests", "bench"]
# Units that may include any Qt header, and files that may include Qt Core headers only.
QT_UNITS = ["gui", "tests", "bench"]
QT_CORE_FILES = ["system/xml.hpp", "system/xml.cpp"]
# The polygon tessellator is a library called directly (no GL context involved): the engine's
# edit mesh triangulates with it. Sources only, so no GL type reaches an engine header.
GLU_FILES = ["engine/*.cpp"]

PLATFORM_HEADERS = [
    (r"(GL|GLES\d*|KHR|glad|epoxy)/.*", "GL"),
    (r"EGL/.*", "EGL"),
    (r"(X11|xcb)/.*|Xlib\.h", "X11"),
    (r"SDL2?/.*|SDL(_\w+)?\.h", "SDL"),
    (r"lib(avformat|avcodec|avutil|avfilter|avdevice|swscale|swresample)/.*", "FFmpeg"),
    (r"ft2build\.h|freetype2?/.*|FT_\w+", "FreeType"),
    (r"fontconfig/.*", "fontconfig"),
    (r"ffi(target)?\.h", "libffi"),
    (r"dlfcn\.h", "dlfcn"),
    (r"glslang/.*|spirv_cross/.*|spirv-tools/.*|spirv/.*", "shader compiler"),
    (r"signal\.h|csignal|unistd\.h|fcntl\.h|sys/signalfd\.h|sys/eventfd\.h", "POSIX signal/pipe"),
]
SOURCE_EXTENSIONS = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inl", ".ipp")
# Generated by the build next to the sources that include them (Qt's form and moc output).
GENERATED = [r"ui_\w+\.h", r"moc_\w+\.cpp", r"\w+\.moc"]

# ---- reading the includes ----------------------------------------------------------------------
INCLUDE = re.compile(r'\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>|([A-Za-z_]\w*))')
RAW_STRING = re.compile(r'R"([^()\\ ]{0,16})\(')


def code_lines(text):
    """The lines of a source with comments and string literals blanked (line numbers kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if c == "/" and text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
            continue
        if c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or
                                                                    text[i - 1] == "_")):
            m = RAW_STRING.match(text, i)
            if m:
                end = text.find(")" + m.group(1) + '"', m.end())
                j = n if end < 0 else end + len(m.group(1)) + 2
                out.append('""' + "\n" * text.count("\n", i, j))
                i = j
                continue
        if c == '"' or c == "'":
            # Only a string on an #include line matters; keep it, skip its body elsewhere.
            line_start = text.rfind("\n", 0, i) + 1
            if INCLUDE.match(text, line_start) and c == '"':
                j = text.find('"', i + 1)
                j = n if j < 0 else j + 1
                out.append(text[i:j])
                i = j
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = min(j + 1, n)
            continue
        out.append(c)
        i += 1
    return "".join(out).split("\n")


def includes(text):
    """(line number, text as written, quoted name or None, angle name or None, macro or None)."""
    found = []
    for number, line in enumerate(code_lines(text), 1):
        m = INCLUDE.match(line)
        if m:
            found.append((number, m.group(0).strip(), m.group(1), m.group(2), m.group(3)))
    return found


# ---- folders -----------------------------------------------------------------------------------
def unit_of(path):
    """The unit of a repository-relative path, or None for a file outside every folder."""
    parts = path.split("/")
    if len(parts) < 2:
        return None
    top = parts[0]
    if top in ("platform", "modules"):
        return top + "/" + parts[1] if len(parts) >= 3 else top
    if top == "opstacking" and len(parts) >= 3 and parts[1] in ("bitmap", "postfx"):
        return "opstacking/" + parts[1]
    return top


def matches(name, patterns):
    return any(fnmatch.fnmatchcase(name, p) for p in patterns)


def rule_of(unit):
    if unit in TABLE:
        return TABLE[unit]
    for pattern, allowed in TABLE.items():
        if fnmatch.fnmatchcase(unit, pattern):
            return allowed
    return None


def platform_header(name):
    for pattern, what in PLATFORM_HEADERS:
        if re.fullmatch(pattern, name):
            return what
    return None


def qt_module(name, qt_dirs):
    """The Qt module a header belongs to ("QtCore", ...), "Qt" when unknown, None if not Qt."""
    if not re.fullmatch(r"Qt\w*/.*|Qt\w*|Q[A-Z]\w*", name):
        return None
    if "/" in name:
        return name.split("/")[0]
    for d in qt_dirs:
        if os.path.exists(os.path.join(d, name)):
            return os.path.basename(d)
    return "Qt"


def default_qt_dirs():
    dirs = []
    for base in glob.glob("/usr/include/*/qt5") + glob.glob("/usr/include/qt5"):
        dirs += sorted(glob.glob(os.path.join(base, "Qt*")))
    return dirs


def list_sources(root):
    if os.path.isdir(os.path.join(root, ".git")) or os.path.isfile(os.path.join(root, ".git")):
        out = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"],
                             cwd=root, capture_output=True, text=True, check=True).stdout
        files = [f for f in out.split("\n") if f]
    else:
        files = []
        for d, subdirs, names in os.walk(root):
            subdirs[:] = [s for s in subdirs if not s.startswith((".", "build"))]
            files += [os.path.relpath(os.path.join(d, f), root) for f in names]
    files = [f.replace(os.sep, "/") for f in files]
    return sorted(f for f in files if f.endswith(SOURCE_EXTENSIONS) and os.path.isfile(
        os.path.join(root, f)))


def check_file(root, path, text, qt_dirs):
    """The faults of one file, each a line "path:line: include: reason"."""
    faults = []
    unit = unit_of(path)
    allowed = rule_of(unit) if unit else None
    if allowed is None:
        return ["%s: folder %s is not in the layering table of scripts/layering.py" %
                (path, unit or "(top level)")]
    for number, written, quoted, angle, macro in includes(text):
        where = "%s:%d: %s: " % (path, number, written)
        name = quoted or angle or macro
        # A file of the tree, written from the root or beside the including file.
        target = None
        for candidate in (name, os.path.normpath(os.path.join(os.path.dirname(path), name))):
            candidate = candidate.replace(os.sep, "/")
            if not candidate.startswith("../") and unit_of(candidate) and os.path.isfile(
                    os.path.join(root, candidate)):
                target = candidate
                break
        if not target and quoted in GENERATED_HEADERS:
            target = quoted
        if target:
            to = unit_of(target)
            if to in ("tests", "bench") and unit not in ("tests", "bench"):
                faults.append(where + "sources never include test or benchmark code")
            elif to != unit and not matches(to, allowed):
                faults.append(where + "%s may not include %s (allowed: %s)" %
                              (unit, to, ", ".join(allowed) or "nothing outside itself"))
            continue
        if quoted and not matches_generated(quoted):
            if unit not in ("tests", "bench"):
                faults.append(where + "not found in the tree (a system header is written <...>)")
            continue
        what = platform_header(name) if not quoted else None
        if what:
            if what == "GL" and name == "GL/glu.h" and matches(path, GLU_FILES):
                continue
            if not matches(unit, PLATFORM_HEADER_UNITS):
                faults.append(where + "%s header outside platform/ (wrap it in a platform layer)"
                              % what)
            continue
        qt = qt_module(name, qt_dirs) if angle else None
        if qt and not matches(unit, QT_UNITS):
            if qt == "QtCore" and path in QT_CORE_FILES:
                continue
            faults.append(where + "Qt header outside gui/ (%s)" % qt)
    return faults


def matches_generated(name):
    return any(re.fullmatch(p, os.path.basename(name)) for p in GENERATED)


def check_tree(root, qt_dirs):
    faults = []
    for path in list_sources(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            faults += check_file(root, path, f.read(), qt_dirs)
    return faults


# ---- self test ---------------------------------------------------------------------------------
# (file, its source, whether the check accepts it). Every repository path a case includes is
# created as an empty file, except those under missing/.
CASES = [
    ("engine/a.cpp", '#include "math/x.hpp"', True),
    ("engine/a.cpp", '#include "engine/b.hpp"', True),
    ("math/a.cpp", '#include "engine/x.hpp"', False),
    ("math/a.cpp", '#include "b.hpp"', True),  # beside the file: math/b.hpp
    ("platform/call/a.hpp", '#include "system/types.hpp"', False),
    ("platform/desktop/a.cpp", '#include "platform/os/os.hpp"', True),
    ("platform/os/a.cpp", '#include "platform/gpu/gpu.hpp"', False),
    ("platform/gpu/a.cpp", '#include "platform/gpu/b.hpp"', True),
    ("gui/a.cpp", "#include <signal.h>", False),
    ("gui/a.cpp", "#include <unistd.h>", False),
    ("system/a.cpp", "#include <fcntl.h>", False),
    ("platform/os/a.cpp", "#include <signal.h>", True),
    ("tests/gui/a.cpp", "#include <signal.h>", True),
    ("bench/engine/a.cpp", "#include <GL/glcorearb.h>", True),
    ("engine/a.cpp", "#include <EGL/egl.h>", False),
    ("engine/a.cpp", "#include <GL/glu.h>", True),
    ("engine/a.hpp", "#include <GL/glu.h>", False),
    ("engine/a.cpp", "#include <GL/gl.h>", False),
    ("opstacking/a.cpp", "#include <ffi.h>", False),
    ("opstacking/a.cpp", "#include <dlfcn.h>", False),
    ("utils/a.cpp", "#include <libavcodec/avcodec.h>", False),
    ("synth/a.cpp", "#include <SDL.h>", False),
    ("modules/tsvg/a.cpp", "#include <ft2build.h>\n#include FT_FREETYPE_H", False),
    ("gui/a.cpp", "#include <fontconfig/fontconfig.h>", False),
    ("gui/a.cpp", "#include <X11/Xlib.h>", False),
    ("tools/a.cpp", "#include <glslang/Public/ShaderLang.h>", False),
    ("modules/city/streets/a.cpp", '#include "modules/city/lots/b.hpp"', True),
    ("modules/city/a.cpp", '#include "modules/physics/b.hpp"', False),
    ("modules/physics/a.cpp", '#include "platform/text/b.hpp"', True),
    ("modules/physics/a.cpp", '#include "opstacking/bitmap/b.hpp"', True),
    ("modules/physics/a.cpp", '#include "platform/gpu/b.hpp"', False),
    ("modules/physics/a.cpp", '#include "synth/b.hpp"', False),
    ("opstacking/bitmap/a.cpp", '#include "opstacking/op.hpp"', True),
    ("opstacking/bitmap/a.cpp", '#include "opstacking/postfx/b.hpp"', False),
    ("opstacking/postfx/a.cpp", '#include "gui/x.hpp"', False),
    ("opstacking/postfx/a.cpp", '#include "platform/call/b.hpp"', True),
    ("opstacking/a.cpp", '#include "opstacking/bitmap/b.hpp"', True),
    ("opstacking/a.cpp", '#include "modules/city/x.hpp"', False),
    ("opstacking/a.cpp", '#include "utils/profiler.hpp"', False),
    ("engine/a.cpp", '#include "platform/os/os.hpp"', True),
    ("engine/a.cpp", '#include "platform/audio/b.hpp"', False),
    ("engine/a.cpp", '#include "opstacking/op.hpp"', False),
    ("utils/a.hpp", '#include "math/color.hpp"', True),
    ("synth/a.cpp", '#include "math/x.hpp"', False),
    ("system/a.cpp", '#include "platform/os/os.hpp"', True),
    ("system/a.cpp", '#include "math/x.hpp"', False),
    ("engine/a.cpp", "#include <QString>", False),
    ("system/xml.hpp", "#include <QString>", True),
    ("system/xml.cpp", "#include <QtCore/QByteArray>", True),
    ("system/file.cpp", "#include <QString>", False),
    ("system/xml.cpp", "#include <QWidget>", False),
    ("gui/a.cpp", "#include <QWidget>", True),
    ("gui/a.cpp", '#include "ui_mainwnd.h"', True),
    ("gui/a.cpp", '#include "platform/desktop/b.hpp"', True),
    ("gui/a.cpp", '#include "modules/city/b.hpp"', True),
    ("engine/a.cpp", '// #include "gui/x.hpp"', True),
    ("engine/a.cpp", '/* old:\n#include "gui/x.hpp"\n*/', True),
    ("engine/a.cpp", 'const char* s = R"(\n#include "gui/x.hpp"\n)";', True),
    ("engine/a.cpp", 'const char* s = "/*";\n#include "gui/x.hpp"', False),
    ("engine/a.cpp", "  #  include <signal.h>", False),
    ("engine/a.cpp", '#include "tests/support/x.hpp"', False),
    ("engine/a.cpp", '#include "missing/x.hpp"', False),
    ("tests/engine/a.cpp", '#include "missing/x.hpp"', True),
    ("newfolder/a.cpp", '#include "system/x.hpp"', False),
    ("tools/a.cpp", '#include "gui/x.hpp"', False),
    ("tools/a.cpp", '#include "opstacking/op.hpp"', True),
    ("bench/a.cpp", '#include "gui/x.hpp"', True),
    ("engine/a.cpp", '#include "shaders/embedded.hpp"', True),
    ("modules/clouds/a.cpp", '#include "shaders/embedded.hpp"', True),
    ("math/a.cpp", '#include "shaders/embedded.hpp"', False),
    ("engine/a.cpp", '#include "shaders/other.hpp"', False),
]


def self_test():
    failures = 0
    with tempfile.TemporaryDirectory() as qt:
        for module, header in (("QtCore", "QString"), ("QtCore", "QByteArray"),
                               ("QtWidgets", "QWidget")):
            os.makedirs(os.path.join(qt, module), exist_ok=True)
            open(os.path.join(qt, module, header), "w").close()
        qt_dirs = [os.path.join(qt, "QtCore"), os.path.join(qt, "QtWidgets")]
        for path, source, accepted in CASES:
            with tempfile.TemporaryDirectory() as root:
                for _, _, quoted, _, _ in includes(source):
                    if not quoted or quoted.startswith("missing/") or quoted.startswith(
                            "shaders/"):
                        continue
                    target = quoted if "/" in quoted else os.path.join(os.path.dirname(path),
                                                                       quoted)
                    os.makedirs(os.path.join(root, os.path.dirname(target)), exist_ok=True)
                    open(os.path.join(root, target), "w").close()
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(source + "\n")
                faults = [f for f in check_tree(root, qt_dirs) if f.startswith(path)]
                if bool(faults) == accepted:
                    failures += 1
                    print("FAIL %s with %r: %s" % (path, source, "; ".join(faults) or
                                                   "accepted, expected a fault"))
    print("layering self test: %d of %d cases as expected" % (len(CASES) - failures, len(CASES)))
    return 1 if failures else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(
        __file__)))
    faults = check_tree(root, default_qt_dirs())
    for f in faults:
        print(f)
    if faults:
        print("layering: %d include(s) break the folder table (scripts/layering.py)" % len(faults))
        return 1
    print("layering: every include follows the folder table")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
