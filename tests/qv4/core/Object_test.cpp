/*
 * Tests the reference-counting core: SPtr adoption, copying, moving, conversion and assignment,
 * Weak handles and their shared weak-counter records, destruction order, address-based
 * queryInterface and makeObject. Probe records its destructor in g_events and is deleted through
 * countingDeleter, which counts in g_deletions; the fixture clears both before each test. The
 * onDestroy callback runs inside Probe's destructor, so a test can act while destruction is under
 * way, and child lets one Probe own another.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qv4/core/ObjectImpl.h"
#include "qv4/core/SPtr.h"
#include "qv4/core/Weak.h"

namespace qv4 {
namespace {

// Probe compares the address of the id it is given, so only this exact record makes it answer.
const InterfaceId kProbeId{{0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}}, "IProbe"};
// Same GUID and name as kProbeId, but another record.
const InterfaceId kProbeLookalike{{0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}}, "IProbe"};

std::vector<std::string> g_events;
int g_deletions = 0;

// Installed by Probe's constructor. The counts show each probe passes through it exactly once.
void countingDeleter(Object* object) {
    ++g_deletions;
    delete object;
}

class IProbe : public virtual Object {
public:
    ~IProbe() override { g_events.push_back("~IProbe"); }
};

class Probe : public ObjectImpl<IProbe> {
public:
    explicit Probe(std::string name = "probe") : m_name(std::move(name)) { setDeleter(&countingDeleter); }
    ~Probe() override {
        g_events.push_back("~" + m_name);
        // Runs before ~IProbe, while the Probe part still exists.
        if (onDestroy)
            onDestroy(this);
    }

    void* queryInterface(const InterfaceId& id) override {
        if (&id != &kProbeId)
            return nullptr;
        // The reference added here belongs to the caller; queryAs takes it over, as the count of 2
        // in the query test shows.
        addRef();
        return static_cast<IProbe*>(this);
    }

    std::function<void(Probe*)> onDestroy;
    SPtr<Probe> child;

private:
    std::string m_name;
};

// Assumes the record is a WeakRefCounter::CounterImpl, which is the kind weakCounterOf and Weak
// give out in these tests.
std::int64_t recordCount(IWeakRefCounter* record) {
    return static_cast<WeakRefCounter::CounterImpl*>(record)->count();
}

class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        g_deletions = 0;
    }
};

TEST_F(ObjectTest, AdoptedObjectIsDeletedOnceWhenItsLastHolderGoes) {
    {
        // adopt takes over the reference from new without adding one, so the count starts at 1.
        SPtr<Probe> first = SPtr<Probe>::adopt(new Probe);
        EXPECT_EQ(first->refCount(), 1);
        {
            SPtr<Probe> a = first, b = a;
            SPtr<Probe> c(b);
            EXPECT_EQ(first->refCount(), 4);
        }
        EXPECT_EQ(first->refCount(), 1);
        EXPECT_EQ(g_deletions, 0);
    }
    EXPECT_EQ(g_deletions, 1);
}

TEST_F(ObjectTest, MoveLeavesSourceNullAndConversionToBaseShares) {
    SPtr<Probe> probe = SPtr<Probe>::adopt(new Probe);
    SPtr<Probe> moved = std::move(probe);
    EXPECT_FALSE(probe);
    // Converting to SPtr<Object> shares the same object, so the count rises to 2.
    SPtr<Object> base = moved;
    EXPECT_EQ(moved->refCount(), 2);
    SPtr<IProbe> viaMove = std::move(moved);
    EXPECT_FALSE(moved);
    EXPECT_EQ(static_cast<Object*>(viaMove.get()), base.get());
    base.reset();
    EXPECT_EQ(g_deletions, 0);
    viaMove = nullptr;
    EXPECT_EQ(g_deletions, 1);
}

TEST_F(ObjectTest, AssignmentKeepsAPointerAliveThatOnlyTheOldObjectHeld) {
    SPtr<Probe> holder = SPtr<Probe>::adopt(new Probe("parent"));
    holder->child = SPtr<Probe>::adopt(new Probe("child"));
    Probe* child = holder->child.get();

    SPtr<Probe> p = holder;
    holder.reset();
    // The new pointer must gain its reference before the old one is released: releasing the parent
    // deletes it (1 deletion) together with its child member, and p alone keeps the child at count
    // 1.
    p = p->child;  // the source lives inside the object being released
    ASSERT_EQ(p.get(), child);
    EXPECT_EQ(g_deletions, 1);
    EXPECT_EQ(child->refCount(), 1);

    SPtr<Probe> q = SPtr<Probe>::adopt(new Probe("other"));
    q->child = p;
    p.reset();
    // Same rule for a raw pointer: "other" is released, and with it its child member, but q
    // already holds the child. In the end parent, other and child make 3 deletions.
    q = child;  // raw pointer held only by the object q releases
    EXPECT_EQ(q.get(), child);
    EXPECT_EQ(child->refCount(), 1);
    q.reset();
    EXPECT_EQ(g_deletions, 3);
}

TEST_F(ObjectTest, SelfAssignmentChangesNothing) {
    SPtr<Probe> p = SPtr<Probe>::adopt(new Probe);
    SPtr<Probe>& alias = p;
    // Copy, move and raw self-assignment must each leave the count at 1 and the pointer set.
    p = alias;
    p = std::move(alias);
    p = p.get();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->refCount(), 1);
}

TEST_F(ObjectTest, WeakRecordIsCreatedOnceAndCountsItsHolders) {
    SPtr<Probe> probe = SPtr<Probe>::adopt(new Probe);
    // The first call creates the record, which is counted once for the object and once for the
    // returned pointer (2). The second call returns the same record at 3, and both releases bring
    // it back to 1.
    IWeakRefCounter* first = weakCounterOf(probe.get());
    EXPECT_EQ(recordCount(first), 2);
    IWeakRefCounter* second = weakCounterOf(probe.get());
    EXPECT_EQ(second, first);
    EXPECT_EQ(recordCount(first), 3);
    first->release();
    second->release();

    Weak<Probe> w1 = probe;
    Weak<Probe> w2 = w1;
    // Built from a raw pointer, it still finds the same record, so three Weaks make 4.
    Weak<Object> w3(probe.get());
    EXPECT_EQ(recordCount(w1.counter()), 4);
    w2 = w1;  // same record: no change
    EXPECT_EQ(recordCount(w1.counter()), 4);

    probe.reset();
    EXPECT_EQ(g_deletions, 1);
    // The object's own reference is gone; the three Weaks keep the record.
    EXPECT_EQ(recordCount(w1.counter()), 3);
    EXPECT_FALSE(w1.lock());
    EXPECT_FALSE(w2.lock());
    EXPECT_FALSE(w3.lock());
    EXPECT_TRUE(w1.expired());
}

TEST_F(ObjectTest, WeakLocksToTheLivingObject) {
    SPtr<Probe> probe = SPtr<Probe>::adopt(new Probe);
    Weak<IProbe> weak = probe;
    SPtr<IProbe> locked = weak.lock();
    EXPECT_EQ(locked.get(), static_cast<IProbe*>(probe.get()));
    EXPECT_EQ(probe->refCount(), 2);
    Weak<IProbe> moved = std::move(weak);
    EXPECT_EQ(weak.counter(), nullptr);
    EXPECT_FALSE(moved.expired());
}

TEST_F(ObjectTest, WeakOfNullOrUnweakableObjectIsNull) {
    Weak<Probe> fromNull(static_cast<Probe*>(nullptr));
    EXPECT_EQ(fromNull.counter(), nullptr);
    EXPECT_FALSE(fromNull.lock());
    EXPECT_TRUE(Weak<Probe>(SPtr<Probe>()).expired());

    class Plain : public Object {
    public:
        void addRef() override {}
        void release() override {}
    } plain;
    Weak<Object> weak(&plain);
    EXPECT_EQ(weak.counter(), nullptr);
    EXPECT_FALSE(weak.lock());
}

// Order: the Probe destructor body runs while weak references still lock, then the record expires,
// then ~IProbe runs.
TEST_F(ObjectTest, DestructionRunsConcreteClassThenExpiresThenInterface) {
    SPtr<Probe> probe = SPtr<Probe>::adopt(new Probe);
    Weak<Probe> weak = probe;
    bool lockedInDestructor = false;
    probe->onDestroy = [&](Probe*) { lockedInDestructor = static_cast<bool>(weak.lock()); };
    probe.reset();
    EXPECT_TRUE(lockedInDestructor);
    EXPECT_EQ((std::vector<std::string>{"~probe", "~IProbe"}), g_events);
    EXPECT_EQ(g_deletions, 1);
    EXPECT_TRUE(weak.expired());
}

TEST_F(ObjectTest, ReferenceTakenInsideTheDestructorDoesNotDeleteAgain) {
    SPtr<Probe> probe = SPtr<Probe>::adopt(new Probe);
    probe->onDestroy = [](Probe* self) {
        // After this addRef the count reads 2, so the destructor runs with the count at 1, and
        // dropping back to 1 does not delete again.
        SPtr<Probe> again(self);
        EXPECT_EQ(self->refCount(), 2);
    };
    probe.reset();
    EXPECT_EQ(g_deletions, 1);
}

TEST_F(ObjectTest, QueryInterfaceMatchesTheRecordAddressOnly) {
    SPtr<Probe> probe = SPtr<Probe>::adopt(new Probe);
    // Equal contents at another address do not match, and the failed query adds no reference.
    EXPECT_EQ(probe->queryInterface(kProbeLookalike), nullptr);
    EXPECT_EQ(probe->refCount(), 1);
    SPtr<IProbe> found = queryAs<IProbe>(probe.get(), kProbeId);
    EXPECT_EQ(found.get(), static_cast<IProbe*>(probe.get()));
    EXPECT_EQ(probe->refCount(), 2);
    EXPECT_FALSE(queryAs<IProbe>(nullptr, kProbeId));
}

TEST_F(ObjectTest, MakeObjectSetsADeleterAndAdopts) {
    // Simple has no destructor of its own, so the single "~IProbe" event shows the object was
    // destroyed when the SPtr left scope.
    class Simple : public ObjectImpl<IProbe> {};
    {
        SPtr<Simple> simple = makeObject<Simple>();
        EXPECT_EQ(simple->refCount(), 1);
    }
    EXPECT_EQ((std::vector<std::string>{"~IProbe"}), g_events);
}

TEST_F(ObjectTest, PlainWeakRecordCountsAndExpires) {
    Probe probe;  // owned directly: never released to zero
    IWeakRefCounter* slot = nullptr;
    // The slot keeps one reference and the returned pointer another, hence 2. expireWeakRefs nulls
    // the slot and the target and drops the slot's reference down to 1, and the final release
    // drops the last.
    IWeakRefCounter* record = acquireWeakRefCounterNoSync(slot, &probe);
    EXPECT_EQ(record, slot);
    EXPECT_EQ(static_cast<WeakRefCounterNoSync::CounterImpl*>(record)->count(), 2);
    EXPECT_EQ(record->get(), &probe);
    expireWeakRefs(slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(record->get(), nullptr);
    EXPECT_EQ(static_cast<WeakRefCounterNoSync::CounterImpl*>(record)->count(), 1);
    record->release();
}

}  // namespace
}  // namespace qv4
