/*
 * Gives tests a scratch folder that cleans up after itself, and helpers that write and read whole
 * files as raw bytes. Failures to open or write a file throw.
 */
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace test {

/// A new empty folder, removed with all that it holds when the object goes.
class TempDirectory {
public:
    explicit TempDirectory(const std::filesystem::path& parent = std::filesystem::temp_directory_path())
        : path_(parent / "qz-XXXXXX") {
        // mkdtemp replaces the six X in place, so path_ then holds the real folder name.
        if (!mkdtemp(path_.data())) throw std::runtime_error("cannot create " + path_);
    }

    ~TempDirectory() {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + '/' + name; }

private:
    std::string path_;
};

/// Creates missing folders too.
inline void writeFile(const std::string& path, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The flush pushes the bytes out before the stream is tested, so a late write error is seen
    // too.
    if (!(std::ofstream(path, std::ios::binary) << bytes << std::flush)) {
        throw std::runtime_error("cannot write " + path);
    }
}

inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    // An empty file sets the fail bit on `bytes` here, yet str() still gives an empty string.
    bytes << file.rdbuf();
    return bytes.str();
}

inline std::string withBackslashes(std::string path) {
    std::ranges::replace(path, '/', '\\');
    return path;
}

}  // namespace test
