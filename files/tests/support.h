#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ulvo_files::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

std::string read_file(std::filesystem::path const& path);
void write_file(std::filesystem::path const& path, std::string_view bytes);

struct Output {
    int status;
    std::string out;
    std::string err;
};
// Runs a command through /bin/sh (the tests' own fixed commands only).
Output run_shell(std::string const& command);

}
