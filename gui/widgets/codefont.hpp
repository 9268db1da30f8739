#pragma once
// The face of code and logs: fixed-pitch on any machine. The editor names the faces of the
// platform it was designed for ("Consolas", "Courier New"); a Linux desktop resolves them
// through its own aliases, which may well pick a face that is not fixed-pitch. Substituting
// the DejaVu Sans Mono the project installs makes the named faces mean a fixed-pitch one
// everywhere, in widget fonts and style sheets alike. GUI thread only.

#include <QFont>
#include <QString>

// The installed fixed-pitch face every code family stands for.
extern const char* const kCodeFace;

// Makes "Consolas" and "Courier New" resolve to kCodeFace. Idempotent; every widget that
// shows code calls it before it sets or is given a code font.
void tInstallCodeFaces();

// family at pointSize with the Monospace style hint and fixed pitch asked for, after
// tInstallCodeFaces().
QFont tCodeFont(const QString& family, int pointSize, QFont::Weight weight = QFont::Normal);
