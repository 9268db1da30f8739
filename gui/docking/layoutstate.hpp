#pragma once
// The saved layout of a docking container as plain data, and its byte form ("State" in the
// settings file). Big-endian throughout, in the encodings of Qt's data stream version 11:
//
//   outer record: magic 0x1337, major 2, minor 0 (32-bit each), 64-bit entry count N, N times
//   (32-bit type, 64-bit offset from the record start, 64-bit length), then the entries' data.
//   Entry 1 is the layout hierarchy (always first), entry 2 the section index (written when
//   there is at least one section, never read).
//
// Reading checks every count, offset and length against the bytes that are really there, so
// a damaged value is rejected as a whole and never read past. Uses Qt Core only (no widgets),
// so the reader can be exercised on its own. Any thread; no shared state.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace ADS {

// Where a content is dropped relative to a section, or to the whole container.
enum DropArea {
  InvalidDropArea = 0,
  TopDropArea = 1,
  RightDropArea = 2,
  BottomDropArea = 4,
  LeftDropArea = 8,
  CenterDropArea = 16,
};

// One content of a section: a visible tab (index = tab index) or a hidden content that
// remembers the section (index = its preferred tab index).
struct tLayoutContentRef {
  QString uniqueName;
  bool visible = true;
  qint32 index = 0;
};

// A node of the hierarchy: nothing, a splitter with children, or a section with contents.
struct tLayoutItem {
  enum Kind { Empty = 0, Splitter = 1, Section = 2 };
  qint32 kind = Empty;
  qint32 orientation = 1;  // splitter: 1 horizontal, 2 vertical (Qt::Orientation)
  QList<qint32> sizes;     // splitter: the children's sizes in pixels
  std::vector<tLayoutItem> children;
  qint32 currentIndex = 0;  // section: the current tab
  std::vector<tLayoutContentRef> contents;
};

struct tLayoutFloating {
  QString uniqueName;
  QByteArray geometry;  // the window's saved geometry (QWidget::saveGeometry)
  bool visible = true;
};

// One record of the section index: a section's place in container coordinates.
struct tLayoutSectionIndex {
  qint32 x = 0, y = 0, width = 0, height = 0;
  qint32 currentIndex = 0;
  std::vector<tLayoutContentRef> contents;
};

struct tLayoutState {
  std::vector<tLayoutFloating> floating;
  // 0: no docked section (every docked content is in hidden); 1: one top item.
  qint32 marker = 0;
  tLayoutItem top;
  QStringList hidden;  // docked hidden contents that have no section to return to
  std::vector<tLayoutSectionIndex> sections;  // written only
};

// The byte form of a layout.
QByteArray tWriteLayoutState(const tLayoutState& state);

enum tLayoutReadResult {
  tLayoutRead_Ok,        // out holds the layout
  tLayoutRead_Nothing,   // an empty value, or a hierarchy entry at offset 0: restore nothing
  tLayoutRead_Rejected,  // header refused or data damaged; error holds the log text
};

// Reads a layout. On anything but tLayoutRead_Ok, out is left as it was. Never reads outside
// bytes; splitters may nest at most kMaxLayoutDepth deep.
tLayoutReadResult tReadLayoutState(const QByteArray& bytes, tLayoutState* out, QString* error);

const int kMaxLayoutDepth = 64;

}  // namespace ADS
