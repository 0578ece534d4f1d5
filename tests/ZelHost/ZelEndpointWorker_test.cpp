/*
 * Tests the worker's round robin. Each tick serves one device, the one at the next address above
 * the last one served, wrapping from 255 back to 0. Adding, replacing or removing devices changes
 * the round without resetting that position.
 */
#include "ZelHost/ZelEndpointWorker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records the endpoint id each tick passes to processEndpoint, so the tests can compare the order
// in which devices are served.
class VisitingWorker : public ZelEndpointWorker
{
public:
    std::vector<std::int32_t> visits(int ticks)
    {
        m_visits.clear();
        for (int i = 0; i < ticks; ++i)
            tick();
        return m_visits;
    }

protected:
    void processEndpoint(std::int32_t endpointId) override { m_visits.push_back(endpointId); }

private:
    std::vector<std::int32_t> m_visits;
};

using Ids = std::vector<std::int32_t>;

} // namespace

TEST(ZelEndpointWorker, ServesOneDevicePerTickInAddressOrder)
{
    VisitingWorker w;
    EXPECT_EQ(w.visits(3), Ids{});
    w.onEndpointAdded(200, 2000);
    w.onEndpointAdded(5, 50);
    EXPECT_EQ(w.visits(5), (Ids{50, 2000, 50, 2000, 50}));
}

TEST(ZelEndpointWorker, WrapsFrom255ToAddress0)
{
    VisitingWorker w;
    w.onEndpointAdded(0, 1);
    w.onEndpointAdded(255, 2);
    w.onEndpointAdded(7, 3);
    // Serving starts above address 0, so the device at address 0 comes only after the round wraps
    // past 255: 7, 255, 0.
    EXPECT_EQ(w.visits(6), (Ids{3, 2, 1, 3, 2, 1}));
}

TEST(ZelEndpointWorker, FollowsAddedReplacedAndRemovedDevices)
{
    VisitingWorker w;
    w.onEndpointAdded(9, 90);
    EXPECT_EQ(w.visits(2), (Ids{90, 90})); // a single device every tick
    w.onEndpointAdded(5, 50);
    w.onEndpointAdded(200, 2000);
    EXPECT_EQ(w.visits(3), (Ids{2000, 50, 90}));
    w.onEndpointRemoved(9, 90); // the one served last
    // A second add at address 200 replaces its endpoint id; serving goes on above 9, so 200 comes
    // first.
    w.onEndpointAdded(200, 2001);
    EXPECT_EQ(w.visits(3), (Ids{2001, 50, 2001}));
    w.onEndpointRemoved(5, 50);
    w.onEndpointRemoved(200, 2001);
    EXPECT_EQ(w.visits(2), Ids{});
}
