// The "State" bytes of a dock layout: exact encoding, header refusals, and damaged values
// that must be rejected without reading outside the bytes (run under the sanitizers too).
#include "gui/docking/layoutstate.hpp"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QIODevice>
#include <functional>
#include <random>
#include <string>

using namespace ADS;

namespace {

// Builds a section record; current is the index of the selected content, and each content carries
// its own name, visibility and index.
tLayoutItem Section(int current, std::vector<tLayoutContentRef> contents) {
  tLayoutItem item;
  item.kind = tLayoutItem::Section;
  item.currentIndex = current;
  item.contents = std::move(contents);
  return item;
}

// Sizes holds one entry for each child; the reader refuses a splitter where the two counts differ.
tLayoutItem Splitter(int orientation, QList<qint32> sizes, std::vector<tLayoutItem> children) {
  tLayoutItem item;
  item.kind = tLayoutItem::Splitter;
  item.orientation = orientation;
  item.sizes = std::move(sizes);
  item.children = std::move(children);
  return item;
}

// A layout with every kind of record: two splitters, sections with visible and hidden
// contents, a floating window and a hidden content without a section.
tLayoutState SampleState() {
  tLayoutState s;
  s.floating.push_back({"_dockF", QByteArray("\x01\xd9\xd0\xcb", 4), false});
  // The marker is stored between the floating windows and the top item; 1 means that one top item
  // follows.
  s.marker = 1;
  s.top =
      Splitter(1, {300, 200},
               {Section(1, {{"_dockA", true, 0}, {"_dockB", true, 1}, {"_dockC", false, 2}}),
                Splitter(2, {120, 80},
                         {Section(0, {{"_dockD", true, 0}}), Section(0, {{"_dockE", true, 0}})})});
  s.hidden << "_dockG";
  // The section index is a separate entry of the record, written only when there are sections and
  // skipped by the reader.
  tLayoutSectionIndex index;
  index.x = 1;
  index.y = 2;
  index.width = 300;
  index.height = 400;
  index.currentIndex = 1;
  index.contents = {{"_dockA", true, 0}};
  s.sections.push_back(index);
  return s;
}

// Compares two layout trees depth first. The function returns void because the ASSERT macros leave
// it with a plain return; they end only the current call, so the callers go on comparing.
void ExpectSameItem(const tLayoutItem& a, const tLayoutItem& b) {
  ASSERT_EQ(a.kind, b.kind);
  if (a.kind == tLayoutItem::Splitter) {
    EXPECT_EQ(a.orientation, b.orientation);
    EXPECT_EQ(a.sizes, b.sizes);
    // The counts must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(a.children.size(), b.children.size());
    for (size_t i = 0; i < a.children.size(); i++) ExpectSameItem(a.children[i], b.children[i]);
  } else if (a.kind == tLayoutItem::Section) {
    EXPECT_EQ(a.currentIndex, b.currentIndex);
    ASSERT_EQ(a.contents.size(), b.contents.size());
    for (size_t i = 0; i < a.contents.size(); i++) {
      EXPECT_EQ(a.contents[i].uniqueName, b.contents[i].uniqueName);
      EXPECT_EQ(a.contents[i].visible, b.contents[i].visible);
      EXPECT_EQ(a.contents[i].index, b.contents[i].index);
    }
  }
}

// Reads four bytes, highest first, whatever the byte order of the machine: 00 00 13 37 gives
// 0x1337. The bytes are taken as unsigned, since a char of 0x80 or more could be negative and
// spoil the sum.
quint32 U32At(const QByteArray& b, int at) {
  const uchar* p = reinterpret_cast<const uchar*>(b.constData()) + at;
  return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}
quint64 U64At(const QByteArray& b, int at) {
  return (quint64(U32At(b, at)) << 32) | U32At(b, at + 4);
}

// The counterpart of U32At: the shifts run 24, 16, 8, 0, so the highest byte lands at the lowest
// position.
void PutU32(QByteArray& b, int at, quint32 v) {
  for (int i = 0; i < 4; i++) b[at + i] = char((v >> (24 - 8 * i)) & 0xff);
}
void PutU64(QByteArray& b, int at, quint64 v) {
  PutU32(b, at, quint32(v >> 32));
  PutU32(b, at + 4, quint32(v));
}

// Returns only the verdict and, if asked, the message; the parsed layout is thrown away.
tLayoutReadResult Read(const QByteArray& bytes, QString* error = nullptr) {
  tLayoutState out;
  QString e;
  const tLayoutReadResult r = tReadLayoutState(bytes, &out, &e);
  if (error) *error = e;
  return r;
}

TEST(LayoutState, RecordHeaderAndEntryTable) {
  const QByteArray b = tWriteLayoutState(SampleState());
  // The header takes 20 bytes: magic, major and minor of 4 each and an entry count of 8. Each
  // entry takes another 20: a type of 4, an offset of 8 and a length of 8. Two entries therefore
  // put the first data at 20 + 2 * 20 = 60.
  ASSERT_GE(b.size(), 60);
  EXPECT_EQ(b.left(4), QByteArray("\x00\x00\x13\x37", 4));
  EXPECT_EQ(U32At(b, 4), 2u);   // major
  EXPECT_EQ(U32At(b, 8), 0u);   // minor
  EXPECT_EQ(U64At(b, 12), 2u);  // hierarchy and section index
  // hierarchy first, its data right behind the table; the index follows it
  EXPECT_EQ(U32At(b, 20), 1u);
  EXPECT_EQ(U64At(b, 24), 60u);
  const quint64 hierarchyLength = U64At(b, 32);
  EXPECT_EQ(U32At(b, 40), 2u);
  EXPECT_EQ(U64At(b, 44), 60u + hierarchyLength);
  // The index ends exactly at the end of the record, with no bytes left over.
  EXPECT_EQ(U64At(b, 52) + U64At(b, 44), quint64(b.size()));
  // the hierarchy starts with its own magic and format version 1
  EXPECT_EQ(U32At(b, 60), 0x1337u);
  EXPECT_EQ(U32At(b, 64), 1u);

  tLayoutState empty;  // no section: the index entry is left out
  const QByteArray e = tWriteLayoutState(empty);
  EXPECT_EQ(U64At(e, 12), 1u);
  // With a single entry the data starts at 20 + 20 = 40.
  EXPECT_EQ(U64At(e, 24), 40u);
  EXPECT_EQ(U64At(e, 32), quint64(e.size()) - 40u);
}

TEST(LayoutState, HierarchyUsesTheDataStreamEncodings) {
  // The same records written by hand with Qt's data stream at version 11.
  tLayoutState s;
  s.floating.push_back({"_dockF", QByteArray("geo"), true});
  s.marker = 1;
  s.top = Splitter(
      2, {10, 20},
      {Section(0, {{"_dockA", true, 0}}), Section(0, {{"_dockB", true, 0}, {"_dockC", false, 3}})});
  s.hidden << "_dockH";
  QByteArray expected;
  {
    QDataStream out(&expected, QIODevice::WriteOnly);
    // The version fixes how Qt encodes its types and must match the writer's, or the bytes could
    // differ.
    out.setVersion(11);
    // The hierarchy opens with magic, format version and the number of floating windows, then
    // name, geometry and visibility for each.
    out << qint32(0x1337) << qint32(1) << qint32(1) << QString("_dockF") << QByteArray("geo")
        << true;
    // The marker comes first, then the top item: kind 1 for a splitter, orientation 2, two
    // children and the list of their sizes. The children follow directly.
    out << qint32(1) << qint32(1) << qint32(2) << qint32(2) << (QList<qint32>() << 10 << 20);
    // Kind 2 is a section: current index, number of contents, then name, visibility and index for
    // each content.
    out << qint32(2) << qint32(0) << qint32(1) << QString("_dockA") << true << qint32(0);
    out << qint32(2) << qint32(0) << qint32(2) << QString("_dockB") << true << qint32(0)
        << QString("_dockC") << false << qint32(3);
    out << qint32(1) << QString("_dockH");
  }
  const QByteArray b = tWriteLayoutState(s);
  // The offset and length come from the entry table, so the header is left out of the comparison.
  // Hex text makes a mismatch readable.
  EXPECT_EQ(b.mid(int(U64At(b, 24)), int(U64At(b, 32))).toHex().toStdString(),
            expected.toHex().toStdString());
}

TEST(LayoutState, WrittenLayoutReadsBackTheSame) {
  const tLayoutState s = SampleState();
  tLayoutState r;
  QString error;
  ASSERT_EQ(tReadLayoutState(tWriteLayoutState(s), &r, &error), tLayoutRead_Ok)
      << error.toStdString();
  ASSERT_EQ(r.floating.size(), 1u);
  EXPECT_EQ(r.floating[0].uniqueName, "_dockF");
  EXPECT_EQ(r.floating[0].geometry, s.floating[0].geometry);
  EXPECT_FALSE(r.floating[0].visible);
  EXPECT_EQ(r.marker, 1);
  ExpectSameItem(r.top, s.top);
  EXPECT_EQ(r.hidden, s.hidden);
  EXPECT_TRUE(r.sections.empty());  // the section index is never read
  // The reader leaves the sections empty, and without them the writer would drop the index entry.
  // Put back, they let the two records be compared byte for byte.
  r.sections = s.sections;
  EXPECT_EQ(tWriteLayoutState(r), tWriteLayoutState(s));
}

TEST(LayoutState, HeaderRefusalsAndEmptyValues) {
  const QByteArray good = tWriteLayoutState(SampleState());
  struct Case {
    const char* what;
    QByteArray bytes;
    tLayoutReadResult result;
    std::string message;
  };
  QByteArray badMagic = good;
  // The last magic byte turns 0x1337 into 0x1338, which is the 4920 in the expected message.
  badMagic[3] = 0x38;
  QByteArray newer = good;
  PutU32(newer, 4, 3);
  PutU32(newer, 8, 7);
  QByteArray older = good;
  PutU32(older, 4, 1);
  QByteArray atZero = good;
  // Position 24 holds the offset of the first entry, the hierarchy.
  PutU64(atZero, 24, 0);
  QByteArray noHierarchy = good;
  // With its type changed from 1 to 5, neither entry is a hierarchy any more. That counts as
  // nothing to restore, without a message, and not as a refusal.
  PutU32(noHierarchy, 20, 5);
  // The first 20 bytes are the header alone, so a count of 0 makes it a complete record without
  // entries.
  QByteArray noEntries = good.left(20);
  PutU64(noEntries, 12, 0);
  const Case cases[] = {
      {"empty", QByteArray(), tLayoutRead_Nothing, ""},
      {"wrong magic", badMagic, tLayoutRead_Rejected, "invalid format (magic=4920)"},
      {"short magic", QByteArray("\x00\x13", 2), tLayoutRead_Rejected, "invalid format (magic=0)"},
      {"newer major", newer, tLayoutRead_Rejected, "format is too new (major=3; minor=7)"},
      {"older major", older, tLayoutRead_Rejected, "format is too new (major=1; minor=0)"},
      {"hierarchy at offset 0", atZero, tLayoutRead_Nothing, ""},
      {"no hierarchy entry", noHierarchy, tLayoutRead_Nothing, ""},
      {"no entries", noEntries, tLayoutRead_Nothing, ""},
  };
  for (const Case& c : cases) {
    QString error;
    EXPECT_EQ(Read(c.bytes, &error), c.result) << c.what;
    EXPECT_EQ(error.toStdString(), c.message) << c.what;
  }
}

TEST(LayoutState, DamagedOffsetsLengthsAndCountsAreRejected) {
  const QByteArray good = tWriteLayoutState(SampleState());
  const int h = int(U64At(good, 24));  // hierarchy data
  struct Case {
    const char* what;
    int at;
    // True for the 8-byte fields of the header and table, false for the 4-byte fields of the
    // hierarchy data.
    bool wide;
    quint64 value;
  };
  // Positions 24 and 32 are offset and length of the hierarchy entry, 44 and 52 those of the
  // index. The huge count is chosen to wrap: times 20 bytes an entry it is 2^64 + 4, which leaves
  // 4 in 64 bits, so a check on the product alone would let it through. An odd name length is
  // refused because strings are stored in 2-byte units.
  const Case cases[] = {
      {"entry count past the end", 12, true, 1000},
      {"entry count negative", 12, true, ~0ull},
      {"entry count huge", 12, true, 0x0ccccccccccccccdull},
      {"offset past the end", 24, true, quint64(good.size()) + 1},
      {"offset inside the table", 24, true, 8},
      {"offset negative", 24, true, ~0ull - 3},
      {"length past the end", 32, true, quint64(good.size())},
      {"length negative", 32, true, ~0ull},
      {"length wrapping the offset", 32, true, 0x7fffffffffffffffull},
      {"length too short", 32, true, 30},
      {"index entry past the end", 52, true, 1000},
      {"index offset inside the table", 44, true, 20},
      {"hierarchy magic", h, false, 0x1338},
      {"hierarchy version", h + 4, false, 2},
      {"floating count", h + 8, false, 0x10000000},
      {"floating count negative", h + 8, false, 0xffffffff},
      {"floating name length", h + 12, false, 0x7ffffff0},
      {"floating name length odd", h + 12, false, 11},
  };
  for (const Case& c : cases) {
    QByteArray bad = good;
    if (c.wide) {
      PutU64(bad, c.at, c.value);
    } else {
      PutU32(bad, c.at, quint32(c.value));
    }
    QString error;
    EXPECT_EQ(Read(bad, &error), tLayoutRead_Rejected) << c.what;
    // The prefix tells these refusals from the magic and version ones, which have messages of
    // their own.
    EXPECT_TRUE(error.startsWith("damaged layout")) << c.what << ": " << error.toStdString();
  }
}

TEST(LayoutState, DamagedItemsAreRejected) {
  struct Case {
    const char* what;
    std::function<void(QDataStream&)> item;
  };
  const Case cases[] = {
      {"unknown kind", [](QDataStream& o) { o << qint32(3); }},
      {"bad orientation",
       [](QDataStream& o) { o << qint32(1) << qint32(3) << qint32(0) << QList<qint32>(); }},
      {"sizes do not match children",
       [](QDataStream& o) {
         // One child but two sizes.
         o << qint32(1) << qint32(1) << qint32(1) << (QList<qint32>() << 1 << 2) << qint32(0);
       }},
      {"child count past the end",
       [](QDataStream& o) { o << qint32(1) << qint32(1) << qint32(1000) << QList<qint32>(); }},
      {"size list past the end",
       [](QDataStream& o) { o << qint32(1) << qint32(1) << qint32(0) << qint32(99999); }},
      {"section count past the end",
       [](QDataStream& o) { o << qint32(2) << qint32(0) << qint32(50); }},
      {"section count negative", [](QDataStream& o) { o << qint32(2) << qint32(0) << qint32(-1); }},
      {"section name past the end",
       [](QDataStream& o) {
         // The name claims 400 bytes, while only a few bytes follow it.
         o << qint32(2) << qint32(0) << qint32(1) << quint32(400) << qint32(0) << qint32(0);
       }},
      {"nesting too deep",
       [](QDataStream& o) {
         // The loop writes kMaxLayoutDepth + 2 splitters, each the only child of the one before;
         // the item of kind 0 after it closes the chain.
         for (int i = 0; i <= kMaxLayoutDepth + 1; i++)
           o << qint32(1) << qint32(1) << qint32(1) << (QList<qint32>() << 5);
         o << qint32(0);
       }},
  };
  for (const Case& c : cases) {
    QByteArray hierarchy;
    QDataStream o(&hierarchy, QIODevice::WriteOnly);
    o.setVersion(11);
    // A valid start of a hierarchy: magic, format version 1, no floating windows and a marker of
    // 1. With the hidden count of 0 after the item, only the item itself can be the cause of a
    // refusal.
    o << qint32(0x1337) << qint32(1) << qint32(0) << qint32(1);
    c.item(o);
    o << qint32(0);
    QByteArray record;
    QDataStream r(&record, QIODevice::WriteOnly);
    // One hierarchy entry at offset 40, right behind the table. Only integers are written here, so
    // this stream needs no version set.
    r << qint32(0x1337) << qint32(2) << qint32(0) << qint64(1) << qint32(1) << qint64(40)
      << qint64(hierarchy.size());
    record += hierarchy;
    EXPECT_EQ(Read(record), tLayoutRead_Rejected) << c.what;
  }
  // a marker of -1 (more than one top item) leaves nothing to rebuild
  tLayoutState s;
  QByteArray b = tWriteLayoutState(s);
  // The hierarchy starts at 40, and its marker comes after magic, version and a floating count of
  // 0, which makes 12 bytes.
  PutU32(b, 40 + 12, 0xffffffff);
  EXPECT_EQ(Read(b), tLayoutRead_Rejected);
}

TEST(LayoutState, TruncatedAndBitFlippedValuesNeverReadOutside) {
  const QByteArray good = tWriteLayoutState(SampleState());
  // Cut inside the hierarchy data and inside the table: always refused, never read past.
  const int hierarchyEnd = int(U64At(good, 24) + U64At(good, 32));
  // Starts at 1 because an empty value is reported as nothing to restore, not as rejected.
  for (int n = 1; n < hierarchyEnd; n++) {
    // copy into an exact-size buffer so that a read past the end is caught by the sanitizers
    const QByteArray cut(good.constData(), n);
    EXPECT_EQ(Read(cut), tLayoutRead_Rejected) << n;
  }
  // Flipped bits: either a layout, nothing, or a refusal.
  std::mt19937 rng(7);
  int accepted = 0;
  for (int i = 0; i < 4000; i++) {
    QByteArray bad = good;
    const int flips = 1 + int(rng() % 3);
    // Each round flips one to three random bits in a fresh copy; writing through data() detaches
    // it, so good stays intact for the next round.
    for (int f = 0; f < flips; f++) bad.data()[rng() % bad.size()] ^= char(1 << (rng() % 8));
    accepted += Read(bad) == tLayoutRead_Ok;
  }
  EXPECT_GT(accepted, 0);  // flips in names and sizes still read
  // Some damage must also be noticed; a reader that accepted each record would fail here.
  EXPECT_LT(accepted, 4000);
}

}  // namespace
