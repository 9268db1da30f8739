#pragma once
// The docking container's layout as one line of text, so that a test states a whole
// arrangement at once: H[..] and V[..] splitters, (a,b) sections, then the floating windows
// {f} ({f-} when hidden).
#include <QSplitter>
#include <QString>
#include <functional>
#include <string>

#include "gui/docking/containerwidget.hpp"
#include "gui/docking/floatingwidget.hpp"
#include "gui/docking/sectionwidget.hpp"

// What a content is called in the text, from its unique name.
using tDockNamer = std::function<std::string(const QString& uniqueName)>;

inline std::string tDockUniqueName(const QString& uniqueName) { return uniqueName.toStdString(); }

// The tree below w; with markCurrent the current tab of each section carries a star.
inline std::string tDescribeDockTree(QWidget* w, const tDockNamer& name, bool markCurrent) {
  if (QSplitter* sp = qobject_cast<QSplitter*>(w)) {
    std::string s = sp->orientation() == Qt::Horizontal ? "H[" : "V[";
    for (int i = 0; i < sp->count(); i++) {
      s += (i ? "," : "") + tDescribeDockTree(sp->widget(i), name, markCurrent);
    }
    return s + "]";
  }
  if (ADS::SectionWidget* sec = qobject_cast<ADS::SectionWidget*>(w)) {
    std::string s = "(";
    for (int i = 0; i < sec->count(); i++) {
      s += (i ? "," : "") + name(sec->contents()[i].content->uniqueName());
      if (markCurrent && i == sec->currentIndex()) s += "*";
    }
    return s + ")";
  }
  return "?";
}

// The container's tree ("-" when it has none) followed by its floating windows.
inline std::string tDescribeDockLayout(ADS::ContainerWidget* c, const tDockNamer& name,
                                       bool markCurrent) {
  std::string s = c->rootSplitter() ? tDescribeDockTree(c->rootSplitter(), name, markCurrent) : "-";
  for (ADS::FloatingWidget* f : c->floatingWidgets()) {
    s += " {" + name(f->data().content->uniqueName()) + (f->isLogicallyVisible() ? "" : "-") + "}";
  }
  return s;
}
