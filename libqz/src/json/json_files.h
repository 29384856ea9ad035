#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include <qz/core/libqz_tools_file.h>

#include "core/own.h"
#include "json/rapid_json.h"

namespace QZ::Json {

inline constexpr size_t kFileBufferSize = 64 * 1024;

using File = Handle<std::FILE, qzCloseFile>;

/// A file for RapidJSON to read. A read that fails looks like the end of the text.
class FileInput {
public:
    /// Null when the file cannot be opened.
    static std::unique_ptr<FileInput> open(const std::string& path);

    explicit FileInput(File file) : file_(std::move(file)) {}

    rapidjson::FileReadStream& stream() { return stream_; }

private:
    File file_;
    std::array<char, kFileBufferSize> buffer_;
    rapidjson::FileReadStream stream_{file_.get(), buffer_.data(), buffer_.size()};
};

/// A text file for RapidJSON to write, which remembers a write that failed.
class FileOutput {
public:
    using Ch = char;

    /// Null when the file cannot be opened.
    static std::unique_ptr<FileOutput> open(const std::string& path, const std::string& mode);

    explicit FileOutput(File file) : file_(std::move(file)) {}

    void Put(char byte) {
        if (byte == '\n') store('\r');
        store(byte);
    }
    void Flush();

    bool hasFailed() const { return hasFailed_; }

    /// The last call: returns whether every byte reached the file.
    bool close();

private:
    void store(char byte) {
        if (used_ == buffer_.size()) Flush();
        buffer_[used_++] = byte;
    }

    File file_;
    std::array<char, kFileBufferSize> buffer_;
    size_t used_ = 0;
    bool hasFailed_ = false;
};

}  // namespace QZ::Json
