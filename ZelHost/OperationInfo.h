#pragma once
#include <string>

// The long operation a connection runs ("scan", "load", "read", "write"),
// as the user interface sees it.
struct OperationInfo
{
    std::string name; // empty: no operation
    std::string progress;
    std::string result; // of the last finished operation
    bool cancellable = false;
};
