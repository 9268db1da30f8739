/*
 * Walks the document's pages and collects the operators whose resolved form yields the wanted
 * type, each with its display names.
 */
#include "gui/dockwidgets/resolvedops.hpp"

#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"

namespace {
QString NameOrNone(const tString& s) {
  return s.Length() ? QString::fromUtf8(s.c_str()) : QStringLiteral("<noname>");
}
}  // namespace

QVector<tListedOp> tListOpsResolvingTo(tOpResultType type, const tOp* leaveOut) {
  QVector<tListedOp> listed;
  if (!g_demoDoc) return listed;
  for (tOpPage* page : g_demoDoc->pages) {
    for (tOp* op : page->ops) {
      // Both tests come before Resolve, so neither the operator about to go nor one in error is
      // resolved.
      if (op == leaveOut || op->error != tOpError::None) continue;
      if (op->Resolve()->descriptor->outputType != type) continue;
      listed.append({op, NameOrNone(op->userName), NameOrNone(page->name)});
    }
  }
  return listed;
}
