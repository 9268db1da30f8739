/*
 * Maps the named code faces to one fixed-pitch face and builds code fonts, repeating the mapping
 * first so that no font precedes it.
 */
#include "gui/widgets/codefont.hpp"

const char* const kCodeFace = "DejaVu Sans Mono";

void tInstallCodeFaces() {
  // A name already listed is not added again.
  for (const char* family : {"Consolas", "Courier New"})
    QFont::insertSubstitution(family, kCodeFace);
}

QFont tCodeFont(const QString& family, int pointSize, QFont::Weight weight) {
  tInstallCodeFaces();
  QFont font(family, pointSize, weight, false);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return font;
}
