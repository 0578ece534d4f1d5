#include "qv4/core/FileUpdateLock.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>

#include "qv4/core/FakeClock.h"
#include "qv4/core/TempFolder.h"

namespace {

class FileUpdateLockTest : public testing::Test {
protected:
    TempFolder folder;
    std::wstring path = folder.file(L"zel.default.config");
};

// Two updates of one file follow one another; a file of another name is
// not held up by them.
TEST_F(FileUpdateLockTest, OneUpdateOfAFileAtATime)
{
    std::atomic<bool> released{false};
    std::atomic<bool> secondHeld{false};
    std::atomic<bool> firstStarted{false};
    bool firstHeld = false;
    std::thread first([&] {
        const qv4::FileUpdateLock lock(path);
        firstHeld = lock.held();
        firstStarted = true;
        Sleep(150);
        released = true;
    });
    while (!firstStarted)
        Sleep(1);
    EXPECT_TRUE(firstHeld);
    {
        // The same file, spelt otherwise.
        const qv4::FileUpdateLock other(folder.file(L"OTHER.config"));
        EXPECT_TRUE(other.held());
        const qv4::FileUpdateLock second(folder.file(L".\\ZEL.Default.Config"));
        secondHeld = second.held();
        EXPECT_TRUE(released) << "the second update began before the first ended";
    }
    first.join();
    EXPECT_TRUE(secondHeld);
}

// A holder that ended without letting go (a program killed in the middle
// of its save) holds nobody up; one that hangs holds up the next update
// only for the longest time an update takes.
TEST_F(FileUpdateLockTest, AHolderThatEndedOrHangsHoldsNobodyUpForLong)
{
    std::unique_ptr<qv4::FileUpdateLock> abandoned;
    std::thread([&] { abandoned = std::make_unique<qv4::FileUpdateLock>(path); }).join();
    ASSERT_TRUE(abandoned->held());
    {
        const qv4::FileUpdateLock next(path);
        EXPECT_TRUE(next.held());
    }

    FakeClock clock;
    clock.stepNsPerRead = 50000000;
    std::atomic<bool> hanging{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
        const qv4::FileUpdateLock lock(path);
        hanging = true;
        while (!done)
            Sleep(1);
    });
    while (!hanging)
        Sleep(1);
    const uint32_t before = clock.tickCountMs;
    {
        const qv4::FileUpdateLock late(path);
        EXPECT_FALSE(late.held());
    }
    const uint32_t waitedMs = clock.tickCountMs - before;
    done = true;
    holder.join();
    EXPECT_GE(waitedMs, static_cast<uint32_t>(qv4::kFileUpdateWaitMs));
    EXPECT_LT(waitedMs, static_cast<uint32_t>(qv4::kFileUpdateWaitMs) + 500);
    // Its thread is gone: letting go of the lock there fails, harmlessly.
    abandoned.reset();
}

}  // namespace
