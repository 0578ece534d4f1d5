// Emulator windows for the emulator transport's tests: the real emulator
// program (<build>/tools/ZelEmulator.exe, one device at address 87), and a
// scripted stand-in window in the test process.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Starts the emulator program and waits for its window; closes it at the
// end.
class EmulatorProcess
{
public:
    EmulatorProcess();
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    bool hasWindow() const { return m_window != nullptr; }
    std::uint32_t processId() const { return m_processId; }
    // Closes the window, then ends the program.
    void close();

private:
    void* m_process = nullptr;
    void* m_thread = nullptr;
    std::uint32_t m_processId = 0;
    void* m_window = nullptr;
};

// A window of the emulator's class in this process, on a thread of its own.
// It records the bytes posted to it and answers byte requests from a script.
class FakeEmulatorWindow
{
public:
    FakeEmulatorWindow();
    ~FakeEmulatorWindow();
    FakeEmulatorWindow(const FakeEmulatorWindow&) = delete;
    FakeEmulatorWindow& operator=(const FakeEmulatorWindow&) = delete;

    bool exists() const;
    // Answers to the next byte requests, in order; 0 once they are used up.
    void queueAnswers(const std::vector<std::intptr_t>& answers);
    std::size_t answersLeft() const;
    // The bytes posted to the window so far.
    std::vector<std::uint8_t> received() const;
    // Keeps the window's thread busy (not answering) for ms; returns once
    // it is.
    void hang(int ms);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
