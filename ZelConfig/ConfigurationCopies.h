#pragma once
// Copies of a configuration file that could not be read whole, kept beside
// it before it is saved over: "<file>.<date>-<time>.bad", the newest few.
#include <string>
#include <vector>

constexpr std::size_t kKeptConfigurationCopies = 3;

// Keeps bytes as a new copy unless the newest copy holds them already; the
// oldest copies beyond kKeptConfigurationCopies go. The copy's path (the
// newest one's when it held them), or empty with the reason logged when it
// could not be written.
std::wstring keepConfigurationCopy(const std::wstring& file, const std::string& bytes);

// The copies kept of file, the oldest first.
std::vector<std::wstring> keptConfigurationCopies(const std::wstring& file);
