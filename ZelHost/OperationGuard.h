#pragma once
#include <cstdint>
#include <string>

class ZelConnection;

// The scope through which a connection's thread runs one long operation and
// reports its progress. An operation that was begun and not finished is
// ended with an empty result when the guard goes.
class OperationGuard
{
public:
    explicit OperationGuard(ZelConnection& connection) : m_connection(connection) {}
    ~OperationGuard();
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;

    // False when another operation keeps running; this guard then ends
    // nothing.
    bool begin(const std::string& name, bool cancellable);
    // done * 100 / total followed by "%". False once the operation should stop.
    bool setProgressPercent(std::int32_t done, std::int32_t total);
    bool setProgressText(const std::string& text);
    void finish(const std::string& result);

private:
    ZelConnection& m_connection;
    bool m_running = false;
};
