#pragma once
// The event registry: views never call each other; every command, selection change, tick and
// notification travels as a tEvent that tEventManager hands synchronously, in subscription
// order, to the listeners of its type. GUI thread only: the registry takes no lock.

#include <QString>
#include <map>

#include "system/array.hpp"
#include "system/types.hpp"

class tOp;

// Event numbers, stored in tEvent::type.
enum tEventType : tInt {
  ProjectReset = 1,
  FileNew = 2,
  FileOpen = 3,
  FileOpenDefault = 4,
  FileOpenPath = 5,  // text: project path
  FileSave = 6,
  FileSaveAs = 7,
  AutoBackup = 8,
  FileExport = 9,
  FileCapture = 10,
  ProjectLoaded = 11,  // text: project path
  ProjectSaved = 12,   // text: project path
  OpSelected = 13,     // op, null for none
  OpChanged = 14,
  OpAdded = 15,
  OpRemoved = 16,
  OpGoto = 17,      // opId
  OpShow = 18,      // op, null for none
  DemoOpEdit = 19,  // op, null for none
  PathOpEdit = 20,  // op, null for none
  DemoOpShow = 21,
  EditorSettingsChanged = 22,
  RenderTick = 23,
  ProfilerTick = 24,
  StatsTick = 25,
  ProjectFileChanged = 26,  // text: project path, empty for a new project
  CaptureStarted = 27,
  CaptureStopped = 28,
  TimeChanged = 29,  // value: demo time in seconds
  ToolbarSettingsChanged = 30,
};

// A plain value, copied freely. Fields a constructor does not name are zero, null or empty.
class tEvent {
 public:
  explicit tEvent(tEventType type);
  tEvent(tEventType type, const QString& text);
  tEvent(tEventType type, tOp* op);
  tEvent(tEventType type, tInt opId);   // the go-to form (OpGoto)
  tEvent(tEventType type, tF32 value);  // the time form (TimeChanged)

  QString getText() const { return text; }

  tInt type;   // a tEventType value
  tOp* op;     // not owned, never dereferenced by the registry; may be null
  tF32 value;  // TimeChanged: demo time in seconds
  tInt opId;   // OpGoto: identifier of the operator to go to
  QString text;
};

// Subscriber interface. A listener leaves every list of the registry when it is destroyed,
// so a broadcast never reaches a freed object.
class tEventListener {
 public:
  virtual ~tEventListener();
  virtual void onEvent(tEvent event) = 0;
};

// Process-wide singleton from event type to listeners (pointers, not owned).
class tEventManager {
 public:
  // The single manager, built on first use (thread-safe), destroyed with the static objects.
  static tEventManager* instance();

  // Subscribes once: a listener already in the type's list is not added again.
  void addListener(tInt type, tEventListener* listener);
  // Takes the listener out of every list, and out of the deliveries still running, so it
  // is not called again. Called by ~tEventListener.
  void removeListener(tEventListener* listener);
  // Delivers a fresh copy of the event to every listener of its type, in subscription order.
  // Listeners subscribed during the delivery are first called by the next broadcast; nested
  // broadcasts run to completion first. Does nothing once the manager is destroyed.
  void broadcast(tEvent event);

  // The number of listeners of a type (0 for an unknown type).
  tU32 getListenerCount(tInt type) const;

  // True from the destruction of the process-wide manager on.
  static bool isDestroyed();

 private:
  tEventManager();
  ~tEventManager();
  tEventManager(const tEventManager&) = delete;
  tEventManager& operator=(const tEventManager&) = delete;

  std::map<tInt, tArray<tEventListener*>> m_listeners;
  // The listener snapshots of the broadcasts running now, innermost last; a removed
  // listener is set to null in them.
  tArray<tArray<tEventListener*>*> m_deliveries;
};
