/*
 * Delivers each event by direct calls to the listeners subscribed to its type. The map of lists is
 * the lasting state, while a broadcast walks its own copy of one list, so handlers may subscribe,
 * unsubscribe or broadcast again meanwhile. Removal therefore edits both the lists and the copies
 * in use, which m_deliveries tracks.
 */
#include "gui/notifysystem.hpp"

namespace {
// Plain statics: still valid while other static objects are destroyed after the manager.
tEventManager* g_manager = nullptr;
bool g_destroyed = false;
}  // namespace

tEvent::tEvent(tEventType type) : type(type), op(nullptr), value(0.0f), opId(0) {}

tEvent::tEvent(tEventType type, const QString& text)
    : type(type), op(nullptr), value(0.0f), opId(0), text(text) {}

tEvent::tEvent(tEventType type, tOp* op) : type(type), op(op), value(0.0f), opId(0) {}

tEvent::tEvent(tEventType type, tInt opId) : type(type), op(nullptr), value(0.0f), opId(opId) {}

tEvent::tEvent(tEventType type, tF32 value) : type(type), op(nullptr), value(value), opId(0) {}

tEventListener::~tEventListener() {
  // g_manager is null when no manager was ever built, and then there is no list to leave.
  if (g_manager && !g_destroyed) g_manager->removeListener(this);
}

tEventManager* tEventManager::instance() {
  static tEventManager manager;
  return &manager;
}

tEventManager::tEventManager() { g_manager = this; }

// The flag goes up first; the map itself is freed by the member destructors afterwards.
tEventManager::~tEventManager() { g_destroyed = true; }

bool tEventManager::isDestroyed() { return g_destroyed; }

void tEventManager::addListener(tInt type, tEventListener* listener) {
  if (g_destroyed || !listener) return;
  tArray<tEventListener*>& list = m_listeners[type];
  if (list.Find(listener) >= 0) return;
  list.Append(listener);
}

void tEventManager::removeListener(tEventListener* listener) {
  if (g_destroyed) return;
  for (auto& entry : m_listeners) {
    tArray<tEventListener*>& list = entry.second;
    for (tI32 i; (i = list.Find(listener)) >= 0;) list.RemoveAt(tU32(i));
  }
  for (tU32 d = 0; d < m_deliveries.count; d++) {
    tArray<tEventListener*>& snapshot = *m_deliveries[d];
    for (tU32 i = 0; i < snapshot.count; i++) {
      // Nulled, not taken out: removal would shift later entries under the index of the running
      // loop. With A, B, C, removing A while A is being called would skip B.
      if (snapshot[i] == listener) snapshot[i] = nullptr;
    }
  }
}

void tEventManager::broadcast(tEvent event) {
  if (g_destroyed) return;
  tArray<tEventListener*> snapshot(m_listeners[event.type]);
  m_deliveries.Append(&snapshot);
  for (tU32 i = 0; i < snapshot.count; i++) {
    tEventListener* listener = snapshot[i];
    if (!listener) continue;  // destroyed by an earlier listener of this delivery
    listener->onEvent(event);
  }
  // Nested broadcasts have taken their own entries off by now, so the last one belongs to this
  // delivery.
  m_deliveries.RemoveAt(m_deliveries.count - 1);
}

tU32 tEventManager::getListenerCount(tInt type) const {
  auto it = m_listeners.find(type);
  return it == m_listeners.end() ? 0 : it->second.count;
}
