#pragma once
// The operator clipboard: operators as the project file's "operator" elements under one
// "operators" root, carried under the MIME type "tavrin-operator/xml". The page view copies
// and pastes through these; the fuzz target reads through the same paste. GUI thread only.

#include <QByteArray>
#include <QList>

#include "math/vector.hpp"

class tGuiOp;
class tGuiOpPage;

extern const char* const kOpClipboardMimeType;  // "tavrin-operator/xml"

// The clipboard text of the items' operators, in the given order.
QByteArray tWriteOpsXml(const QList<tGuiOp*>& items);
// Creates the operators of a clipboard text on the scene with the group's top-left corner at
// the insert cell: what does not fit or has no type is skipped, links among the pasted
// operators are renumbered to the new ids, their scripts compiled, the pages connected. Any
// bytes are accepted. Returns the new items (added to the scene) in paste order.
QList<tGuiOp*> tPasteOpsXml(tGuiOpPage* scene, const QByteArray& data, tPoint insertAt);
