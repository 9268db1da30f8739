// The project file (".tprj"): the element writers and readers of the page scene, the operator
// item, the path values and the page tree. The operator view's save and load (opview.cpp) build
// and walk the whole document with them.
//
// Sections: value readers and texts; operator element; path element; page element; page tree.
#include "gui/dockwidgets/opview/projectfile.hpp"

#include <QDomElement>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/path.hpp"
#include "gui/dockwidgets/opview/guiop.hpp"
#include "gui/dockwidgets/opview/guioppage.hpp"
#include "gui/dockwidgets/opview/pagetree.hpp"
#include "opstacking/demodoc.hpp"
#include "system/log.hpp"
#include "system/xml.hpp"

// --- Value readers and texts ------------------------------------------------------------------

namespace {

// Walks the bytes one sequence at a time: the lead byte gives the number of continuation bytes and
// the smallest code point that length may encode. Rejected are stray continuation bytes, truncated
// sequences, overlong forms, surrogates and values above 0x10FFFF. An empty array is valid.
// tProjectTextBytes relies on this strictness to tell text saved by the writer from text typed by
// hand.
bool IsValidUtf8(const QByteArray& b) {
  const int n = b.size();
  for (int i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(b[i]);
    int extra;
    unsigned int min;
    if (c < 0x80) {
      i++;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      min = 0x10000;
    } else {
      return false;
    }
    // The last continuation byte would be at i + extra, so this catches a sequence cut off by the
    // end of the array before the loop below reads past it.
    if (i + extra >= n) return false;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes. For C3 A9 this gives 3, and the loop makes it (3 << 6) | 0x29 = 0xE9.
    unsigned int cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; k++) {
      const unsigned char cc = static_cast<unsigned char>(b[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The bytes C0 80 decode to 0, which is below the two-byte minimum of 0x80, so this overlong
    // form fails here although its bit patterns are well formed.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// The writer drops control characters other than tab and line breaks; so does the reader, so
// that a loaded text saves and loads to itself.
void DropControls(QByteArray& b) {
  // Zero bytes fall under this test too. The loaders hand the result on through constData(), where
  // a zero byte inside the text would end it early.
  auto end = std::remove_if(b.begin(), b.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 && u != '\t' && u != '\n' && u != '\r';
  });
  b.truncate(int(end - b.begin()));
}

const char* const kValueNames[4] = {"value0", "value1", "value2", "value3"};
// The same names for the reader, made once.
const QString& ValueName(tU32 c) {
  static const QString names[4] = {QStringLiteral("value0"), QStringLiteral("value1"),
                                   QStringLiteral("value2"), QStringLiteral("value3")};
  return names[c];
}

// Float attribute: 1 read, 0 missing or no number, -1 not finite or beyond the float range.
// Read from the text straight to the f32, so the editor's flush-to-zero keeps denormals.
int ReadFloatState(const QDomElement& e, const QString& name, tF32& out) {
  out = 0;
  if (!e.hasAttribute(name)) return 0;
  const QString text = e.attribute(name);
  const QChar* begin = text.constData();
  const QChar* end = begin + text.size();
  while (begin < end && begin->isSpace()) begin++;
  while (end > begin && end[-1].isSpace()) end--;
  // Numbers are ASCII; anything else is no number. Short texts skip the byte array.
  char local[64];
  QByteArray wide;
  char* bytes = local;
  // A number of exactly 64 characters still fits the local buffer, because the length is passed on
  // separately and no terminator is stored.
  if (end - begin > int(sizeof local)) {
    wide.resize(int(end - begin));
    bytes = wide.data();
  }
  size_t n = 0;
  for (const QChar* c = begin; c < end; c++) {
    if (c->unicode() > 0x7F) return 0;
    bytes[n++] = char(c->unicode());
  }
  switch (tXmlReadFloat(bytes, n, out)) {
    case tXmlFloatRead::Number:
      return 1;
    case tXmlFloatRead::NotFinite:
      return -1;
    case tXmlFloatRead::NoNumber:
      break;
  }
  return 0;
}

void LogLine(const QString& line) { tWriteLog(line.toUtf8().constData()); }

}  // namespace

// The writer turns the two UTF-8 bytes C3 A9 of an e-acute into the two characters U+00C3 and
// U+00A9; their Latin-1 bytes are valid UTF-8 and are taken back as they are. The same letter
// typed by hand is the single character U+00E9; its byte E9 announces a three-byte sequence that
// does not follow, so the value is encoded as UTF-8 instead and gives C3 A9 as well.
QByteArray tProjectTextBytes(const QString& value) {
  QByteArray bytes;
  bool latin1 = true;
  for (QChar c : value) {
    if (c.unicode() > 0xFF) {
      latin1 = false;
      break;
    }
  }
  if (latin1) bytes = value.toLatin1();
  // A character above 0xFF has no Latin-1 byte, so such a value cannot have come from the writer
  // and goes straight to UTF-8.
  if (!latin1 || !IsValidUtf8(bytes)) bytes = value.toUtf8();
  DropControls(bytes);
  return bytes;
}

QString tProjectDisplayText(const char* bytes) { return QString::fromUtf8(bytes ? bytes : ""); }

// Surrounding blanks are accepted. A value beyond 32 bits, such as 2147483648, fails the
// conversion and yields 0 like a missing one, so callers that ignore the result still get a
// defined number.
bool tProjectReadInt(const QDomElement& e, const QString& name, tI32& out) {
  bool ok = false;
  out = e.hasAttribute(name) ? e.attribute(name).trimmed().toInt(&ok, 10) : 0;
  if (!ok) out = 0;
  return ok;
}

// The counterpart of the base-2 text written by saveParamToXml: 32 ones are read as 0xFFFFFFFF and
// stored as -1, while "101" gives 5. A missing attribute is an empty text, which fails to convert.
// A sign leaves ok false, since a bit pattern has none, and more than 32 significant digits
// overflow and fail.
bool tProjectReadBits(const QDomElement& e, const QString& name, tI32& out) {
  bool ok = false;
  const QString text = e.attribute(name).trimmed();
  const tU32 bits = text.startsWith('-') || text.startsWith('+') ? 0 : text.toUInt(&ok, 2);
  out = ok ? tI32(bits) : 0;
  return ok;
}

bool tProjectReadFloat(const QDomElement& e, const QString& name, tF32& out) {
  return ReadFloatState(e, name, out) == 1;
}

bool tProjectIdInRange(tI64 id) { return id >= 1 && id <= 0x7FFFFFFF; }

// --- Operator element -------------------------------------------------------------------------

void tGuiOp::saveToXml(tXmlElement* parent) const {
  const tOpDescriptor* d = m_op->descriptor;
  tXmlElement* e = parent->AddChild("operator");
  e->AddAttribute("class")->SetString(d->opClass);
  e->AddAttribute("name")->SetString(d->name);
  e->AddAttribute("id")->SetUint(m_op->id);
  e->AddAttribute("username")->SetString(m_op->userName.c_str());
  e->AddAttribute("xpos")->SetInt(m_op->pos.x);
  e->AddAttribute("ypos")->SetInt(m_op->pos.y);
  e->AddAttribute("width")->SetInt(m_op->size.x);
  e->AddAttribute("height")->SetInt(m_op->size.y);
  e->AddAttribute("bypassed")->SetInt(m_op->bypassed ? 1 : 0);
  e->AddAttribute("hidden")->SetInt(m_op->hidden ? 1 : 0);
  e->AddAttribute("script")->SetString(m_op->script.source.c_str());
  for (tU32 i = 0; i < m_op->paramCount; i++) saveParamToXml(i, e->AddChild("parameter"));
}

// Stores the base value of the parameter, in a form chosen by its storage kind: up to four
// numbered attributes for numbers, "value" for strings and a "path" child for paths.
// loadParamFromXml makes the same choice from the descriptor, since the file does not record the
// type, so both switches must change together.
void tGuiOp::saveParamToXml(tU32 index, tXmlElement* e) const {
  const tOpParamDescriptor& pd = m_op->GetParamDescriptor(index);
  e->AddAttribute("name")->SetString(pd.name);
  const tU32 n = GetParamComponents(pd.type);
  switch (GetParamStorage(pd.type)) {
    case tParamStorage::Float: {
      const tF32* v = m_op->GetFloatBase(index);
      for (tU32 c = 0; c < n && c < 4; c++) e->AddAttribute(kValueNames[c])->SetFloat(v[c]);
      break;
    }
    case tParamStorage::Int: {
      const tI32* v = m_op->GetIntBase(index);
      if (pd.type == tParamType::Flags || pd.type == tParamType::Bool) {
        // The stored 32-bit pattern: a negative value has no base-2 text of its own.
        e->AddAttribute("value0")->SetText(QString::number(tU32(v[0]), 2));
      } else {
        for (tU32 c = 0; c < n && c < 4; c++) e->AddAttribute(kValueNames[c])->SetInt(v[c]);
      }
      break;
    }
    case tParamStorage::String: {
      const char* s = m_op->GetString(index);
      e->AddAttribute("value")->SetString(s ? s : "");
      break;
    }
    case tParamStorage::Path:
      savePathToXml(*static_cast<const tPath*>(m_op->params[index].baseValue), e);
      break;
  }
}

// Fills an operator that already exists. Missing texts become empty and missing flags false, but a
// parameter without an element in the file keeps the value it has.
void tGuiOp::loadFromXml(const QDomElement& e) {
  m_op->script.source = tProjectTextBytes(e.attribute(QStringLiteral("script"))).constData();
  m_op->userName = tProjectTextBytes(e.attribute(QStringLiteral("username"))).constData();
  tI32 flag;
  tProjectReadInt(e, QStringLiteral("bypassed"), flag);
  m_op->bypassed = flag != 0;
  tProjectReadInt(e, QStringLiteral("hidden"), flag);
  m_op->hidden = flag != 0;
  for (QDomElement p = e.firstChildElement(QStringLiteral("parameter")); !p.isNull();
       p = p.nextSiblingElement(QStringLiteral("parameter"))) {
    // Parameters are matched by name and not by position, so their order in the file does not
    // matter and names the operator does not have are passed over. When a file repeats a number or
    // string parameter, the later element overwrites the earlier one.
    const QByteArray name = tProjectTextBytes(p.attribute(QStringLiteral("name")));
    for (tU32 i = 0; i < m_op->paramCount; i++) {
      if (std::strcmp(m_op->GetParamDescriptor(i).name, name.constData()) == 0) {
        loadParamFromXml(i, p);
      }
    }
  }
  // Marked after the last value is stored, so that the change covers the whole loaded state.
  m_op->SetChanged(true);
}

void tGuiOp::loadParamFromXml(tU32 index, const QDomElement& e) {
  const tOpParamDescriptor& pd = m_op->GetParamDescriptor(index);
  const tU32 n = GetParamComponents(pd.type);
  switch (GetParamStorage(pd.type)) {
    case tParamStorage::Float: {
      tF32* v = m_op->GetFloatBase(index);
      for (tU32 c = 0; c < n && c < 4; c++) {
        // Only the state -1 takes the default: "1e99" exceeds the float range and is replaced,
        // whereas a missing attribute or a text such as "abc" leaves the 0 that the reader stored.
        if (ReadFloatState(e, ValueName(c), v[c]) < 0) {
          v[c] = pd.defaultValue.f[c];
          LogLine(QString("Parameter '%1' of operator %2 holds no finite number in '%3': the "
                          "default was taken.")
                      .arg(pd.name)
                      .arg(m_op->id)
                      .arg(kValueNames[c]));
        }
      }
      break;
    }
    case tParamStorage::Int: {
      tI32* v = m_op->GetIntBase(index);
      if (pd.type == tParamType::Flags || pd.type == tParamType::Bool) {
        tProjectReadBits(e, QStringLiteral("value0"), v[0]);
      } else {
        for (tU32 c = 0; c < n && c < 4; c++) tProjectReadInt(e, ValueName(c), v[c]);
      }
      break;
    }
    case tParamStorage::String:
      m_op->SetString(index, tProjectTextBytes(e.attribute(QStringLiteral("value"))).constData());
      break;
    case tParamStorage::Path: {
      const QDomElement path = e.firstChildElement(QStringLiteral("path"));
      // Without a "path" child the current channels stay untouched; a child that is present but
      // empty clears them in loadPathFromXml.
      if (!path.isNull())
        loadPathFromXml(*static_cast<tPath*>(m_op->params[index].baseValue), path);
      break;
    }
  }
}

// --- Path element -----------------------------------------------------------------------------

void savePathToXml(const tPath& path, tXmlElement* paramElement) {
  tXmlElement* p = paramElement->AddChild("path");
  for (tU32 i = 0; i < path.channelCount && i < tPath::kMaxChannels; i++) {
    const tPathChannel& channel = path.channels[i];
    tXmlElement* c = p->AddChild("channel");
    c->AddAttribute("index")->SetUint(i);
    c->AddAttribute("loop")->SetInt(tI32(channel.holdLast));
    for (const tPathKey& key : channel.keys) {
      tXmlElement* k = c->AddChild("key");
      k->AddAttribute("interpol")->SetInt(tI32(key.interpolation));
      k->AddAttribute("time")->SetFloat(key.time);
      k->AddAttribute("value")->SetFloat(key.value);
    }
  }
}

// Replaces the whole content of the path. Channels are placed by their "index" attribute, and bad
// channels or keys are logged and left out while the rest still loads. Afterwards the keys of each
// loaded channel are in ascending time order.
void loadPathFromXml(tPath& path, const QDomElement& pathElement) {
  // Clears the channels beyond the current count as well, because the file may bring them back
  // into use.
  for (tPathChannel& c : path.channels) c.Clear();
  bool seen[tPath::kMaxChannels] = {};
  tU32 used = 1;  // a path keeps at least one channel
  for (QDomElement ce = pathElement.firstChildElement(QStringLiteral("channel")); !ce.isNull();
       ce = ce.nextSiblingElement(QStringLiteral("channel"))) {
    tI32 index, loop;
    // A missing or unreadable index reads as 0 and therefore means channel 0. The result of the
    // reader is not needed, as out is set either way.
    tProjectReadInt(ce, QStringLiteral("index"), index);
    if (index < 0 || index >= tI32(tPath::kMaxChannels)) {
      LogLine(QString("Path channel index %1 lies outside 0 to 5: the channel was skipped.")
                  .arg(index));
      continue;
    }
    if (seen[index]) {
      LogLine(QString("Path channel index %1 is repeated: the channel was skipped.").arg(index));
      continue;
    }
    seen[index] = true;
    // The count covers the highest index seen, not the number of elements: channels 0 and 3 alone
    // give 4, with 1 and 2 left empty.
    used = std::max(used, tU32(index) + 1);
    tPathChannel& channel = path.channels[index];
    tProjectReadInt(ce, QStringLiteral("loop"), loop);
    channel.holdLast = tU32(loop);
    for (QDomElement ke = ce.firstChildElement(QStringLiteral("key")); !ke.isNull();
         ke = ke.nextSiblingElement(QStringLiteral("key"))) {
      tI32 interpol;
      tF32 time, value;
      tProjectReadInt(ke, QStringLiteral("interpol"), interpol);
      // A missing time or value counts as 0 and the key is kept; only numbers that are not finite
      // or too large drop it.
      if (ReadFloatState(ke, QStringLiteral("time"), time) < 0 ||
          ReadFloatState(ke, QStringLiteral("value"), value) < 0) {
        LogLine(QString("Path channel %1 holds a key without finite time or value: the key was "
                        "skipped.")
                    .arg(index));
        continue;
      }
      if (interpol < 0 || interpol > 2) {
        LogLine(QString("Path key interpolation %1 lies outside 0 to 2: the key is cubic.")
                    .arg(interpol));
        interpol = 0;
      }
      tPathKey* k = channel.keys.Append();
      // Zeroes the fields that are not assigned below, so that nothing undefined is left in the
      // new key.
      std::memset(static_cast<void*>(k), 0, sizeof(*k));
      k->interpolation = tU32(interpol);
      k->time = time;
      k->value = value;
      // The back pointer names the channel the key lives in. The sort below moves whole keys
      // within that same channel, so the pointer stays right.
      k->channel = &channel;
    }
    // Keys at equal times keep their file order.
    std::stable_sort(channel.keys.begin(), channel.keys.end(),
                     [](const tPathKey& a, const tPathKey& b) { return a.time < b.time; });
  }
  if (std::none_of(std::begin(seen), std::end(seen), [](bool s) { return s; }))
    LogLine("Path holds no channel: one empty channel was kept.");
  path.channelCount = used;
}

// --- Page element -----------------------------------------------------------------------------

void tGuiOpPage::saveToXml(tXmlElement* pages) const {
  tXmlElement* e = pages->AddChild("page");
  e->AddAttribute("id")->SetUint(m_page->id);
  e->AddAttribute("name")->SetString(m_page->name.c_str());
  // The scene's item order, topmost first; the reader restores that stacking.
  for (const tGuiOp* op : opsTopmostFirst()) op->saveToXml(e);
}

// Creates the page's operators in two stages. Each element first yields an item, which needs
// class, name, place, size and id at construction, and then has its remaining values loaded; items
// enter the scene only after the whole list is read, because their stacking depends on the reverse
// order. An operator that cannot be created is logged and the others still load.
void tGuiOpPage::loadFromXml(const QDomElement& pageElement) {
  m_page->name = tProjectTextBytes(pageElement.attribute(QStringLiteral("name"))).constData();
  QList<tGuiOp*> loaded;
  for (QDomElement oe = pageElement.firstChildElement(QStringLiteral("operator")); !oe.isNull();
       oe = oe.nextSiblingElement(QStringLiteral("operator"))) {
    tI32 id, x, y, w, h;
    const bool hasId = tProjectReadInt(oe, QStringLiteral("id"), id);
    const QByteArray opClass = tProjectTextBytes(oe.attribute(QStringLiteral("class")));
    const QByteArray opName = tProjectTextBytes(oe.attribute(QStringLiteral("name")));
    tProjectReadInt(oe, QStringLiteral("xpos"), x);
    tProjectReadInt(oe, QStringLiteral("ypos"), y);
    tProjectReadInt(oe, QStringLiteral("width"), w);
    tProjectReadInt(oe, QStringLiteral("height"), h);
    // An id that is missing or 0 passes on as 0 without a message. A negative id, or one already
    // in the document, is reported and becomes 0 as well, which requests a fresh id.
    if (hasId && id != 0 && (!tProjectIdInRange(id) || g_demoDoc->FindOp(tID(id)))) {
      LogLine(QString("Operator id %1 is invalid or already taken: the operator gets a fresh id.")
                  .arg(id));
      id = 0;
    }
    tGuiOp* item = nullptr;
    // A height beyond the rows never fits (and must not overflow the area test).
    if (h <= kOpPageRows) {
      item = new tGuiOp(QString::fromUtf8(opClass), QString::fromUtf8(opName), tPoint(x, y), this,
                        tPoint(w, h), tID(id), false);
    }
    if (!item || !item->getOp()) {
      // The item can exist without an operator, in which case it is discarded here; when the
      // height test kept it from being made, this deletes null, which does nothing.
      delete item;
      LogLine(QString("An operator of type '%1 :: %2' could not be created!")
                  .arg(QString::fromUtf8(opClass), QString::fromUtf8(opName)));
      continue;
    }
    item->loadFromXml(oe);
    loaded.append(item);
  }
  // Written topmost first: added last to first, each item lands on top of the ones after it in
  // the file, so the page saves again in the order it was read.
  for (int i = loaded.size() - 1; i >= 0; i--) addItem(loaded[i]);
}

// --- Page tree --------------------------------------------------------------------------------

void tPageTree::saveToXml(tXmlElement* root) {
  m_savedNames.clear();
  tXmlElement* e = root->AddChild("pagetree");
  for (int i = 0; i < topLevelItemCount(); i++) saveItemToXml(topLevelItem(i), e);
}

void tPageTree::saveItemToXml(QTreeWidgetItem* item, tXmlElement* parent) {
  tOpPage* page = itemPage(item);
  tXmlElement* e = parent->AddChild("item");
  // The item's text as UTF-8 under the file's byte rule, like every document text.
  m_savedNames.append(item->text(0).toUtf8());
  // The pointer goes into the bytes just appended to the member list, which keeps them beyond this
  // call, until the next save clears it.
  e->AddAttribute("name")->SetString(m_savedNames.last().constData());
  // An item without a page is stored with id 0, which loadItemsFromXml treats as naming no page.
  e->AddAttribute("pageid")->SetUint(page ? page->id : 0);
  e->AddAttribute("expanded")->SetInt(item->isExpanded() ? 1 : 0);
  for (int i = 0; i < item->childCount(); i++) saveItemToXml(item->child(i), e);
}

// The pages must already be in g_demoDoc, because items find their page there by id. Pages with an
// item in the widget are collected first and count as listed, so the file cannot give them a
// second one. Whatever the file leaves out is appended at the top level, under the page's own
// name; when the file has no tree at all, this happens for the remaining pages without a message.
void tPageTree::loadFromXml(const QDomElement& root) {
  const QDomElement tree = root.firstChildElement(QStringLiteral("pagetree"));
  m_listedPages.clear();
  QTreeWidgetItemIterator it(this);
  for (; *it; ++it) m_listedPages.insert(itemPage(*it));
  if (!tree.isNull()) loadItemsFromXml(invisibleRootItem(), tree);
  // Pages the tree does not list could never be shown: give each an item of its own.
  if (!g_demoDoc) return;
  for (tOpPage* page : g_demoDoc->pages) {
    if (m_listedPages.contains(page)) continue;
    if (!tree.isNull()) {
      LogLine(QString("Page %1 has no item in the page tree: an item was added.").arg(page->id));
    }
    newItem(invisibleRootItem(), page, tProjectDisplayText(page->name.c_str()));
  }
}

// Recreates the items below one parent and descends into their children. A page gets at most one
// item here, tracked through m_listedPages.
void tPageTree::loadItemsFromXml(QTreeWidgetItem* parent, const QDomElement& parentElement) {
  for (QDomElement ie = parentElement.firstChildElement(QStringLiteral("item")); !ie.isNull();
       ie = ie.nextSiblingElement(QStringLiteral("item"))) {
    tI32 pageId;
    tProjectReadInt(ie, QStringLiteral("pageid"), pageId);
    tOpPage* page = g_demoDoc && pageId != 0 ? g_demoDoc->FindPage(tID(pageId)) : nullptr;
    if (!page || m_listedPages.contains(page)) {
      LogLine(QString(page ? "Page tree item for page %1 is repeated: the item was skipped."
                           : "Page tree item names no page (%1): the item was skipped.")
                  .arg(pageId));
      // The children of a skipped item are kept and move up one level: if A holds an unknown item
      // that holds B, B becomes a child of A.
      loadItemsFromXml(parent, ie);
      continue;
    }
    const QByteArray name = tProjectTextBytes(ie.attribute(QStringLiteral("name")));
    QTreeWidgetItem* item = newItem(parent, page, QString::fromUtf8(name));
    // Entered before the descent, so that a nested item naming the same page is recognised as a
    // repeat.
    m_listedPages.insert(page);
    loadItemsFromXml(item, ie);
    tI32 expanded;
    tProjectReadInt(ie, QStringLiteral("expanded"), expanded);
    item->setExpanded(expanded != 0);
  }
}
