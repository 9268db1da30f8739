#pragma once
// The operators a view lists in its combo box: every error-free operator of the document whose
// resolved operator has the output type, pages in order and each page in its operators' order,
// with its user name and its page's name ("<noname>" for an empty one). The path and the
// sequencer view list their operators with it. GUI thread only.

#include <QString>
#include <QVector>

#include "opstacking/opdescriptors.hpp"

class tOp;

struct tListedOp {
  tOp* op;       // the listed operator itself, not the one it resolves to; not owned
  QString name;  // the user name, or "<noname>"
  QString page;  // the page's name, or "<noname>"
};

// leaveOut (may be null): an operator that is still on its page but about to go, as during its
// OpRemoved broadcast; it is not listed.
QVector<tListedOp> tListOpsResolvingTo(tOpResultType type, const tOp* leaveOut);
