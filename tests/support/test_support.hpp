#pragma once
// Shared test helpers. Every test binary runs with a private HOME and no usable
// KUBECONFIG (see test_main.cpp), so nothing touches the user's real files.
#include <filesystem>
#include <string>

namespace corvane::testing {

// A fresh directory, removed with its contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& p, const std::string& content);
std::string read_file(const std::filesystem::path& p);

// The private HOME of this test process.
const std::filesystem::path& test_home();

}  // namespace corvane::testing
