#include "gui/dockwidgets/opview/opclipboard.hpp"

#include <QDomDocument>
#include <algorithm>
#include <vector>

#include "gui/dockwidgets/opview/guiop.hpp"
#include "gui/dockwidgets/opview/guioppage.hpp"
#include "gui/dockwidgets/opview/projectfile.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/opdescriptors.hpp"
#include "opstacking/oppage.hpp"
#include "system/xml.hpp"

const char* const kOpClipboardMimeType = "tavrin-operator/xml";

QByteArray tWriteOpsXml(const QList<tGuiOp*>& items) {
  tXmlDocument doc("operators");
  for (tGuiOp* item : items) item->saveToXml(doc.root);
  QByteArray text;
  doc.Write(text);
  return text;
}

namespace {
// Whether an operator at pos (>= 0) with that extent ends beyond limit; a negative extent
// counts as the huge unsigned value it is.
bool EndsBeyond(tI64 pos, tI32 extent, tI64 limit) { return pos + tI64(tU32(extent)) > limit; }
}  // namespace

QList<tGuiOp*> tPasteOpsXml(tGuiOpPage* scene, const QByteArray& data, tPoint insertAt) {
  QList<tGuiOp*> pasted;
  if (!scene || !g_demoDoc) return pasted;
  QDomDocument dom;
  dom.setContent(data);  // unreadable text gives no elements
  const QDomElement root = dom.firstChildElement(QStringLiteral("operators"));
  std::vector<QDomElement> elements;
  for (QDomElement e = root.firstChildElement(QStringLiteral("operator")); !e.isNull();
       e = e.nextSiblingElement(QStringLiteral("operator"))) {
    elements.push_back(e);
  }
  tI64 minX = 0, minY = 0;
  for (size_t i = 0; i < elements.size(); i++) {
    tI32 x, y;
    tProjectReadInt(elements[i], QStringLiteral("xpos"), x);
    tProjectReadInt(elements[i], QStringLiteral("ypos"), y);
    minX = i == 0 ? x : std::min(minX, tI64(x));
    minY = i == 0 ? y : std::min(minY, tI64(y));
  }
  std::vector<tID> storedIds;
  for (const QDomElement& e : elements) {
    tI32 x, y, w, h, id;
    tProjectReadInt(e, QStringLiteral("xpos"), x);
    tProjectReadInt(e, QStringLiteral("ypos"), y);
    tProjectReadInt(e, QStringLiteral("width"), w);
    tProjectReadInt(e, QStringLiteral("height"), h);
    tProjectReadInt(e, QStringLiteral("id"), id);
    // 64 bits: outside values must not wrap around into the page.
    const tI64 nx = tI64(x) - minX + insertAt.x, ny = tI64(y) - minY + insertAt.y;
    if (EndsBeyond(ny, h, kOpPageRows) || EndsBeyond(nx, w, kOpPageColumns)) continue;
    const QByteArray opClass = tProjectTextBytes(e.attribute(QStringLiteral("class")));
    const QByteArray opName = tProjectTextBytes(e.attribute(QStringLiteral("name")));
    tGuiOp* item = new tGuiOp(QString::fromUtf8(opClass), QString::fromUtf8(opName),
                              tPoint(tI32(nx), tI32(ny)), scene, tPoint(w, h), 0, false);
    if (!item->getOp()) {
      delete item;
      continue;
    }
    item->loadFromXml(e);
    scene->addItem(item);
    pasted.append(item);
    storedIds.push_back(tID(id));
  }
  // Links among the pasted operators follow them to their new ids; links elsewhere keep the
  // ids they had when copied.
  for (int i = 0; i < pasted.size(); i++) {
    tOp* op = pasted[i]->getOp();
    for (tU32 p = 0; p < op->paramCount; p++) {
      if (op->GetParamDescriptor(p).type != tParamType::Link) continue;
      const tID link = op->GetLink(p);
      for (int k = 0; k < pasted.size(); k++) {
        if (k != i && link == storedIds[size_t(k)]) {
          op->SetLink(p, pasted[k]->getOp()->id);
          break;
        }
      }
    }
  }
  g_demoDoc->ConnectPages();
  // Their scripts refer to operators by name: resolved now that everything is in place.
  for (tGuiOp* item : pasted) {
    tOp* op = item->getOp();
    if (op->script.source.Length() > 0) op->CompileScript(op->script.source);
  }
  return pasted;
}
