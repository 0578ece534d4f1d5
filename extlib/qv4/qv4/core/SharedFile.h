#pragma once
// Replacing a file's whole content in one step, so that a crash or a full
// disk during the write leaves the old content whole.
#include <cstdint>
#include <string>
#include <string_view>

// The temporary file beside path that a replacement writes first.
std::wstring replacementFilePath(const std::wstring& path);

// Writes the bytes to the temporary file (every write, the flush and the
// close checked), then moves it over path in one step. 0 when done;
// otherwise the system error code of the step that failed, with the file at
// path untouched and the temporary file removed.
std::uint32_t replaceFileContent(const std::wstring& path, std::string_view bytes);
