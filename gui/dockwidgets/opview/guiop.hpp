#pragma once
// tGuiOp: the graphics item of one operator: a box in the operator type's colour with its
// label and its states (error, bypassed, hidden, selected, shown, edited). Its right and bottom
// edges resize the operator; Shift selects a whole stack. Moving is done by the page view.
//
// Ownership: creating the item creates its operator on the scene's page; deleting the item
// removes the operator from the page. The scene owns the item once it was added. The body is
// drawn once per distinct look into the process-wide pixmap cache. GUI thread only.

#include <QFont>
#include <QGraphicsObject>
#include <QPixmap>
#include <QStaticText>

#include "math/vector.hpp"
#include "opstacking/op.hpp"

class QDomElement;
class tGuiOpPage;
class tOpPage;
class tPath;
class tXmlElement;

class tGuiOp : public QGraphicsObject {
 public:
  // Creates the operator (class, name) on the scene's page at cell pos. size components <= 0
  // take the type's default width or height 1; id 0 keeps the drawn id. getOp() is null when
  // the page refused; the caller then deletes the item. The caller adds the item to the scene.
  // connect: reconnect all pages afterwards.
  tGuiOp(const QString& opClass, const QString& opName, tPoint pos, tGuiOpPage* scene, tPoint size,
         tID id, bool connect);
  ~tGuiOp() override;

  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  enum { Type = UserType + 1 };
  int type() const override { return Type; }

  tOp* getOp() const { return m_op; }
  // Follows the operator's cell and size (after the page view moved or resized it).
  void updatePosition();
  bool isResizing() const { return m_resizeMode != 0; }
  void setAsEdited();
  void setAsShown();
  // Whether the operator is the shown operator or in its input tree.
  bool isInShownStack() const;
  // While a pass is open, isInShownStack answers from one collection of the shown operator's
  // input tree instead of collecting it for every item asked (the page view opens one around
  // each paint). Nothing may change the graph in between.
  static void beginShownStackPass();
  static void endShownStackPass();
  // The pixmap cache key of the body: every field separated, so no two looks share one.
  QString getCacheKey() const;
  // The text drawn on the box: the user name in quotes (for Load the linked operator's), else
  // the type name.
  QString getLabel() const;
  QPixmap renderBody() const;

  // The "operator" element: all attributes and one "parameter" per parameter slot.
  void saveToXml(tXmlElement* parent) const;
  // Script, user name, bypassed, hidden and parameters into the existing operator; marks it
  // changed. Neither compiles the script nor connects the pages.
  void loadFromXml(const QDomElement& opElement);
  void saveParamToXml(tU32 index, tXmlElement* paramElement) const;
  void loadParamFromXml(tU32 index, const QDomElement& paramElement);

  // Operator last shown (red marker, brighter input tree) and last pressed or added (blue
  // marker); 0 for none. Reset by the operator view on a project reset.
  static tID shownOpId;
  static tID editedOpId;

 protected:
  void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  void drawMarkers(QPainter* painter) const;
  void selectStack(bool outputs);

  tOpPage* m_page;          // the scene's page at construction
  tGuiOpPage* m_scene;      // given at construction
  tOp* m_op;                // owned by the page; removed from it by the destructor; null if refused
  int m_resizeMode;         // bit 1 right edge, bit 2 bottom edge, 0 none
  QString m_labelWidthKey;  // the label look m_labelWidth was measured for
  int m_labelWidth = 0;
};

// One path value: a "path" child of the parameter element with one "channel" per channel.
void savePathToXml(const tPath& path, tXmlElement* paramElement);
// Reads a "path" element into the path, repairing what the writer never produces (channel
// indexes outside 0..5 or repeated, interpolations outside 0..2, non-finite keys) with a log
// line each. Keys at equal times keep their file order.
void loadPathFromXml(tPath& path, const QDomElement& pathElement);
