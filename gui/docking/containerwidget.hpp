#pragma once
// The docking container that hosts every dock view: the central widget of the main window.
//
// Its main layout holds at most one top splitter; splitters nest, and their leaves are
// sections (tabs over pages). A content is in exactly one of three places: a section, a
// floating window, or the hidden list (a docked content that was hidden, remembering its
// section and tab index to return to). Users drag tabs out to float them and drag floating
// windows onto the drop areas of a section or of the container's edges to dock them again.
// The whole arrangement is saved and restored as bytes (see layoutstate.hpp); restoring only
// rearranges the contents the container has, found by their unique names.
//
// Owns (through Qt) its sections, splitters, floating windows and every content's widgets.
// GUI thread only.

#include <QByteArray>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWeakPointer>

#include "gui/docking/layoutstate.hpp"
#include "gui/docking/sectioncontent.hpp"
#include "gui/docking/sectionwidget.hpp"

class QBoxLayout;
class QSplitter;

namespace ADS {

class DropOverlay;
class FloatingWidget;
class SectionWidget;

class ContainerWidget : public QFrame {
  Q_OBJECT
 public:
  explicit ContainerWidget(QWidget* parent = nullptr);
  ~ContainerWidget() override;

  // Places a content relative to a section (null: the whole container) in a drop area and
  // returns the section that holds it. The first content of an empty container always opens
  // the first section; an invalid area counts as the centre. Null when sc is null, not of
  // this container, or already placed.
  SectionWidget* addSectionContent(const SectionContent::RefPtr& sc, SectionWidget* sw = nullptr,
                                   DropArea area = CenterDropArea);
  // Takes the content out wherever it is and destroys its title and content widgets.
  bool removeSectionContent(const SectionContent::RefPtr& sc);
  // Shows a hidden content: back in its section at its tab index when that section still
  // exists; a content that emptied its section when hidden goes into a new section where that
  // one was, beside the neighbour it had, while that neighbour is still placed; otherwise in a
  // new section along the right edge. A floating one shows its window.
  bool showSectionContent(const SectionContent::RefPtr& sc);
  bool hideSectionContent(const SectionContent::RefPtr& sc);
  bool isSectionContentVisible(const SectionContent::RefPtr& sc) const;
  // True when the content is placed here: docked, floating or hidden.
  bool containsSectionContent(const SectionContent::RefPtr& sc) const;

  QByteArray saveState() const;
  // Rebuilds the layout from saved bytes. An empty value, or one the reader refuses (logged),
  // leaves the layout as it is and returns false.
  bool restoreState(const QByteArray& data);

  // Moves a placed content (docked, hidden or floating) to an area of a section or of the
  // container; the drop behind every drag. Returns the section that holds it.
  SectionWidget* moveContent(const SectionContent::RefPtr& sc, SectionWidget* target,
                             DropArea area);
  // Takes a content out of its section into a new floating window at a global position.
  FloatingWidget* floatContent(const SectionContent::RefPtr& sc, const QPoint& globalTopLeft);

  QList<SectionWidget*> sections() const { return m_sections; }
  QList<FloatingWidget*> floatingWidgets() const { return m_floatings; }
  // The section holding a visible docked content; null otherwise.
  SectionWidget* sectionOf(const SectionContent::RefPtr& sc) const;
  FloatingWidget* floatingOf(const SectionContent::RefPtr& sc) const;
  QSplitter* rootSplitter() const { return m_root; }
  DropOverlay* dropOverlay() const { return m_overlay; }

  // Live content of this container by unique name (null when none).
  SectionContent::RefPtr findContent(const QString& uniqueName) const;
  void registerContent(const SectionContent::RefPtr& sc);

  // Drag of a floating window (global cursor positions), from its title handle.
  void dragFloatingMoved(FloatingWidget* floating, const QPoint& globalPos);
  void dragFloatingReleased(FloatingWidget* floating, const QPoint& globalPos);

 signals:
  void sectionContentVisibilityChanged(ADS::SectionContent::RefPtr sc, bool visible);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend class SectionWidget;
  friend class FloatingWidget;

  struct HiddenItem {
    InternalContentData data;
    QPointer<SectionWidget> preferredSection;  // null: none to return to
    int preferredIndex = 0;
    // For a content that was alone in its section: the widget (section or splitter) beside
    // that section in its splitter, the side of it the section was on and the section's size
    // along the splitter.
    QPointer<QWidget> neighbour;
    DropArea side = InvalidDropArea;
    int size = 0;
  };

  InternalContentData wrap(const SectionContent::RefPtr& sc);
  // Takes a content from wherever it is; sections left empty stay until removeEmptySections.
  bool takeContent(const QString& uniqueName, InternalContentData* data);
  SectionWidget* dropContent(const InternalContentData& data, SectionWidget* target, DropArea area);
  // A new section holding the content beside a placed section or splitter (the root included).
  SectionWidget* dropBeside(const InternalContentData& data, QWidget* target, DropArea area);
  // Whether the widget is in the docked tree now (not only not yet freed).
  bool isPlaced(QWidget* w) const;
  void showHidden(const HiddenItem& item);
  // Floating windows wait for the window of the container: shown before it, they would come
  // up below it.
  void showFloatings();
  void raiseFloatings();
  bool eventFilter(QObject* watched, QEvent* event) override;
  SectionWidget* dropOuter(const InternalContentData& data, Qt::Orientation orientation,
                           bool append);
  SectionWidget* newSection();
  QSplitter* newSplitter(Qt::Orientation orientation);
  void setRoot(QSplitter* root);
  void removeEmptySections();
  void pruneSplitter(QSplitter* splitter);
  void parkWidgets(const InternalContentData& data);
  int hiddenIndexOf(const QString& uniqueName) const;

  void saveItem(QWidget* widget, tLayoutItem* item) const;
  QWidget* restoreItem(const tLayoutItem& item, QHash<QString, InternalContentData>& pool,
                       QList<QPair<QSplitter*, QList<qint32>>>& sizes);
  void clearLayout(QHash<QString, InternalContentData>& pool);

  QBoxLayout* m_mainLayout;
  QSplitter* m_root = nullptr;  // the one top item; null while no section exists
  QList<SectionWidget*> m_sections;
  QList<FloatingWidget*> m_floatings;
  QList<HiddenItem> m_hidden;  // in the order they were hidden
  QHash<QString, QWeakPointer<SectionContent>> m_contents;
  DropOverlay* m_overlay;
};

}  // namespace ADS
