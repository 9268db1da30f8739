/*
 * Keeps dockable contents in a tree of nested splitters with sections as leaves, in floating
 * windows, or in a list of hidden items. A content is in one of these at a time: a move takes its
 * title and content widgets out of the old place as one record and puts that record into the new
 * one. Taking a content out can leave an empty section behind, which is pruned only after the
 * drop, as it may be the target. The same tree is written to and rebuilt from a saved layout, with
 * contents matched by their unique names.
 */
#include "gui/docking/containerwidget.hpp"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QSplitter>
#include <algorithm>
#include <functional>

#include "gui/docking/dropoverlay.hpp"
#include "gui/docking/floatingwidget.hpp"
#include "gui/docking/sectionwidget.hpp"
#include "system/log.hpp"

namespace ADS {

namespace {
// Widgets that may be inside a running event handler (a section's close button, a tab being
// dragged) leave the tree at once and are freed when control is back in the event loop.
void Discard(QWidget* w) {
  w->hide();
  w->setParent(nullptr);
  w->deleteLater();
}

// A splitter given sizes by a restore reports those sizes until it has been laid out, so a
// layout saved right after a restore (before any event loop pass) saves what was restored.
class tDockSplitter : public QSplitter {
 public:
  tDockSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {}
  void setRestoredSizes(const QList<int>& sizes) {
    m_pending = sizes;
    setSizes(sizes);
  }
  // The pending sizes count only while there is one for each child. A child added or removed after
  // the restore makes them stale, and the live sizes are used.
  QList<int> savedSizes() const { return m_pending.size() == count() ? m_pending : sizes(); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QSplitter::resizeEvent(event);
    // A resize to an empty area is no real layout, so the pending sizes survive it. The first real
    // one, done by the base class just above, ends them.
    if (!size().isEmpty()) m_pending.clear();
  }

 private:
  QList<int> m_pending;
};

QList<int> SavedSizes(QSplitter* sp) {
  tDockSplitter* d = dynamic_cast<tDockSplitter*>(sp);
  return d ? d->savedSizes() : sp->sizes();
}
}  // namespace

ContainerWidget::ContainerWidget(QWidget* parent) : QFrame(parent) {
  setObjectName("dockContainer");
  m_mainLayout = new QBoxLayout(QBoxLayout::TopToBottom, this);
  m_mainLayout->setContentsMargins(0, 0, 0, 0);
  m_mainLayout->setSpacing(0);
  m_overlay = new DropOverlay(this);
}

ContainerWidget::~ContainerWidget() {}

SectionContent::RefPtr ContainerWidget::findContent(const QString& uniqueName) const {
  // The table holds weak references: an unknown name and a content that has since been freed both
  // give null.
  return m_contents.value(uniqueName).toStrongRef();
}

void ContainerWidget::registerContent(const SectionContent::RefPtr& sc) {
  m_contents.insert(sc->uniqueName(), sc);
}

// Hides the two widgets and makes the container their parent, so that it owns them while no
// section or window does. Either may be null.
void ContainerWidget::parkWidgets(const InternalContentData& data) {
  for (QWidget* w :
       {static_cast<QWidget*>(data.titleWidget), static_cast<QWidget*>(data.contentWidget)}) {
    if (!w) continue;
    w->hide();
    w->setParent(this);
  }
}

InternalContentData ContainerWidget::wrap(const SectionContent::RefPtr& sc) {
  InternalContentData data;
  data.content = sc;
  data.titleWidget = new SectionTitleWidget(sc, this);
  data.contentWidget = new SectionContentWidget(sc, this);
  parkWidgets(data);
  return data;
}

SectionWidget* ContainerWidget::sectionOf(const SectionContent::RefPtr& sc) const {
  if (!sc) return nullptr;
  for (SectionWidget* s : m_sections) {
    if (s->indexOf(sc->uniqueName()) >= 0) return s;
  }
  return nullptr;
}

FloatingWidget* ContainerWidget::floatingOf(const SectionContent::RefPtr& sc) const {
  if (!sc) return nullptr;
  for (FloatingWidget* f : m_floatings) {
    if (f->data().content == sc) return f;
  }
  return nullptr;
}

int ContainerWidget::hiddenIndexOf(const QString& uniqueName) const {
  for (int i = 0; i < m_hidden.size(); i++) {
    if (m_hidden[i].data.content->uniqueName() == uniqueName) return i;
  }
  return -1;
}

// The new section is listed but sits in no splitter yet: the caller must insert it into the tree.
SectionWidget* ContainerWidget::newSection() {
  SectionWidget* s = new SectionWidget(this);
  m_sections.append(s);
  return s;
}

// All dock splitters must be made here: restoreState casts them to tDockSplitter without a check,
// and SavedSizes needs that type to find sizes not laid out yet.
QSplitter* ContainerWidget::newSplitter(Qt::Orientation orientation) {
  QSplitter* s = new tDockSplitter(orientation, this);
  s->setObjectName("dockSplitter");
  s->setChildrenCollapsible(false);
  return s;
}

// Does not touch an old root: a caller that replaces one must first take it out of the layout.
void ContainerWidget::setRoot(QSplitter* root) {
  m_root = root;
  if (root) m_mainLayout->addWidget(root);
}

SectionWidget* ContainerWidget::addSectionContent(const SectionContent::RefPtr& sc,
                                                  SectionWidget* sw, DropArea area) {
  // The content must be made for this container and be the one registered under its name. The
  // checks below also refuse one that is already placed, floating or hidden, or that lacks one of
  // its widgets.
  if (!sc || sc->containerWidget() != this || findContent(sc->uniqueName()) != sc) return nullptr;
  if (sectionOf(sc) || floatingOf(sc) || hiddenIndexOf(sc->uniqueName()) >= 0) return nullptr;
  if (!sc->titleWidget() || !sc->contentWidget()) return nullptr;
  return dropContent(wrap(sc), sw, area);
}

SectionWidget* ContainerWidget::dropContent(const InternalContentData& data, SectionWidget* target,
                                            DropArea area) {
  if (area != TopDropArea && area != RightDropArea && area != BottomDropArea &&
      area != LeftDropArea) {
    area = CenterDropArea;
  }
  // A section that has left the container is treated as no target, which makes the drop go to the
  // container's edge or its first filled section.
  if (target && !m_sections.contains(target)) target = nullptr;
  bool anyFilled = false;
  for (SectionWidget* s : m_sections) anyFilled |= s->count() > 0;
  if (!anyFilled && !target) {
    // An empty container: the first content opens the first section, wherever it was aimed.
    SectionWidget* s = newSection();
    if (!m_root) setRoot(newSplitter(Qt::Horizontal));
    m_root->addWidget(s);
    s->addContent(data, true);
    return s;
  }
  if (!target) {
    switch (area) {
      case TopDropArea:
        return dropOuter(data, Qt::Vertical, false);
      case RightDropArea:
        return dropOuter(data, Qt::Horizontal, true);
      case BottomDropArea:
        return dropOuter(data, Qt::Vertical, true);
      case LeftDropArea:
        return dropOuter(data, Qt::Horizontal, false);
      default:
        for (SectionWidget* s : m_sections) {
          // The first section with content takes a centre drop that has no target. There is one,
          // since a container without any has returned above.
          if (!target && s->count() > 0) target = s;
        }
        break;
    }
  }
  if (area == CenterDropArea) {
    target->addContent(data, true);
    return target;
  }
  return dropBeside(data, target, area);
}

SectionWidget* ContainerWidget::dropBeside(const InternalContentData& data, QWidget* target,
                                           DropArea area) {
  const Qt::Orientation orientation =
      (area == TopDropArea || area == BottomDropArea) ? Qt::Vertical : Qt::Horizontal;
  const bool after = (area == RightDropArea || area == BottomDropArea);
  // A remembered neighbour can have become the root since, when pruning handed the top over to it.
  // No splitter surrounds it then, so the drop goes to the outer edge.
  if (target == m_root) return dropOuter(data, orientation, after);
  QSplitter* parent = qobject_cast<QSplitter*>(target->parentWidget());
  SectionWidget* s = newSection();
  s->addContent(data, true);
  const int index = parent->indexOf(target);
  // A parent that runs the right way, or has one child and can be turned, takes the section
  // directly: right of index 1 inserts at 2, left of index 1 inserts at 1 and pushes the target
  // on.
  if (parent->orientation() == orientation || parent->count() == 1) {
    parent->setOrientation(orientation);
    parent->insertWidget(index + (after ? 1 : 0), s);
  } else {
    // Split the target's place: a new splitter takes it, holding the target and the new one.
    const QList<int> sizes = parent->sizes();
    QSplitter* split = newSplitter(orientation);
    // In a vertical parent [A, B], a drop right of B ends as [A, [B, new]]. The split goes in at
    // the target's index before the target moves into it, so the parent has two children again
    // when its old sizes are set.
    parent->insertWidget(index, split);
    split->addWidget(after ? target : static_cast<QWidget*>(s));
    split->addWidget(after ? static_cast<QWidget*>(s) : target);
    parent->setSizes(sizes);
  }
  return s;
}

// Tells whether a remembered neighbour can still be dropped beside. An emptied section does not
// count, and a discarded widget has left the tree and fails the ancestor test.
bool ContainerWidget::isPlaced(QWidget* w) const {
  if (!w || !m_root) return false;
  if (SectionWidget* s = qobject_cast<SectionWidget*>(w)) {
    if (!m_sections.contains(s) || s->count() == 0) return false;
  }
  return w == m_root || m_root->isAncestorOf(w);
}

// Needs a root; the callers come here with a filled section in the tree or with the root itself as
// target. A root of the other orientation with several children is wrapped: a top drop on
// horizontal [A, B] gives vertical [new, [A, B]].
SectionWidget* ContainerWidget::dropOuter(const InternalContentData& data,
                                          Qt::Orientation orientation, bool append) {
  SectionWidget* s = newSection();
  s->addContent(data, true);
  if (m_root->orientation() == orientation || m_root->count() <= 1) {
    m_root->setOrientation(orientation);
    if (append) {
      m_root->addWidget(s);
    } else {
      m_root->insertWidget(0, s);
    }
    return s;
  }
  QSplitter* old = m_root;
  m_mainLayout->removeWidget(old);
  QSplitter* root = newSplitter(orientation);
  root->addWidget(append ? static_cast<QWidget*>(old) : s);
  root->addWidget(append ? static_cast<QWidget*>(s) : old);
  setRoot(root);
  return s;
}

void ContainerWidget::removeEmptySections() {
  // Runs backwards, so that removing an entry does not shift those still to be visited.
  for (int i = m_sections.size() - 1; i >= 0; i--) {
    SectionWidget* s = m_sections[i];
    if (s->count() > 0) continue;
    m_sections.removeAt(i);
    QSplitter* parent = qobject_cast<QSplitter*>(s->parentWidget());
    // Detaches the section at once, so the splitter's count is already right when it is pruned.
    Discard(s);
    if (parent) pruneSplitter(parent);
  }
}

// Removes a splitter without children and then looks at its parent, which may have become empty or
// single in turn. A splitter with one child gives its place to the child, except that the root
// keeps a lone section, which so still has a splitter around it.
void ContainerWidget::pruneSplitter(QSplitter* splitter) {
  QSplitter* parent = qobject_cast<QSplitter*>(splitter->parentWidget());
  if (splitter->count() == 0) {
    if (splitter == m_root) {
      m_mainLayout->removeWidget(splitter);
      m_root = nullptr;
    }
    Discard(splitter);
    if (parent) pruneSplitter(parent);
    return;
  }
  if (splitter->count() != 1) return;
  QWidget* child = splitter->widget(0);
  if (splitter == m_root) {
    // A root holding just another splitter hands the top over to it.
    if (QSplitter* inner = qobject_cast<QSplitter*>(child)) {
      m_mainLayout->removeWidget(splitter);
      m_root = nullptr;
      setRoot(inner);
      Discard(splitter);
    }
    return;
  }
  if (!parent) return;
  // Replacing a splitter by its child leaves the number of the parent's children unchanged, so
  // sizes read now still fit by index afterwards.
  const QList<int> sizes = parent->sizes();
  parent->insertWidget(parent->indexOf(splitter), child);
  Discard(splitter);
  parent->setSizes(sizes);
}

// Looks through sections, floating windows and hidden items in turn and hands over the record. A
// section emptied by this stays in the tree, so the caller must run removeEmptySections once it no
// longer needs it as a target.
bool ContainerWidget::takeContent(const QString& uniqueName, InternalContentData* data) {
  for (SectionWidget* s : m_sections) {
    if (s->takeContent(uniqueName, data)) return true;
  }
  for (int i = 0; i < m_floatings.size(); i++) {
    FloatingWidget* f = m_floatings[i];
    if (!f->data().content || f->data().content->uniqueName() != uniqueName) continue;
    *data = f->takeData();
    m_floatings.removeAt(i);
    Discard(f);
    return true;
  }
  const int h = hiddenIndexOf(uniqueName);
  if (h < 0) return false;
  *data = m_hidden.takeAt(h).data;
  return true;
}

bool ContainerWidget::removeSectionContent(const SectionContent::RefPtr& sc) {
  if (!sc) return false;
  InternalContentData data;
  if (!takeContent(sc->uniqueName(), &data)) return false;
  removeEmptySections();
  delete data.titleWidget;
  delete data.contentWidget;
  // Another content may be registered under this name by now; only this one's entry is removed.
  if (findContent(sc->uniqueName()) == sc) m_contents.remove(sc->uniqueName());
  return true;
}

bool ContainerWidget::hideSectionContent(const SectionContent::RefPtr& sc) {
  if (!sc) return false;
  if (SectionWidget* s = sectionOf(sc)) {
    HiddenItem item;
    // The place is recorded before the content is taken and the section pruned, while indexes and
    // sizes still hold.
    item.preferredIndex = s->indexOf(sc->uniqueName());
    QSplitter* parent = qobject_cast<QSplitter*>(s->parentWidget());
    // The last content takes its section with it, so a neighbour, a side and a size are kept as
    // well. In horizontal [A, B, C], hiding C keeps B and the right side; hiding A keeps B and the
    // left side.
    if (s->count() == 1 && parent && parent->count() > 1) {
      const int index = parent->indexOf(s);
      const bool last = index == parent->count() - 1;
      const bool horizontal = parent->orientation() == Qt::Horizontal;
      item.neighbour = parent->widget(last ? index - 1 : index + 1);
      item.side = last ? (horizontal ? RightDropArea : BottomDropArea)
                       : (horizontal ? LeftDropArea : TopDropArea);
      item.size = SavedSizes(parent).value(index);
    }
    s->takeContent(sc->uniqueName(), &item.data);
    item.preferredSection = s;
    m_hidden.append(item);
    removeEmptySections();
    emit sectionContentVisibilityChanged(sc, false);
    return true;
  }
  FloatingWidget* f = floatingOf(sc);
  if (!f || !f->isLogicallyVisible()) return false;
  // A floating content keeps its window and its entry in m_floatings; it never goes to m_hidden
  // from here.
  f->setLogicallyVisible(false);
  emit sectionContentVisibilityChanged(sc, false);
  return true;
}

bool ContainerWidget::showSectionContent(const SectionContent::RefPtr& sc) {
  if (!sc) return false;
  const int h = hiddenIndexOf(sc->uniqueName());
  if (h >= 0) {
    showHidden(m_hidden.takeAt(h));
    emit sectionContentVisibilityChanged(sc, true);
    return true;
  }
  FloatingWidget* f = floatingOf(sc);
  if (!f || f->isLogicallyVisible()) return false;
  f->setLogicallyVisible(true);
  emit sectionContentVisibilityChanged(sc, true);
  return true;
}

// Tries the old section first, then the old side of the old neighbour, then the right edge of the
// container.
void ContainerWidget::showHidden(const HiddenItem& item) {
  SectionWidget* preferred = item.preferredSection;
  if (preferred && m_sections.contains(preferred) && preferred->count() > 0) {
    preferred->addContent(item.data, true, item.preferredIndex);
    return;
  }
  if (!isPlaced(item.neighbour)) {
    dropContent(item.data, nullptr, RightDropArea);
    return;
  }
  SectionWidget* s = dropBeside(item.data, item.neighbour, item.side);
  // Give it back its size, taken from the neighbour that grew when it left.
  QSplitter* parent = qobject_cast<QSplitter*>(s->parentWidget());
  const int i = parent->indexOf(s);
  // Placed left of or above the neighbour, the section has it at the next index, otherwise at the
  // one before.
  const int j = (item.side == LeftDropArea || item.side == TopDropArea) ? i + 1 : i - 1;
  QList<int> sizes = parent->sizes();
  if (item.size <= 0 || j < 0 || j >= sizes.size()) return;
  int room = sizes[i] + sizes[j];
  if (room == 0) {
    // A splitter made just now has no sizes yet: the neighbour's extent, less the new
    // handle, is the room.
    const QWidget* n = parent->widget(j);
    room = (parent->orientation() == Qt::Horizontal ? n->width() : n->height()) -
           parent->handleWidth();
  }
  // With 600 for both and an old size of 200, the neighbour keeps 400. If the old size would leave
  // the neighbour nothing, the splitter's own division stays.
  if (room > item.size) {
    sizes[j] = room - item.size;
    sizes[i] = item.size;
    parent->setSizes(sizes);
  }
}

void ContainerWidget::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // The filter goes on the window that holds the container at this show, so that activating that
  // window raises the floating ones.
  window()->removeEventFilter(this);
  window()->installEventFilter(this);
  showFloatings();
  // A window manager stacks the newly mapped main window on top of what was shown with it.
  QMetaObject::invokeMethod(this, &ContainerWidget::raiseFloatings, Qt::QueuedConnection);
}

bool ContainerWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window() && event->type() == QEvent::WindowActivate) raiseFloatings();
  return QFrame::eventFilter(watched, event);
}

void ContainerWidget::showFloatings() {
  for (FloatingWidget* f : m_floatings) f->setLogicallyVisible(f->isLogicallyVisible());
}

void ContainerWidget::raiseFloatings() {
  for (FloatingWidget* f : m_floatings) {
    if (f->isVisible()) f->raise();
  }
}

bool ContainerWidget::isSectionContentVisible(const SectionContent::RefPtr& sc) const {
  // A content in a section counts as visible even when its tab is not the current one.
  if (sectionOf(sc)) return true;
  const FloatingWidget* f = floatingOf(sc);
  return f && f->isLogicallyVisible();
}

bool ContainerWidget::containsSectionContent(const SectionContent::RefPtr& sc) const {
  return sc && (sectionOf(sc) || floatingOf(sc) || hiddenIndexOf(sc->uniqueName()) >= 0);
}

SectionWidget* ContainerWidget::moveContent(const SectionContent::RefPtr& sc, SectionWidget* target,
                                            DropArea area) {
  if (!sc) return nullptr;
  // Read before the take, after which the content is nowhere. Hidden contents can be moved too,
  // and only then is a change reported.
  const bool wasVisible = isSectionContentVisible(sc);
  InternalContentData data;
  if (!takeContent(sc->uniqueName(), &data)) return nullptr;
  // The source section may be the target itself: it stays until the drop is done.
  SectionWidget* s = dropContent(data, target, area);
  removeEmptySections();
  if (!wasVisible) emit sectionContentVisibilityChanged(sc, true);
  return s;
}

FloatingWidget* ContainerWidget::floatContent(const SectionContent::RefPtr& sc,
                                              const QPoint& globalTopLeft) {
  SectionWidget* s = sectionOf(sc);
  if (!s) return nullptr;
  // Read before the section is emptied and perhaps pruned. Each dimension is raised on its own:
  // 300 x 100 becomes 300 x 160.
  const QSize size = s->size().expandedTo(QSize(240, 160));
  InternalContentData data;
  s->takeContent(sc->uniqueName(), &data);
  removeEmptySections();
  FloatingWidget* f = new FloatingWidget(this, data);
  m_floatings.append(f);
  f->resize(size);
  f->move(globalTopLeft);
  f->setLogicallyVisible(true);
  return f;
}

void ContainerWidget::dragFloatingMoved(FloatingWidget*, const QPoint& globalPos) {
  m_overlay->track(mapFromGlobal(globalPos));
}

void ContainerWidget::dragFloatingReleased(FloatingWidget* floating, const QPoint& globalPos) {
  // Tracked once more so that the area belongs to the point of release. Area and section are read
  // before the overlay is hidden.
  m_overlay->track(mapFromGlobal(globalPos));
  const DropArea area = m_overlay->currentArea();
  SectionWidget* target = m_overlay->currentSection();
  m_overlay->hideOverlay();
  if (area == InvalidDropArea || !m_floatings.contains(floating)) return;
  moveContent(floating->data().content, target, area);
}

// --- saving -------------------------------------------------------------------------------

void ContainerWidget::saveItem(QWidget* widget, tLayoutItem* item) const {
  if (QSplitter* sp = qobject_cast<QSplitter*>(widget)) {
    item->kind = tLayoutItem::Splitter;
    // 1 is horizontal and 2 vertical; restoreItem reads any value other than 2 as horizontal.
    item->orientation = sp->orientation() == Qt::Horizontal ? 1 : 2;
    for (int size : SavedSizes(sp)) item->sizes.append(size);
    // Sized before the recursion, which writes through pointers to the elements; growing the
    // vector meanwhile could invalidate them.
    item->children.resize(size_t(sp->count()));
    for (int i = 0; i < sp->count(); i++) saveItem(sp->widget(i), &item->children[size_t(i)]);
    return;
  }
  SectionWidget* s = qobject_cast<SectionWidget*>(widget);
  if (!s) {
    item->kind = tLayoutItem::Empty;
    return;
  }
  item->kind = tLayoutItem::Section;
  item->currentIndex = s->currentIndex();
  for (int i = 0; i < s->count(); i++) {
    item->contents.push_back({s->contents()[i].content->uniqueName(), true, i});
  }
  // Hidden contents are stored with the section they return to, at the index they had there.
  for (const HiddenItem& h : m_hidden) {
    if (h.preferredSection == s) {
      item->contents.push_back({h.data.content->uniqueName(), false, h.preferredIndex});
    }
  }
}

QByteArray ContainerWidget::saveState() const {
  tLayoutState state;
  for (FloatingWidget* f : m_floatings) {
    state.floating.push_back(
        {f->data().content->uniqueName(), f->saveGeometry(), f->isLogicallyVisible()});
  }
  // Marker 0 means no tree, and every hidden content is then listed by name alone. With marker 1
  // only those without a surviving section are, as saveItem stores the others.
  if (!m_root || m_sections.isEmpty()) {
    state.marker = 0;
    for (const HiddenItem& h : m_hidden) state.hidden.append(h.data.content->uniqueName());
  } else {
    state.marker = 1;
    saveItem(m_root, &state.top);
    for (const HiddenItem& h : m_hidden) {
      if (!h.preferredSection || !m_sections.contains(h.preferredSection)) {
        state.hidden.append(h.data.content->uniqueName());
      }
    }
    // The section index lists the sections in the order the hierarchy meets them.
    QList<SectionWidget*> order;
    std::function<void(QWidget*)> collect = [&](QWidget* w) {
      if (QSplitter* sp = qobject_cast<QSplitter*>(w)) {
        for (int i = 0; i < sp->count(); i++) collect(sp->widget(i));
      } else if (SectionWidget* s = qobject_cast<SectionWidget*>(w)) {
        order.append(s);
      }
    };
    collect(m_root);
    for (SectionWidget* s : order) {
      tLayoutSectionIndex index;
      const QPoint topLeft = s->mapTo(this, QPoint(0, 0));
      index.x = topLeft.x();
      index.y = topLeft.y();
      index.width = s->width();
      index.height = s->height();
      index.currentIndex = s->currentIndex();
      tLayoutItem item;
      saveItem(s, &item);
      index.contents = item.contents;
      state.sections.push_back(index);
    }
  }
  return tWriteLayoutState(state);
}

// --- restoring ----------------------------------------------------------------------------

void ContainerWidget::clearLayout(QHash<QString, InternalContentData>& pool) {
  for (SectionWidget* s : m_sections) {
    while (s->count() > 0) {
      InternalContentData data;
      const QString name = s->contents().first().content->uniqueName();
      s->takeContent(name, &data);
      pool.insert(name, data);
    }
  }
  for (FloatingWidget* f : m_floatings) {
    const InternalContentData data = f->takeData();
    if (data.content) pool.insert(data.content->uniqueName(), data);
    Discard(f);
  }
  for (const HiddenItem& h : m_hidden) pool.insert(h.data.content->uniqueName(), h.data);
  m_floatings.clear();
  m_hidden.clear();
  // Sections under the root go with it; one outside the tree has to be discarded by itself.
  for (SectionWidget* s : m_sections) {
    if (!m_root || !m_root->isAncestorOf(s)) Discard(s);
  }
  m_sections.clear();
  if (m_root) {
    m_mainLayout->removeWidget(m_root);
    Discard(m_root);
    m_root = nullptr;
  }
}

// Builds the widget for one saved item and returns null when nothing of it can be shown. Contents
// leave the pool as they are placed, so each is used once.
QWidget* ContainerWidget::restoreItem(const tLayoutItem& item,
                                      QHash<QString, InternalContentData>& pool,
                                      QList<QPair<QSplitter*, QList<qint32>>>& sizes) {
  if (item.kind == tLayoutItem::Splitter) {
    QSplitter* sp = newSplitter(item.orientation == 2 ? Qt::Vertical : Qt::Horizontal);
    // Turns false when a child could not be built. The saved sizes then no longer match the
    // children and are not applied.
    bool complete = true;
    for (const tLayoutItem& child : item.children) {
      QWidget* w = restoreItem(child, pool, sizes);
      if (w) {
        sp->addWidget(w);
      } else {
        complete = false;
      }
    }
    if (sp->count() == 0) {
      delete sp;
      return nullptr;
    }
    if (sp->count() == 1 && !complete) {
      // What is left of a splitter whose other children are gone takes its place.
      QWidget* child = sp->widget(0);
      // Moved to the container first, or deleting the splitter would delete it too.
      child->setParent(this);
      delete sp;
      return child;
    }
    if (complete) sizes.append(qMakePair(sp, item.sizes));
    return sp;
  }
  if (item.kind != tLayoutItem::Section) return nullptr;
  SectionWidget* s = newSection();
  for (const tLayoutContentRef& ref : item.contents) {
    if (!pool.contains(ref.uniqueName)) continue;  // unknown here, or named twice
    const InternalContentData data = pool.take(ref.uniqueName);
    if (ref.visible) {
      s->addContent(data, false);
    } else {
      HiddenItem h;
      h.data = data;
      h.preferredSection = s;
      h.preferredIndex = ref.index;
      m_hidden.append(h);
    }
  }
  if (s->count() == 0) {
    // Nothing visible is left in it: its hidden contents lose their place with it.
    m_sections.removeAll(s);
    delete s;
    return nullptr;
  }
  // Contents can be missing here, so the saved index is limited: 3 with two contents left gives 1.
  s->setCurrentIndex(qBound(0, item.currentIndex, s->count() - 1));
  return s;
}

bool ContainerWidget::restoreState(const QByteArray& bytes) {
  tLayoutState state;
  QString error;
  const tLayoutReadResult result = tReadLayoutState(bytes, &state, &error);
  if (result == tLayoutRead_Rejected) {
    tWriteLog(error.toLocal8Bit().constData());
    return false;
  }
  // Nothing has been changed up to here, so a state that cannot be read leaves the current layout
  // as it is.
  if (result != tLayoutRead_Ok) return false;

  QHash<QString, bool> before;
  for (auto it = m_contents.constBegin(); it != m_contents.constEnd(); ++it) {
    const SectionContent::RefPtr sc = it.value().toStrongRef();
    // Serves twice: to place contents the saved layout does not name, and to find at the end whose
    // visibility changed.
    if (sc) before.insert(it.key(), isSectionContentVisible(sc));
  }
  QHash<QString, InternalContentData> pool;
  clearLayout(pool);

  for (const tLayoutFloating& f : state.floating) {
    if (!pool.contains(f.uniqueName)) continue;
    FloatingWidget* w = new FloatingWidget(this, pool.take(f.uniqueName));
    m_floatings.append(w);
    w->restoreGeometry(f.geometry);
    w->setLogicallyVisible(f.visible);
  }
  QList<QPair<QSplitter*, QList<qint32>>> sizes;
  if (state.marker == 1) {
    QWidget* top = restoreItem(state.top, pool, sizes);
    if (QSplitter* sp = qobject_cast<QSplitter*>(top)) {
      QSplitter* inner = sp->count() == 1 ? qobject_cast<QSplitter*>(sp->widget(0)) : nullptr;
      if (inner && !state.top.children.empty() && state.top.children.size() > 1) {
        inner->setParent(this);
        delete sp;
        sp = inner;
      }
      setRoot(sp);
    } else if (top) {
      setRoot(newSplitter(Qt::Horizontal));
      m_root->addWidget(top);
    }
  }
  for (const QString& name : state.hidden) {
    if (!pool.contains(name)) continue;
    HiddenItem h;
    h.data = pool.take(name);
    m_hidden.append(h);
  }
  // Contents the saved layout does not know keep their visibility: hidden ones stay hidden,
  // the others go along the right edge.
  QStringList rest = pool.keys();
  // A hash gives its keys in no fixed order; sorting makes the resulting layout repeatable.
  std::sort(rest.begin(), rest.end());
  for (const QString& name : rest) {
    const InternalContentData data = pool.take(name);
    if (!before.value(name, true)) {
      HiddenItem h;
      h.data = data;
      m_hidden.append(h);
    } else {
      dropContent(data, nullptr, RightDropArea);
    }
  }
  // Outer splitters first: their sizes give the inner ones the room they are then split in.
  for (int i = sizes.size() - 1; i >= 0; i--) {
    // restoreItem appends a splitter after its children, which is why walking backwards meets the
    // outer ones first. The cast relies on newSplitter having made them.
    static_cast<tDockSplitter*>(sizes[i].first)->setRestoredSizes(sizes[i].second);
  }
  // Lay the new tree out now when it is on screen, so that what is saved next (section
  // places included) is the restored layout and not the one before the first event pass.
  if (isVisible()) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

  for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
    const SectionContent::RefPtr sc = findContent(it.key());
    // Signals go out last, when the whole layout stands and a receiver can query it. Only contents
    // whose visibility differs are reported, with the new value.
    if (sc && isSectionContentVisible(sc) != it.value()) {
      emit sectionContentVisibilityChanged(sc, !it.value());
    }
  }
  return true;
}

}  // namespace ADS
