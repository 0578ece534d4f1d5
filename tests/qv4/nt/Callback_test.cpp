/*
 * Tests qv4::Callback. An empty slot does nothing when called, and a set slot forwards its
 * argument by reference to a lambda or to a member function. Replacing or clearing the slot
 * destroys the callable it held.
 */
#include "qv4/nt/Callback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Greeter {
    std::string last;
    void greet(std::string& name) { last = "hello " + name; }
};

} // namespace

TEST(Callback, AnEmptySlotDoesNothing)
{
    qv4::Callback<int&> slot;
    EXPECT_TRUE(slot.isEmpty());
    int value = 1;
    slot(value);
    EXPECT_EQ(value, 1);
}

TEST(Callback, CallsWhatItHoldsWithTheArgumentByReference)
{
    qv4::Callback<int&> slot;
    slot.set([](int& value) { value *= 10; });
    EXPECT_FALSE(slot.isEmpty());
    int value = 4;
    slot(value);
    EXPECT_EQ(value, 40);

    Greeter greeter;
    qv4::Callback<std::string&> member;
    member.set(&greeter, &Greeter::greet);
    std::string name = "page";
    member(name);
    EXPECT_EQ(greeter.last, "hello page");
}

TEST(Callback, DestroysTheCallableItReplacesAndItsLastOne)
{
    // The use counts of these shared pointers show when a captured copy is destroyed: 2 while a
    // lambda holds one, and 1 once that lambda is gone.
    const auto first = std::make_shared<int>(1);
    const auto second = std::make_shared<int>(2);
    {
        qv4::Callback<int&> slot;
        slot.set([first](int&) {});
        EXPECT_EQ(first.use_count(), 2);
        slot.set([second](int&) {});
        EXPECT_EQ(first.use_count(), 1);
        EXPECT_EQ(second.use_count(), 2);
    }
    EXPECT_EQ(second.use_count(), 1);

    qv4::Callback<int&> cleared;
    cleared.set([first](int&) {});
    cleared.clear();
    EXPECT_TRUE(cleared.isEmpty());
    EXPECT_EQ(first.use_count(), 1);
}
