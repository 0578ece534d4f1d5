/*
 * Tests readFileContent and replaceFileContent, which read or replace a whole file while other
 * programs may hold it and return Windows error codes, with 0 for success. A replacement goes
 * through a temporary file, at replacementFilePath or named after the writing process and thread,
 * and none may be left behind. A file held by another handle is retried for kSharedFileWaitMs or
 * the caller's wait, errors that waiting cannot mend return at once, and leftovers of ended
 * writers are removed. FakeClock steps tickCountMs on each read, so waits are measured without
 * real time passing.
 */
#include "qv4/core/SharedFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <tlhelp32.h>

#include "qv4/core/FakeClock.h"
#include "qv4/core/TempFolder.h"

namespace {

std::string fileBytes(const std::wstring& path)
{
    // Binary mode keeps "\r\n" intact for byte-for-byte comparison.
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::wstring& path, const std::string& bytes)
{
    std::ofstream(std::filesystem::path(path), std::ios::binary | std::ios::trunc) << bytes;
}

// Another program's handle on the file, the way a reader, an editor or a
// saver opens it.
HANDLE holdFile(const std::wstring& path, DWORD share)
{
    // Without FILE_SHARE_DELETE, even a handle that shares reading and writing blocks deleting or
    // renaming the file.
    return CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

uint32_t replaceWithNew(const std::wstring& path)
{
    return qv4::replaceFileContent(path, "new");
}

uint32_t readInto(const std::wstring& path, std::string& bytes)
{
    return qv4::readFileContent(path, bytes);
}

class SharedFileTest : public testing::Test {
protected:
    TempFolder folder;
    // Each test gets a fresh TempFolder, so files from one test never reach another.
    std::wstring path = folder.file(L"zel.default.config");
};

TEST_F(SharedFileTest, ReadsAndReplacesTheWholeFile)
{
    // 196608 bytes, so more than a small read or write has to round-trip.
    const std::string large(3 << 16, 'x');
    ASSERT_EQ(qv4::replaceFileContent(path, large), 0u);
    std::string read;
    EXPECT_EQ(qv4::readFileContent(path, read), 0u);
    EXPECT_EQ(read, large);
    EXPECT_FALSE(std::filesystem::exists(qv4::replacementFilePath(path)));

    read = "stale";
    // A failed read returns the error and empties the output.
    EXPECT_EQ(qv4::readFileContent(folder.file(L"missing.config"), read), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(read, "");
}

TEST_F(SharedFileTest, WaitsForAnotherProgramToLetGoOfTheFile)
{
    // A saver holds the file unshared while it writes; a reader shares it.
    for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        SCOPED_TRACE(share);
        writeFile(path, "old");
        HANDLE held = holdFile(path, share);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        // The handle is closed after 150 ms; the default wait outlasts that, so the replacement
        // succeeds.
        std::thread release([held] {
            Sleep(150);
            CloseHandle(held);
        });
        EXPECT_EQ(qv4::replaceFileContent(path, "new"), 0u);
        release.join();
        std::string read;
        EXPECT_EQ(qv4::readFileContent(path, read), 0u);
        EXPECT_EQ(read, "new");
    }
}

// Waited for as long as the caller allows: the default wait, or one try.
TEST_F(SharedFileTest, AFileHeldLongerThanTheWaitIsLeftByteForByte)
{
    FakeClock clock;
    // Each clock read advances 50 ms, so the waiting loop runs in fake time.
    clock.stepNsPerRead = 50000000;
    std::string read;
    const struct {
        const char* what;
        DWORD share;
        std::function<uint32_t(const std::wstring&, int)> step;
    } cases[] = {
        {"a replacement while a reader holds it", FILE_SHARE_READ | FILE_SHARE_WRITE,
         [](const std::wstring& p, int waitMs) { return qv4::replaceFileContent(p, "new", waitMs); }},
        {"a replacement while a saver holds it", 0,
         [](const std::wstring& p, int waitMs) { return qv4::replaceFileContent(p, "new", waitMs); }},
        {"a read while a saver holds it", 0,
         [&](const std::wstring& p, int waitMs) { return qv4::readFileContent(p, read, waitMs); }},
    };
    for (const int waitMs : {qv4::kSharedFileWaitMs, 0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", wait " + std::to_string(waitMs));
            writeFile(path, "old\r\ncontent");
            HANDLE held = holdFile(path, c.share);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
            const uint32_t before = clock.tickCountMs;
            const uint32_t error = c.step(path, waitMs);
            // Must reach waitMs, plus less than 500 ms of overrun.
            const uint32_t waitedMs = clock.tickCountMs - before;
            CloseHandle(held);

            EXPECT_EQ(error, static_cast<uint32_t>(ERROR_SHARING_VIOLATION)) << "still held: try later";
            EXPECT_GE(waitedMs, static_cast<uint32_t>(waitMs));
            EXPECT_LT(waitedMs, static_cast<uint32_t>(waitMs) + 500);
            // A failed replacement leaves the old bytes and no temporary file.
            EXPECT_EQ(fileBytes(path), "old\r\ncontent");
            EXPECT_FALSE(std::filesystem::exists(qv4::replacementFilePath(path)));
        }
    }
}

TEST_F(SharedFileTest, FailuresThatWaitingCannotMendEndAtOnce)
{
    FakeClock clock;
    // At 1 ms per clock read, less than 100 ms waited means no retry loop ran.
    clock.stepNsPerRead = 1000000;
    std::filesystem::create_directory(folder.path() / "folder.config");
    std::string read;
    const struct {
        const char* what;
        std::wstring path;
        std::function<uint32_t(const std::wstring&)> step;
        uint32_t error;
    } cases[] = {
        {"replacing a folder", folder.file(L"folder.config"), replaceWithNew, ERROR_ACCESS_DENIED},
        {"reading a folder", folder.file(L"folder.config"), [&](const std::wstring& p) { return readInto(p, read); },
         ERROR_ACCESS_DENIED},
        {"replacing in a missing folder", folder.file(L"missing\\zel.default.config"), replaceWithNew,
         ERROR_PATH_NOT_FOUND},
        {"reading a missing file", folder.file(L"missing.config"), [&](const std::wstring& p) { return readInto(p, read); },
         ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        const uint32_t before = clock.tickCountMs;
        EXPECT_EQ(c.step(c.path), c.error) << c.what;
        EXPECT_LT(clock.tickCountMs - before, 100u) << c.what;
        EXPECT_FALSE(std::filesystem::exists(qv4::replacementFilePath(c.path))) << c.what;
    }
}

// A writer that ended, as one killed in the middle of a save: a process of
// this program that ran and ended. Its id, or 0 when it did not end in time.
DWORD endedProcessId()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The negative filter excludes every test, so the child starts and exits at once, leaving an
    // id whose process has ended.
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_filter=-*";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
        return 0;
    // Waits up to 30 s; a child still running yields 0, and the test then fails its assertion.
    const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended ? process.dwProcessId : 0;
}

// A writer that runs: another process of the machine; 0 when there is none.
DWORD runningProcessId()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0; more = Process32NextW(snapshot, &entry)) {
        // Skips id 0 and this process, so the id belongs to another process.
        if (entry.th32ProcessID != 0 && entry.th32ProcessID != GetCurrentProcessId())
            found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

// The temporary files that writers left when they ended in the middle of a
// save go with the next replacement; those of writers that still run, and
// other files, stay.
TEST_F(SharedFileTest, AReplacementRemovesTheTemporaryFilesOfWritersThatNoLongerRun)
{
    const DWORD ended = endedProcessId();
    const DWORD running = runningProcessId();
    ASSERT_NE(ended, 0u);
    ASSERT_NE(running, 0u);
    const auto temporaryOf = [](const std::wstring& file, DWORD processId, DWORD threadId) {
        // Temporary names follow file.processId-threadId.tmp.
        return file + L"." + std::to_wstring(processId) + L"-" + std::to_wstring(threadId) + L".tmp";
    };
    const std::wstring stale = temporaryOf(path, ended, 77);
    // Kept: a running writer's file, this process's file for another thread, an ended writer's
    // file for another target, and a name outside the pattern.
    const std::wstring others[] = {
        temporaryOf(path, running, 77),
        temporaryOf(path, GetCurrentProcessId(), GetCurrentThreadId() + 1),
        temporaryOf(folder.file(L"other.config"), ended, 77),
        path + L".backup.tmp",
    };
    writeFile(stale, "[Peer1]\ntype");
    for (const std::wstring& other : others)
        writeFile(other, "kept");

    EXPECT_EQ(qv4::replaceFileContent(path, "new"), 0u);
    EXPECT_FALSE(std::filesystem::exists(stale));
    for (const std::wstring& other : others)
        EXPECT_EQ(fileBytes(other), "kept") << std::filesystem::path(other).filename().string();
    EXPECT_EQ(fileBytes(path), "new");
}

// Writers on several threads replace one file while a reader reads it: each
// replacement lands, and every read finds one writer's whole text.
TEST_F(SharedFileTest, WritersOnSeveralThreadsEachLandWhole)
{
    // Three writers each save 60 times, 4096 copies of their own letter, while the reader flags
    // any failed read, short read or mixed letters as torn.
    constexpr int kWriters = 3;
    constexpr int kSaves = 60;
    const auto text = [](int writer) { return std::string(4096, static_cast<char>('a' + writer)); };
    writeFile(path, text(0));

    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        std::string read;
        while (writing) {
            if (qv4::readFileContent(path, read) != 0 || read.size() != 4096 ||
                read.find_first_not_of(read[0]) != std::string::npos)
                ++torn;
            Sleep(1);
        }
    });
    std::vector<std::thread> writers;
    std::atomic<int> failed{0};
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kSaves; ++i)
                if (qv4::replaceFileContent(path, text(w)) != 0)
                    ++failed;
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    writing = false;
    reader.join();

    EXPECT_EQ(failed, 0);
    EXPECT_EQ(torn, 0);
    // Nothing but the file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

}  // namespace
