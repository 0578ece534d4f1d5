// A new, empty folder under the temporary folder, removed with its content
// at the end of the test; and small file helpers for the start-up tests.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class ScratchFolder
{
public:
    ScratchFolder()
    {
        static int count = 0;
        // The process id and a per-process count give each folder its own name; for example, the
        // second folder made by process 4242 is zelconfig-4242-2.
        m_path = std::filesystem::temp_directory_path() /
                 ("zelconfig-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
        // Removes a folder left under that name by an earlier process, so the test starts in an
        // empty folder.
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal, such as a file still held open, from
        // throwing out of the destructor.
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::wstring wide() const { return m_path.wstring(); }
    std::wstring file(const wchar_t* name) const { return (m_path / name).wstring(); }

private:
    std::filesystem::path m_path;
};

inline std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file byte for byte; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}
