#pragma once
// tGuiMemObserver: watches 4-byte values that change behind a widget's back (animation scripts,
// gizmos, other editors) by polling them every 50 ms, and tells a slot when one differs from the
// copy seen last. A value that changes several times between two polls is reported once.
//
// Used as the second base of widgets. GUI thread only: the poll reads the watched memory without
// a lock, so the values must be written on the GUI thread too. The watched memory is not owned
// and must outlive the observer (or be observed no longer: there is no unobserve, the owner of
// the memory destroys the observing widget first).

#include <QObject>
#include <QSharedPointer>
#include <QTimer>
#include <QVector>
#include <memory>

#include "system/array.hpp"
#include "system/types.hpp"

// One watched region. Created without a parent; owned by its observer's list.
class tGuiMemObserverItem : public QObject {
  Q_OBJECT
 public:
  tGuiMemObserverItem(const void* source, tU32 size);

  const void* source;  // the watched bytes; not owned
  tU32 size;           // byte count, always 4
  tArray<tU8> copy;    // the bytes as last seen

 signals:
  void notify();
};

class tGuiMemObserver {
 public:
  // Starts the 50 ms poll timer; it runs until the observer is destroyed.
  tGuiMemObserver();
  ~tGuiMemObserver();
  tGuiMemObserver(const tGuiMemObserver&) = delete;
  tGuiMemObserver& operator=(const tGuiMemObserver&) = delete;

  // Watches the 4 bytes at address and connects the new item's notify to slot of receiver (a
  // SLOT() signature such as SLOT(repaint())).
  void observe(const void* address, QObject* receiver, const char* slot);
  // The timer's handler: for each item in observe order whose bytes differ from its copy, emits
  // notify (the slots run at once) and then takes a new copy. Allocates nothing.
  void poll();

  static constexpr int kPollIntervalMs = 50;

 private:
  std::unique_ptr<QTimer> m_timer;
  QVector<QSharedPointer<tGuiMemObserverItem>> m_items;
};
