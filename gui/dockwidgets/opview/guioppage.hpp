#pragma once
// tGuiOpPage: the graphics scene of one operator page: the page's operators as tGuiOp items on
// its 194 x 95 cell grid, the insert cell (where the next added or pasted operator goes) with
// its marker, and the arrows of the links between operators of the page.
//
// Ownership: the scene does not own its tOpPage object, but it stands for it: its destructor
// deletes every item (and so every operator) and removes the page from the document. The
// operator view keeps one scene per document page. GUI thread only.

#include <QColor>
#include <QGraphicsScene>
#include <QPointF>
#include <QRect>

#include "math/vector.hpp"
#include "opstacking/op.hpp"

class QDomElement;
class QPainter;
class tGuiOp;
class tOpPage;
class tXmlElement;

class tGuiOpPage : public QGraphicsScene {
  Q_OBJECT
  Q_PROPERTY(QColor colInsertAt MEMBER m_colInsertAt)

 public:
  // A new document page (random id) with that name (stored as UTF-8).
  explicit tGuiOpPage(const QString& pageName, QObject* parent = nullptr);
  // The scene of a page that already belongs to the document.
  explicit tGuiOpPage(tOpPage* page, QObject* parent = nullptr);
  // Deletes the items (each deletes its operator), removes the page from the document and
  // reconnects the pages, so links into the page become unresolved.
  ~tGuiOpPage() override;

  tOpPage* getPage() const { return m_page; }
  tPoint& getInsertAt() { return m_insertAt; }
  // Moves the insert cell one row down unless it is on the last row; returns the row.
  int incInsertAtY();
  tPoint& getViewScrollPos() { return m_viewScrollPos; }
  // The item of the operator with that id, or null.
  tGuiOp* findGuiOp(tID opId) const;
  // The operator items in stacking order, topmost first (higher z first, then the later
  // inserted or stacked above). items() gives insertion order here: the scene keeps no index.
  QList<tGuiOp*> opsTopmostFirst() const;

  // Appends one "page" element with the page's operators to the "pages" element.
  void saveToXml(tXmlElement* pages) const;
  // Sets the page's name and creates the items of the "operator" children (pages not
  // connected, scripts not compiled: the caller does both once for the whole document).
  void loadFromXml(const QDomElement& pageElement);

  // Grid geometry in scene pixels, from the primary screen's logical DPI at every call.
  static float dpiScale();
  static int cellWidth();
  static int cellHeight();
  static int resizeZoneWidth();  // the right-edge zone; the bottom-edge zone is 5 at any DPI
  static QRect opPixelRect(const tOp* op);
  // Test hook: a logical DPI to use instead of the screen's (0: the screen's).
  static void setDpiOverride(qreal dpi);

  // While one lives, deleted scenes leave the reconnection to its destructor, which connects
  // the remaining pages once (a whole reset would otherwise reconnect once per page).
  class tBatchRemoval {
   public:
    tBatchRemoval();
    ~tBatchRemoval();
    tBatchRemoval(const tBatchRemoval&) = delete;
    tBatchRemoval& operator=(const tBatchRemoval&) = delete;
  };

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void drawBackground(QPainter* painter, const QRectF& rect) override;
  void drawForeground(QPainter* painter, const QRectF& rect) override;

 private:
  void setupScene();
  void drawInsertAt(QPainter* painter);
  void storeViewScrollPos();
  void drawLinkArrows(QPainter* painter);

  tOpPage* m_page;         // not owned; removed from the document by the destructor
  tPoint m_insertAt;       // cell
  tPoint m_viewScrollPos;  // scroll-bar values of the first view at its last paint
  int m_pressButton;       // Qt button of the last press, 0 before any
  QPointF m_pressPos;      // scene position of the last press
  QColor m_colInsertAt;    // insert marker; the style sheet sets #ffa02f
};

// Where the line crosses the rectangle's edges (top, right, bottom, left): of the crossings
// within both segments the one nearest (in x + y distance) to the line's end point, the
// earlier edge on a tie; the line's end point when there is none.
QPointF rectLineIntersection(const QRectF& rect, const QLineF& line);
// A line with an 8-pixel head at +-30 degrees on its end, in the painter's pen and brush.
void tDrawArrow(QPainter* painter, const QPointF& from, const QPointF& to);
