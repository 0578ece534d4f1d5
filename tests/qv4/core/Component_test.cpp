/*
 * Tests how components attach to and detach from a parent, using small test classes. Leaf records
 * its attach and detach callbacks and can refuse attaches or ids. Node supplies a child list,
 * which RefusingList replaces with one that keeps nothing. A parent's list holds a reference to
 * each child, so refCount shows whether the child is in a list. makeComponent combines creation,
 * attaching and numbering, and it reports a refused id through the failure handler.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "DiagRecorder.h"
#include "qv4/core/component/ComponentId.h"
#include "qv4/core/component/LeafComponent.h"
#include "qv4/core/component/MakeComponent.h"

namespace qv4 {
namespace {

// Counts Leaf destructions so tests can see when the last reference went. SetUp resets it for
// every test.
int g_destroyed = 0;

// A leaf that records what it is told.
class Leaf : public ObjectImpl<LeafComponent> {
public:
    ~Leaf() override { ++g_destroyed; }
    // Records each parent it is attached to; returning false refuses the attach.
    bool onAttached(const SPtr<IComponent>& parent) override {
        attachedTo.push_back(parent.get());
        return acceptAttach;
    }
    void onDetached(const SPtr<IComponent>& oldParent) override { detachedFrom.push_back(oldParent.get()); }
    // An id is taken only if acceptId is set and the base class also accepts it.
    bool setComponentID(std::int32_t id) override { return acceptId && LeafComponent::setComponentID(id); }

    bool acceptAttach = true;
    bool acceptId = true;
    std::vector<IComponent*> attachedTo;
    std::vector<IComponent*> detachedFrom;
};

// A list that takes nothing.
class RefusingList : public ObjectImpl<IObjectList> {
public:
    // Returns no object and counts zero for anything added, so a parent using this list takes no
    // children.
    SPtr<Object> at(std::uint64_t) override { return nullptr; }
    std::uint64_t count() override { return 0; }
    void clear() override {}
};

// A component with children.
class Node : public ObjectImpl<LeafComponent> {
public:
    // Uses a fresh object list unless the test passes another, such as a RefusingList.
    explicit Node(SPtr<IObjectList> list = makeObjectList()) : m_list(std::move(list)) {}
    SPtr<IObjectList> children() override { return m_list; }

private:
    SPtr<IObjectList> m_list;
};

class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override { g_destroyed = 0; }
};

TEST_F(ComponentTest, AttachesOnceToALivingParent) {
    SPtr<Node> parent = makeObject<Node>();
    SPtr<Leaf> child = makeObject<Leaf>();
    EXPECT_TRUE(child->setParent(parent));
    EXPECT_EQ(child->parent(), SPtr<IComponent>(parent));
    EXPECT_EQ((std::vector<IComponent*>{parent.get()}), child->attachedTo);

    // A component attaches only once: a second setParent fails, whether it names the same parent
    // or another one.
    EXPECT_FALSE(child->setParent(parent));
    SPtr<Node> other = makeObject<Node>();
    EXPECT_FALSE(child->setParent(other));
    EXPECT_EQ(objectCount(parent->children()), 1u);
    EXPECT_EQ(objectCount(other->children()), 0u);
    // One reference is the test's own and one is the parent list's.
    EXPECT_EQ(child->refCount(), 2);  // ours and the parent list's
}

TEST_F(ComponentTest, DetachWithoutParentTellsTheComponentAndFails) {
    SPtr<Leaf> child = makeObject<Leaf>();
    // Detaching with no parent still calls onDetached with null, but setParent reports failure.
    EXPECT_FALSE(child->setParent(nullptr));
    EXPECT_EQ((std::vector<IComponent*>{nullptr}), child->detachedFrom);
}

TEST_F(ComponentTest, DetachLeavesTheListAndMayDestroyTheComponent) {
    SPtr<Node> parent = makeObject<Node>();
    {
        SPtr<Leaf> child = makeObject<Leaf>();
        child->setParent(parent);
    }
    EXPECT_EQ(g_destroyed, 0);  // the parent's list keeps it
    // The child is fetched back from the parent's list, since the test's own pointer went out of
    // scope.
    SPtr<IComponent> child = SPtr<IComponent>(dynamic_cast<IComponent*>(parent->children()->at(0).get()));
    IComponent* raw = child.get();
    // After this reset the parent's list holds the only reference, so the detach on the next line
    // destroys the component. raw is not used after that.
    child.reset();
    EXPECT_TRUE(raw->setParent(nullptr));
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(objectCount(parent->children()), 0u);
}

TEST_F(ComponentTest, ParentDeathCountsAsDetached) {
    SPtr<Leaf> child = makeObject<Leaf>();
    SPtr<Node> first = makeObject<Node>();
    child->setParent(first);
    // The child does not keep the parent alive: once the only outside reference goes, parent() is
    // empty and the child can attach elsewhere.
    first.reset();
    EXPECT_FALSE(child->parent());
    SPtr<Node> second = makeObject<Node>();
    EXPECT_TRUE(child->setParent(second));
    EXPECT_EQ(child->parent(), SPtr<IComponent>(second));
}

TEST_F(ComponentTest, LeafOrRefusingParentTakesNoChild) {
    SPtr<Leaf> child = makeObject<Leaf>();
    SPtr<Leaf> leafParent = makeObject<Leaf>();
    // A Leaf has no children list, so it cannot be a parent.
    EXPECT_FALSE(child->setParent(leafParent));
    EXPECT_FALSE(child->parent());

    SPtr<Node> refusing = makeObject<Node>(makeObject<RefusingList>());
    EXPECT_FALSE(child->setParent(refusing));
    EXPECT_FALSE(child->parent());
    // Neither refusal got as far as calling onAttached.
    EXPECT_TRUE(child->attachedTo.empty());
}

TEST_F(ComponentTest, RefusedAttachTakesTheComponentOutAgain) {
    SPtr<Node> parent = makeObject<Node>();
    SPtr<Leaf> child = makeObject<Leaf>();
    child->acceptAttach = false;
    // onAttached returned false, so the child is taken out of the list again. Its reference count
    // drops back to the test's single one.
    EXPECT_FALSE(child->setParent(parent));
    EXPECT_FALSE(child->parent());
    EXPECT_EQ(objectCount(parent->children()), 0u);
    EXPECT_EQ(child->refCount(), 1);
}

TEST_F(ComponentTest, ComponentIdStartsAtZeroAndIsStored) {
    SPtr<Leaf> child = makeObject<Leaf>();
    EXPECT_EQ(child->componentID(), 0);
    EXPECT_TRUE(child->setComponentID(1234567));
    EXPECT_EQ(child->componentID(), 1234567);
    EXPECT_EQ(child->queryInterface(iid::IObjectList), nullptr);
    EXPECT_FALSE(child->children());
}

// The generator cycles through 1000000..1999999, wrapping from 1999999 back to 1000000. A million
// calls therefore bring back the first id.
TEST_F(ComponentTest, ComponentIdsRunThroughAMillionAndRepeat) {
    std::int32_t first = nextComponentId();
    EXPECT_GE(first, 1000000);
    EXPECT_LE(first, 1999999);
    std::int32_t previous = first;
    for (int i = 1; i < 1000000; ++i) {
        std::int32_t id = nextComponentId();
        ASSERT_EQ(id, previous == 1999999 ? 1000000 : previous + 1);
        previous = id;
    }
    EXPECT_EQ(nextComponentId(), first);
}

TEST_F(ComponentTest, MakeComponentAttachesAndNumbers) {
    SPtr<Node> parent = makeObject<Node>();
    SPtr<Leaf> child = makeComponent<Leaf>(parent, 1000042);
    ASSERT_TRUE(child);
    // Two references: the returned pointer and the parent's list. The orphan below has only one.
    EXPECT_EQ(child->refCount(), 2);
    EXPECT_EQ(child->parent(), SPtr<IComponent>(parent));
    EXPECT_EQ(child->componentID(), 1000042);

    SPtr<Leaf> orphan = makeComponent<Leaf>(nullptr, 7);
    ASSERT_TRUE(orphan);
    EXPECT_EQ(orphan->refCount(), 1);
    EXPECT_EQ(orphan->componentID(), 7);
}

TEST_F(ComponentTest, MakeComponentWithARefusingParentGivesNullAndDestroys) {
    SPtr<Node> refusing = makeObject<Node>(makeObject<RefusingList>());
    // The refused attach yields null, and the new component is destroyed, not leaked.
    EXPECT_FALSE(makeComponent<Leaf>(refusing, 1));
    EXPECT_EQ(g_destroyed, 1);
}

// A component whose ids are refused.
class StubbornLeaf : public Leaf {
public:
    StubbornLeaf() { acceptId = false; }
};

TEST_F(ComponentTest, MakeComponentReportsARefusedId) {
    DiagRecorder recorder;
    // The refused id is reported through the failure handler, yet the component is still returned.
    SPtr<StubbornLeaf> leaf = makeComponent<StubbornLeaf>(nullptr, 5);
    EXPECT_TRUE(leaf);
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(recorder.failures[0].message, "Condition failed: component->setComponentID(component_id)");
    EXPECT_NE(recorder.failures[0].file.find("MakeComponent.h"), std::string::npos);
    EXPECT_NE(recorder.failures[0].function.find("makeComponent"), std::string::npos);
}

TEST_F(ComponentTest, MakeComponentOfANonComponentGivesNull) {
    // RefusingList is not a component, so makeComponent gives null.
    EXPECT_FALSE((makeComponent<RefusingList>(nullptr, 1)));
}

}  // namespace
}  // namespace qv4
