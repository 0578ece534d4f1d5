/*
 * Tests the IObjectList interface and its free helpers (objectCount, contains, addUnique,
 * removeAll, removeObjectAt, objectAt, clearObjects, begin and end) on strong and weak lists,
 * together with the recursive qv4 Mutex. Item serves as the element type and counts its
 * destructions in g_destroyed, which the fixture zeroes before each test. HookedList forwards
 * every call to a real list and counts afterRemoval, so the tests can see when the helpers invoke
 * that hook.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "qv4/core/Mutex.h"
#include "qv4/core/ObjectList.h"

namespace qv4 {
namespace {

// Shared by all Items. The MutexTest does not use the fixture and does not read it.
int g_destroyed = 0;

class Item : public ObjectImpl<IObjectList> {
public:
    // The only behaviour tests rely on; its list methods return empty results.
    ~Item() override { ++g_destroyed; }
    SPtr<Object> at(std::uint64_t) override { return nullptr; }
    std::uint64_t count() override { return 0; }
    void clear() override {}
};

SPtr<Object> makeItem() { return makeObject<Item>(); }

// A strong list that counts its removal hook.
class HookedList : public ObjectImpl<IObjectList> {
public:
    SPtr<Object> at(std::uint64_t index) override { return m_inner->at(index); }
    std::uint64_t count() override { return m_inner->count(); }
    bool add(SPtr<Object> object) override { return m_inner->add(object); }
    bool removeAt(std::uint64_t index) override { return m_inner->removeAt(index); }
    // Returns true and counts each call, so a test can tell one notification per helper call from
    // one per removed element.
    bool afterRemoval() override {
        ++hooks;
        return true;
    }
    void clear() override { m_inner->clear(); }

    int hooks = 0;

private:
    SPtr<IObjectList> m_inner = makeObjectList();
};

class ObjectListTest : public ::testing::Test {
protected:
    void SetUp() override { g_destroyed = 0; }
};

TEST_F(ObjectListTest, StrongListKeepsOrderAndRemovesByIndex) {
    SPtr<IObjectList> list = makeObjectList();
    SPtr<Object> a = makeItem(), b = makeItem(), c = makeItem();
    for (const auto& item : {a, b, c})
        EXPECT_TRUE(list->add(item));
    EXPECT_EQ(objectCount(list), 3u);

    // Index 3 is one past the end of three elements, so removal fails and the count stays 3.
    EXPECT_FALSE(list->removeAt(3));
    EXPECT_FALSE(removeObjectAt(list, 7, true));
    EXPECT_EQ(objectCount(list), 3u);

    EXPECT_TRUE(list->removeAt(1));
    std::vector<Object*> seen;
    // Range-for works on the SPtr through the begin and end helpers.
    for (SPtr<Object> item : list)
        seen.push_back(item.get());
    EXPECT_EQ((std::vector<Object*>{a.get(), c.get()}), seen);

    SPtr<Object> out;
    // Once index 1 is removed, c moves down into index 1.
    objectAt(list, 1, out);
    EXPECT_EQ(out, c);
}

TEST_F(ObjectListTest, RemoveAllTakesEveryOccurrenceAndNotifiesOnce) {
    for (bool notify : {true, false}) {
        SPtr<HookedList> list = makeObject<HookedList>();
        SPtr<Object> x = makeItem(), y = makeItem(), z = makeItem();
        // x occupies three of five slots, not adjacent, so removeAll has to find scattered
        // matches.
        for (const auto& item : {x, x, y, x, z})
            list->add(item);
        SPtr<IObjectList> asList = list;
        // All three copies go in one call, y and z keep their order, and the hook fires once only
        // when notify is set.
        EXPECT_EQ(removeAll(asList, x.get(), notify), 3u);
        EXPECT_EQ(objectCount(asList), 2u);
        EXPECT_EQ(list->at(0), y);
        EXPECT_EQ(list->at(1), z);
        EXPECT_EQ(list->hooks, notify ? 1 : 0);

        // Nothing matches, so even with notify set the hook is not called.
        EXPECT_EQ(removeAll(asList, x.get(), true), 0u);
        EXPECT_EQ(list->hooks, notify ? 1 : 0);
        EXPECT_TRUE(removeObjectAt(asList, 0, true));
        // removeObjectAt with notify adds exactly one hook call in both rounds.
        EXPECT_EQ(list->hooks, notify ? 2 : 1);
    }
}

TEST_F(ObjectListTest, AddUniqueChecksOnlyWhenAsked) {
    SPtr<IObjectList> list = makeObjectList();
    SPtr<Object> a = makeItem();
    // With checking on, a second add of the same object is refused; with checking off it is stored
    // twice.
    EXPECT_TRUE(addUnique(list, a, true));
    EXPECT_FALSE(addUnique(list, a, true));
    EXPECT_EQ(objectCount(list), 1u);
    EXPECT_TRUE(addUnique(list, a, false));
    EXPECT_EQ(objectCount(list), 2u);
    EXPECT_TRUE(contains(list, a.get()));
}

// A weak list does not keep its elements alive, and a dead entry stays in the list as an empty
// slot.
TEST_F(ObjectListTest, WeakListKeepsDeadEntries) {
    SPtr<IObjectList> list = makeWeakObjectList();
    SPtr<Object> living = makeItem();
    list->add(makeItem());  // dies at once: the list holds no strong reference
    list->add(living);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(objectCount(list), 2u);
    EXPECT_FALSE(list->at(0));
    EXPECT_EQ(list->at(1), living);
    EXPECT_TRUE(contains(list, living.get()));
    // The fresh item is never added, so it is not found; it is destroyed right after the call.
    EXPECT_FALSE(contains(list, makeItem().get()));
    // Only the living match goes; the dead slot remains, leaving a count of 1.
    EXPECT_EQ(removeAll(list, living.get(), true), 1u);
    EXPECT_EQ(objectCount(list), 1u);
}

TEST_F(ObjectListTest, NullListIsAcceptedEverywhereButObjectAt) {
    SPtr<IObjectList> none;
    SPtr<Object> a = makeItem();
    // A null list reads as empty and refuses changes without failing. objectAt is the one helper
    // not called here.
    EXPECT_EQ(objectCount(none), 0u);
    EXPECT_FALSE(contains(none, a.get()));
    EXPECT_FALSE(addUnique(none, a, false));
    EXPECT_EQ(removeAll(none, a.get(), true), 0u);
    EXPECT_FALSE(removeObjectAt(none, 0, true));
    clearObjects(none);
    EXPECT_EQ(begin(none), end(none));
}

TEST_F(ObjectListTest, ListHoldingTheLastReferencesDestroysItsElements) {
    SPtr<IObjectList> list = makeObjectList();
    list->add(makeItem());
    list->add(makeItem());
    EXPECT_EQ(g_destroyed, 0);
    // The list held the only references, so dropping it destroys both items.
    list.reset();
    EXPECT_EQ(g_destroyed, 2);

    list = makeObjectList();
    list->add(makeItem());
    clearObjects(list);
    EXPECT_EQ(g_destroyed, 3);
    EXPECT_EQ(objectCount(list), 0u);
}

TEST_F(ObjectListTest, ListAnswersOnlyItsOwnInterface) {
    SPtr<IObjectList> list = makeObjectList();
    // queryAs hands back a reference of its own, so both same and list must be reset before the
    // weak handle expires.
    SPtr<IObjectList> same = queryAs<IObjectList>(list.get(), iid::IObjectList);
    EXPECT_EQ(same, list);
    EXPECT_EQ(list->queryInterface(iid::IComponent), nullptr);
    Weak<IObjectList> weak = list;
    same.reset();
    list.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(MutexTest, IsRecursiveAndClearsItsOwnerOnEveryLeave) {
    Mutex mutex;
    static const char here[] = "here";
    // lockAt records the given name and line as the owner.
    mutex.lockAt(here, 42);
    EXPECT_EQ(mutex.owner(), here);
    EXPECT_EQ(mutex.ownerLine(), 42);
    // The nested lock succeeds on the same thread, so the mutex is recursive. The following unlock
    // already clears the owner and line, even though one level is still held.
    mutex.lock();
    mutex.unlock();
    EXPECT_EQ(mutex.owner(), nullptr);
    EXPECT_EQ(mutex.ownerLine(), 0);

    // Still held once by this thread: another thread must wait.
    std::atomic<bool> entered{false};
    std::thread other([&] {
        std::lock_guard<Mutex> guard(mutex);
        entered = true;
    });
    // The other thread gets 20 ms to try the lock, and entered must still be false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered);
    mutex.unlock();
    other.join();
    EXPECT_TRUE(entered);
}

}  // namespace
}  // namespace qv4
