/*
 * Turns a tLayoutState into one byte record and back. The writer builds each entry's data in a
 * buffer of its own first, because the table in front of the data needs the lengths. The reader
 * works through tCursor, whose failure sticks, so several values can be read in a row and ok()
 * tested once; counts are checked before memory is allocated for them. tReadLayoutState() checks
 * the header and the table, then gives ReadHierarchy() a cursor over the hierarchy's bytes alone.
 */
#include "gui/docking/layoutstate.hpp"

#include <QDataStream>
#include <QIODevice>

namespace ADS {

namespace {

const qint32 kMagic = 0x1337;
const qint32 kMajorVersion = 2;
const qint32 kMinorVersion = 0;
const qint32 kHierarchyVersion = 1;
const qint32 kEntryHierarchy = 1;
const qint32 kEntrySectionIndex = 2;
// Three 32-bit numbers and the 64-bit entry count: 3 * 4 + 8.
const qint64 kOuterHeaderSize = 20;
// A 32-bit type, a 64-bit offset and a 64-bit length: 4 + 8 + 8.
const qint64 kEntryRecordSize = 20;

void WriteContents(QDataStream& out, const std::vector<tLayoutContentRef>& contents) {
  for (const tLayoutContentRef& c : contents) out << c.uniqueName << c.visible << c.index;
}

// Writes a node before its children. ReadItem() takes the fields in the same order, so the two
// must change together. The sizes list carries its own count, which must equal the child count or
// ReadItem() rejects the layout.
void WriteItem(QDataStream& out, const tLayoutItem& item) {
  out << item.kind;
  if (item.kind == tLayoutItem::Splitter) {
    out << item.orientation << qint32(item.children.size()) << item.sizes;
    for (const tLayoutItem& child : item.children) WriteItem(out, child);
  } else if (item.kind == tLayoutItem::Section) {
    out << item.currentIndex << qint32(item.contents.size());
    WriteContents(out, item.contents);
  }
}

QByteArray WriteHierarchy(const tLayoutState& state) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  // Fixes the encoding of strings, byte arrays and lists, which tCursor decodes by hand.
  out.setVersion(QDataStream::Qt_4_5);
  out << kMagic << kHierarchyVersion;
  out << qint32(state.floating.size());
  for (const tLayoutFloating& f : state.floating) out << f.uniqueName << f.geometry << f.visible;
  if (state.marker == 1) {
    out << qint32(1);
    WriteItem(out, state.top);
  } else {
    out << qint32(0);
  }
  out << qint32(state.hidden.size());
  for (const QString& name : state.hidden) out << name;
  return bytes;
}

QByteArray WriteSectionIndex(const tLayoutState& state) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_4_5);
  out << qint32(state.sections.size());
  for (const tLayoutSectionIndex& s : state.sections) {
    out << s.x << s.y << s.width << s.height << s.currentIndex << qint32(s.contents.size());
    WriteContents(out, s.contents);
  }
  return bytes;
}

// Big-endian reads over a byte range. Every read first checks that its bytes are there; the
// first failed check makes the cursor bad, and a bad cursor reads nothing more.
class tCursor {
 public:
  tCursor(const char* data, qint64 size)
      : m_data(reinterpret_cast<const uchar*>(data)), m_size(size) {}

  bool ok() const { return m_ok; }
  qint64 remaining() const { return m_size - m_pos; }
  void fail() { m_ok = false; }

  // True when n more bytes can be read; otherwise the cursor turns bad.
  bool need(qint64 n) {
    // n is compared with what is left instead of being added to the position, so a huge n cannot
    // overflow.
    if (!m_ok || n < 0 || n > remaining()) m_ok = false;
    return m_ok;
  }
  // A count of records each at least minBytes long must fit in what is left.
  bool count(qint32 n, qint64 minBytes) {
    if (n < 0) m_ok = false;
    // Multiplied in 64 bits, so a large count cannot wrap: 2,000,000,000 records of 9 bytes ask
    // for 18,000,000,000 bytes.
    return need(qint64(n) * minBytes);
  }

  quint32 u32() {
    if (!need(4)) return 0;
    const uchar* p = m_data + m_pos;
    m_pos += 4;
    // Each byte is widened before the shift, as a plain int shifted by 24 could run into the sign
    // bit. The bytes 00 00 13 37 give 0x1337.
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
  }
  qint32 i32() { return qint32(u32()); }
  qint64 i64() {
    // The halves are read in two statements because the order in which one expression evaluates
    // its operands is not fixed.
    const quint64 hi = u32();
    const quint64 lo = u32();
    return qint64((hi << 32) | lo);
  }
  bool boolean() {
    if (!need(1)) return false;
    return m_data[m_pos++] != 0;
  }
  // The length counts bytes, two for each UTF-16 unit, so an odd one is damage; 0xFFFFFFFF stands
  // for a null string and has no data behind it. The bytes 00 00 00 04 00 41 00 42 give "AB".
  QString string() {
    const quint32 length = u32();
    if (!m_ok || length == 0xFFFFFFFFu) return QString();
    if ((length & 1u) != 0 || !need(length)) {
      m_ok = false;
      return QString();
    }
    QString text(int(length / 2), Qt::Uninitialized);
    const uchar* p = m_data + m_pos;
    for (int i = 0; i < text.size(); i++) text[i] = QChar(ushort((p[2 * i] << 8) | p[2 * i + 1]));
    m_pos += length;
    return text;
  }
  QByteArray bytes() {
    const quint32 length = u32();
    if (!m_ok || length == 0xFFFFFFFFu) return QByteArray();
    if (!need(length)) return QByteArray();
    QByteArray result(reinterpret_cast<const char*>(m_data + m_pos), int(length));
    m_pos += length;
    return result;
  }
  QList<qint32> intList() {
    const qint32 n = i32();
    QList<qint32> list;
    if (!count(n, 4)) return list;
    list.reserve(n);
    for (qint32 i = 0; i < n; i++) list.append(i32());
    return list;
  }

 private:
  const uchar* m_data;
  qint64 m_size;
  qint64 m_pos = 0;
  bool m_ok = true;
};

// Smallest encodings: a name, a bool and an index; a floating window; an item.
const qint64 kMinContentBytes = 4 + 1 + 4;
// An empty name and an empty geometry are each just their 4-byte length; the flag adds 1.
const qint64 kMinFloatingBytes = 4 + 4 + 1;
const qint64 kMinItemBytes = 4;

// Reads a node and, for a splitter, its children by recursion. The depth limit keeps damaged data
// from exhausting the stack: the top item has depth 0, so an item at depth 64 is still read and
// one at 65 fails. After a false the item may be half filled, so callers must drop the whole
// state.
bool ReadItem(tCursor& in, tLayoutItem& item, int depth) {
  if (depth > kMaxLayoutDepth) {
    in.fail();
    return false;
  }
  item.kind = in.i32();
  if (!in.ok()) return false;
  switch (item.kind) {
    case tLayoutItem::Empty:
      return true;
    case tLayoutItem::Splitter: {
      item.orientation = in.i32();
      const qint32 children = in.i32();
      if (item.orientation != 1 && item.orientation != 2) in.fail();
      item.sizes = in.intList();
      // The child count is stored twice, alone and with the sizes, and both must agree. The check
      // against the bytes left comes before resize(), so a made-up count cannot cause a large
      // allocation.
      if (!in.ok() || item.sizes.size() != children || !in.count(children, kMinItemBytes)) {
        in.fail();
        return false;
      }
      item.children.resize(size_t(children));
      for (tLayoutItem& child : item.children) {
        if (!ReadItem(in, child, depth + 1)) return false;
      }
      return true;
    }
    case tLayoutItem::Section: {
      item.currentIndex = in.i32();
      const qint32 n = in.i32();
      // Three contents need at least 27 bytes. Longer names can still run out of data in the loop;
      // the remaining reads then return defaults and the final ok() reports it.
      if (!in.count(n, kMinContentBytes)) return false;
      item.contents.resize(size_t(n));
      for (tLayoutContentRef& c : item.contents) {
        c.uniqueName = in.string();
        c.visible = in.boolean();
        c.index = in.i32();
      }
      return in.ok();
    }
    default:
      in.fail();
      return false;
  }
}

bool ReadHierarchy(tCursor& in, tLayoutState& state) {
  // No ok() is needed here: a read that fails returns 0, which matches neither constant.
  if (in.i32() != kMagic || in.i32() != kHierarchyVersion) return false;
  const qint32 floating = in.i32();
  if (!in.count(floating, kMinFloatingBytes)) return false;
  state.floating.resize(size_t(floating));
  for (tLayoutFloating& f : state.floating) {
    f.uniqueName = in.string();
    f.geometry = in.bytes();
    f.visible = in.boolean();
  }
  state.marker = in.i32();
  // Must come before marker is used, since a failed read gives 0, which would pass for a layout
  // without a docked section.
  if (!in.ok()) return false;
  if (state.marker == 1) {
    if (!ReadItem(in, state.top, 0)) return false;
  } else if (state.marker != 0) {
    return false;  // -1: the writer found more than one top item; nothing to rebuild from
  }
  const qint32 hidden = in.i32();
  // A name takes at least its 4-byte length.
  if (!in.count(hidden, 4)) return false;
  for (qint32 i = 0; i < hidden && in.ok(); i++) state.hidden.append(in.string());
  return in.ok();
}

}  // namespace

QByteArray tWriteLayoutState(const tLayoutState& state) {
  QList<QPair<qint32, QByteArray>> entries;
  entries.append(qMakePair(kEntryHierarchy, WriteHierarchy(state)));
  if (!state.sections.empty())
    entries.append(qMakePair(kEntrySectionIndex, WriteSectionIndex(state)));

  QByteArray record;
  QDataStream out(&record, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_4_5);
  out << kMagic << kMajorVersion << kMinorVersion << qint64(entries.size());
  // Offsets count from the start of the record. With two entries the table ends at 20 + 2 * 20 =
  // 60, where the hierarchy begins; if that has 100 bytes, the section index begins at 160.
  qint64 offset = kOuterHeaderSize + kEntryRecordSize * entries.size();
  for (const auto& e : entries) {
    out << e.first << offset << qint64(e.second.size());
    offset += e.second.size();
  }
  // Written raw, because << would put a length before each array and shift the data away from the
  // offsets in the table.
  for (const auto& e : entries) out.writeRawData(e.second.constData(), e.second.size());
  return record;
}

tLayoutReadResult tReadLayoutState(const QByteArray& bytes, tLayoutState* out, QString* error) {
  if (bytes.isEmpty()) return tLayoutRead_Nothing;
  const qint64 size = bytes.size();
  tCursor header(bytes.constData(), size);
  const qint32 magic = header.i32();
  if (!header.ok() || magic != kMagic) {
    *error = QString("invalid format (magic=%1)").arg(magic);
    return tLayoutRead_Rejected;
  }
  const qint32 major = header.i32();
  const qint32 minor = header.i32();
  if (header.ok() && major != kMajorVersion) {
    *error = QString("format is too new (major=%1; minor=%2)").arg(major).arg(minor);
    return tLayoutRead_Rejected;
  }
  const qint64 entryCount = header.i64();
  // The count is clamped before the multiplication so that it cannot overflow. In a record of 100
  // bytes a larger count becomes 100, which gives a table end of 2020 and is refused below.
  const qint64 tableEnd =
      kOuterHeaderSize + kEntryRecordSize * qMin<qint64>(qMax<qint64>(entryCount, 0), size);
  if (!header.ok() || entryCount < 0 || tableEnd > size) {
    *error = QString("damaged layout (entry table of %1 bytes)").arg(size);
    return tLayoutRead_Rejected;
  }
  // Every entry must lie inside the record, behind the table; the first hierarchy is taken.
  qint64 hierarchyOffset = -1, hierarchyLength = 0;
  for (qint64 i = 0; i < entryCount; i++) {
    const qint32 type = header.i32();
    const qint64 offset = header.i64();
    const qint64 length = header.i64();
    if (type == kEntryHierarchy && hierarchyOffset < 0) {
      // Ends the reading whatever the length says; the entries after this one are not looked at.
      if (offset == 0) return tLayoutRead_Nothing;
      hierarchyOffset = offset;
      hierarchyLength = length;
    }
    if (offset == 0 && length == 0) continue;  // an entry without data
    // The offset is bounded first, so size - offset is not negative, and the length is compared
    // with that difference because offset + length could overflow.
    if (offset < tableEnd || offset > size || length < 0 || length > size - offset) {
      *error = QString("damaged layout (entry at %1, %2 bytes, of %3)")
                   .arg(offset)
                   .arg(length)
                   .arg(size);
      return tLayoutRead_Rejected;
    }
  }
  if (hierarchyOffset > 0) {
    // Filled aside, since ReadHierarchy() can fail with the state partly read.
    tLayoutState state;
    tCursor in(bytes.constData() + hierarchyOffset, hierarchyLength);
    if (!ReadHierarchy(in, state)) {
      *error = QString("damaged layout (hierarchy of %1 bytes)").arg(hierarchyLength);
      return tLayoutRead_Rejected;
    }
    *out = std::move(state);
    return tLayoutRead_Ok;
  }
  return tLayoutRead_Nothing;  // no hierarchy entry: nothing to restore
}

}  // namespace ADS
