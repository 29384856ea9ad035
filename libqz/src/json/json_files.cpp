#include "json/json_files.h"

#include "platform/broken_pipe_guard.h"

namespace QZ::Json {

std::unique_ptr<FileInput> FileInput::open(const std::string& path) {
    File file(qzOpenFile(path, "rb"));
    return file ? std::make_unique<FileInput>(std::move(file)) : nullptr;
}

std::unique_ptr<FileOutput> FileOutput::open(const std::string& path, const std::string& mode) {
    File file(qzOpenFile(path, mode));
    return file ? std::make_unique<FileOutput>(std::move(file)) : nullptr;
}

void FileOutput::Flush() {
    // Every flush empties the stream's own buffer too, so with nothing stored there is nothing to do.
    if (used_ == 0) return;
    // A pipe whose reader has gone fails the write instead of ending the host.
    const platform::BrokenPipeGuard guard;
    // Nothing follows a failed write, since that would leave a hole in the text.
    hasFailed_ =
        hasFailed_ || std::fwrite(buffer_.data(), 1, used_, file_.get()) != used_ || std::fflush(file_.get()) != 0;
    used_ = 0;
}

bool FileOutput::close() {
    Flush();
    return qzCloseFile(file_.release()) && !hasFailed_;
}

}  // namespace QZ::Json
