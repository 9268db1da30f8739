#include "gui/widgets/guimemobserver.hpp"

#include <cstring>

tGuiMemObserverItem::tGuiMemObserverItem(const void* source, tU32 size)
    : QObject(nullptr), source(source), size(size) {
  copy.Resize(size);
  std::memcpy(copy.Data(), source, size);
}

tGuiMemObserver::tGuiMemObserver() : m_timer(new QTimer) {
  // The timer is the context of the connection, so no poll can run once it is gone.
  QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { poll(); });
  m_timer->start(kPollIntervalMs);
}

tGuiMemObserver::~tGuiMemObserver() {
  // Stop first: the items go before the timer, and a stopped timer delivers nothing.
  m_timer->stop();
  m_items.clear();
}

void tGuiMemObserver::observe(const void* address, QObject* receiver, const char* slot) {
  QSharedPointer<tGuiMemObserverItem> item(new tGuiMemObserverItem(address, 4));
  QObject::connect(item.data(), SIGNAL(notify()), receiver, slot, Qt::AutoConnection);
  m_items.append(item);
}

void tGuiMemObserver::poll() {
  // By index: a notified slot may observe more values and grow the list (items never move).
  for (int i = 0; i < m_items.size(); i++) {
    tGuiMemObserverItem* item = m_items[i].data();
    if (std::memcmp(item->source, item->copy.Data(), item->size) == 0) continue;
    emit item->notify();
    std::memcpy(item->copy.Data(), item->source, item->size);
  }
}
