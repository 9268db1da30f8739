/*
 * Checks how the event manager hands events to its listeners: subscription order, one copy per
 * listener, listeners added or destroyed while a broadcast runs, and the manager's own end.
 * Recorders subscribe for a type, a broadcast follows, and the journal they share shows who was
 * called and in what order. The manager is one instance for the whole process, so the tests depend
 * on listeners leaving its lists when they are destroyed at the end of a test. The last test needs
 * a new process, because it ends the manager itself.
 */
#include "gui/notifysystem.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Appends "<name>:<type>:<text>" to a shared journal, then runs an optional action.
struct tRecorder : tEventListener {
  tRecorder(std::vector<std::string>* journal, std::string name) : journal(journal), name(name) {}
  void onEvent(tEvent event) override {
    // The entry is written before the action runs, so whatever a nested broadcast records comes
    // after it.
    journal->push_back(name + ":" + std::to_string(event.type) + ":" +
                       event.getText().toStdString());
    // The action gets this listener's own by-value event, so it can change it freely.
    if (action) action(event);
  }
  // Borrowed: each test declares the journal ahead of its recorders, so that it outlives them.
  std::vector<std::string>* journal;
  std::string name;
  std::function<void(tEvent&)> action;
};

tEventManager* Events() { return tEventManager::instance(); }

TEST(EventTest, ConstructorsFillOnlyTheirFields) {
  // Only the address matters here; the pointer is stored and compared but never followed as an
  // operator.
  int opStandIn = 0;
  tOp* op = reinterpret_cast<tOp*>(&opStandIn);
  struct Case {
    tEvent event;
    tInt type;
    tOp* op;
    tF32 value;
    tInt opId;
    const char* text;
  } cases[] = {
      {tEvent(FileNew), FileNew, nullptr, 0.0f, 0, ""},
      {tEvent(FileOpenPath, QString("a/b.tprj")), FileOpenPath, nullptr, 0.0f, 0, "a/b.tprj"},
      {tEvent(OpSelected, op), OpSelected, op, 0.0f, 0, ""},
      {tEvent(OpGoto, tInt(1234)), OpGoto, nullptr, 0.0f, 1234, ""},
      {tEvent(TimeChanged, 2.5f), TimeChanged, nullptr, 2.5f, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.event.type, c.type);
    EXPECT_EQ(c.event.op, c.op);
    EXPECT_EQ(c.event.value, c.value);
    EXPECT_EQ(c.event.opId, c.opId);
    EXPECT_EQ(c.event.getText().toStdString(), c.text);
  }
  // Pins the numbers at the start, middle and end of the enum; the journals below spell types as
  // numbers too, so an inserted value shows up here.
  EXPECT_EQ(int(ProjectReset), 1);
  EXPECT_EQ(int(OpGoto), 17);
  EXPECT_EQ(int(ToolbarSettingsChanged), 30);
}

TEST(EventManagerTest, DeliversInSubscriptionOrderOncePerListener) {
  std::vector<std::string> journal;
  tRecorder a(&journal, "a"), b(&journal, "b"), c(&journal, "c");
  Events()->addListener(StatsTick, &b);
  Events()->addListener(RenderTick, &c);  // other types do not disturb the order
  Events()->addListener(StatsTick, &a);
  Events()->addListener(StatsTick, &b);  // twice: still one entry
  Events()->addListener(StatsTick, &c);
  EXPECT_EQ(Events()->getListenerCount(StatsTick), 3u);
  Events()->broadcast(tEvent(StatsTick));
  // b keeps its first place: subscribing again neither adds an entry nor moves it behind a. 25 is
  // StatsTick, and the text after the second colon is empty.
  EXPECT_EQ(journal, (std::vector<std::string>{"b:25:", "a:25:", "c:25:"}));
  journal.clear();
  Events()->broadcast(tEvent(CaptureStopped));  // nobody listens
  EXPECT_TRUE(journal.empty());
}

TEST(EventManagerTest, EveryListenerGetsItsOwnCopy) {
  std::vector<std::string> journal;
  tRecorder first(&journal, "1"), second(&journal, "2");
  // The first listener spoils both fields of its event; the second must still record type 5 and
  // the path p.tprj.
  first.action = [](tEvent& e) {
    e.text = "changed";
    e.type = FileNew;
  };
  Events()->addListener(FileOpenPath, &first);
  Events()->addListener(FileOpenPath, &second);
  Events()->broadcast(tEvent(FileOpenPath, QString("p.tprj")));
  EXPECT_EQ(journal, (std::vector<std::string>{"1:5:p.tprj", "2:5:p.tprj"}));
}

TEST(EventManagerTest, ListenerAddedDuringBroadcastWaitsForTheNext) {
  std::vector<std::string> journal;
  tRecorder adder(&journal, "adder"), late(&journal, "late");
  // Runs again in the second broadcast, where the repeated subscription must not give late a
  // second entry.
  adder.action = [&late](tEvent&) { Events()->addListener(AutoBackup, &late); };
  Events()->addListener(AutoBackup, &adder);
  Events()->broadcast(tEvent(AutoBackup));
  EXPECT_EQ(journal, (std::vector<std::string>{"adder:8:"}));
  Events()->broadcast(tEvent(AutoBackup));
  EXPECT_EQ(journal, (std::vector<std::string>{"adder:8:", "adder:8:", "late:8:"}));
}

TEST(EventManagerTest, NestedBroadcastCompletesFirst) {
  std::vector<std::string> journal;
  tRecorder outer1(&journal, "o1"), outer2(&journal, "o2"), inner1(&journal, "i1"),
      inner2(&journal, "i2");
  // o1 broadcasts from inside its own delivery, so both inner listeners are done before o2 gets
  // the outer event.
  outer1.action = [](tEvent&) { Events()->broadcast(tEvent(ProfilerTick)); };
  Events()->addListener(RenderTick, &outer1);
  Events()->addListener(RenderTick, &outer2);
  Events()->addListener(ProfilerTick, &inner1);
  Events()->addListener(ProfilerTick, &inner2);
  Events()->broadcast(tEvent(RenderTick));
  EXPECT_EQ(journal, (std::vector<std::string>{"o1:23:", "i1:24:", "i2:24:", "o2:23:"}));
}

TEST(EventManagerTest, DestroyedListenerLeavesEveryList) {
  std::vector<std::string> journal;
  tRecorder keep(&journal, "keep");
  tRecorder* gone = new tRecorder(&journal, "gone");
  Events()->addListener(OpChanged, gone);
  Events()->addListener(OpAdded, gone);
  Events()->addListener(OpChanged, &keep);
  // No explicit unsubscribing: destruction alone has to take the listener off both lists.
  delete gone;
  EXPECT_EQ(Events()->getListenerCount(OpChanged), 1u);
  EXPECT_EQ(Events()->getListenerCount(OpAdded), 0u);
  Events()->broadcast(tEvent(OpChanged));
  Events()->broadcast(tEvent(OpAdded));
  EXPECT_EQ(journal, (std::vector<std::string>{"keep:14:"}));
}

TEST(EventManagerTest, ListenerDestroyedDuringBroadcastIsNotCalled) {
  // An earlier listener deletes a later one (a view closing another): the running delivery
  // must skip it, and so must an outer delivery of the same type.
  std::vector<std::string> journal;
  tRecorder killer(&journal, "killer"), after(&journal, "after");
  tRecorder* victim = new tRecorder(&journal, "victim");
  // victim is captured by reference, so the pointer is cleared after the delete and the action
  // cannot delete twice.
  killer.action = [&victim](tEvent&) {
    delete victim;
    victim = nullptr;
  };
  Events()->addListener(OpRemoved, &killer);
  Events()->addListener(OpRemoved, victim);
  Events()->addListener(OpRemoved, &after);
  Events()->broadcast(tEvent(OpRemoved));
  EXPECT_EQ(journal, (std::vector<std::string>{"killer:16:", "after:16:"}));

  journal.clear();
  tRecorder nestOuter(&journal, "outer"), nestLast(&journal, "last");
  tRecorder* victim2 = new tRecorder(&journal, "victim2");
  tRecorder inner(&journal, "inner");
  // The victim now dies two levels down: outer (21) broadcasts PathOpEdit (20), whose listener
  // deletes victim2 while the delivery of 21 still has it ahead.
  nestOuter.action = [](tEvent& e) {
    if (e.type == DemoOpShow) Events()->broadcast(tEvent(PathOpEdit));
  };
  inner.action = [&victim2](tEvent&) {
    delete victim2;
    victim2 = nullptr;
  };
  Events()->addListener(DemoOpShow, &nestOuter);
  Events()->addListener(DemoOpShow, victim2);
  Events()->addListener(DemoOpShow, &nestLast);
  Events()->addListener(PathOpEdit, &inner);
  Events()->broadcast(tEvent(DemoOpShow));
  EXPECT_EQ(journal, (std::vector<std::string>{"outer:21:", "inner:20:", "last:21:"}));
}

// Static objects are destroyed in reverse order of construction: these are built before the
// manager, so they die after it, one as a listener, one broadcasting into the dead registry.
struct tLateBroadcaster {
  ~tLateBroadcaster() {
    // _exit ends the process at once with a code of its own, so a manager that is still alive here
    // fails the test as 3, not 0.
    if (!tEventManager::isDestroyed()) _exit(3);
    tEventManager::instance()->broadcast(tEvent(ProjectReset));
  }
};

struct tExitingListener : tEventListener {
  // Code 4 means that the late broadcast still reached a listener.
  void onEvent(tEvent) override { _exit(4); }
};

TEST(EventManagerDeathTest, RegistryIsInertAfterItsDestruction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no manager yet
  // Leaving through std::exit runs the static destructors: manager first, then early, then late.
  // The listener from new is never deleted, so it is still subscribed when the manager goes. Only
  // code 0 passes.
  EXPECT_EXIT(
      {
        static tLateBroadcaster late;
        static tExitingListener early;
        tEventManager::instance()->addListener(ProjectReset, &early);
        tEventManager::instance()->addListener(ProjectReset, new tExitingListener);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
