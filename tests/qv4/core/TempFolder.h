/*
 * Builds a folder name from the process id and a process-wide counter, creates the folder on
 * construction and removes it recursively on destruction. path() returns the folder and file() the
 * path of a name inside it.
 */
#pragma once
#include <atomic>
#include <filesystem>
#include <string>

#include <windows.h>

// A fresh folder under the temporary directory, removed with its files when
// the object goes.
class TempFolder {
public:
    TempFolder()
    {
        // The static counter is shared by every TempFolder in the process and is atomic, so
        // folders made at once on different threads get distinct numbers; the process id keeps
        // separate test processes apart.
        static std::atomic<int> counter{0};
        m_path = std::filesystem::temp_directory_path() /
                 ("qv4core-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // The error_code overload reports failure instead of throwing, so a folder that cannot be
        // removed does not throw out of the destructor.
        std::filesystem::remove_all(m_path, ignored);
    }
    // Without copies, only one object removes a given folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::wstring file(const wchar_t* name) const { return (m_path / name).wstring(); }

private:
    std::filesystem::path m_path;
};
