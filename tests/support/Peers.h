// What a native test peer (tools/peers/) reported when it became ready: a TCP
// port or a COM port name. The ctest fixture of that peer must be required by
// the test program (zel_test_peers in tests/CMakeLists.txt).
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace testpeers {

// The first line of ZEL_PEER_DIR\<name>.ready, or empty when there is none.
inline std::string readyText(const char* name)
{
    const char* dir = std::getenv("ZEL_PEER_DIR");
    if (!dir)
        return {};
    std::ifstream in(std::string(dir) + "\\" + name + ".ready");
    std::string line;
    std::getline(in, line);
    return line;
}

inline int tcpPort(const char* name)
{
    return std::atoi(readyText(name).c_str());
}

} // namespace testpeers
