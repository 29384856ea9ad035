#include <array>
#include <cstdio>

#include <qz/core/libqz_loaders.h>

#include "platform/stdio_files.h"

namespace {

/// OpenSSL's convention fixes the order, and wants the number of functions in front of them.
template <class... Functions>
std::array<void*, sizeof...(Functions) + 1> makeTable(Functions*... functions) {
    return {reinterpret_cast<void*>(sizeof...(Functions)), reinterpret_cast<void*>(functions)...};
}

std::FILE* standardInput() {
    return stdin;
}

std::FILE* standardOutput() {
    return stdout;
}

std::FILE* standardError() {
    return stderr;
}

std::FILE* openStream(const char* path, const char* mode) {
    return platform::openStdioFile(std::string(path), mode);
}

}  // namespace

void** OPENSSL_Applink() {
    static auto table = [] {
        platform::silenceStandardStreams();
        return makeTable(standardInput, standardOutput, standardError, std::fprintf, std::fgets, std::fread,
                         std::fwrite, platform::setStreamMode, std::feof, std::fclose, openStream, std::fseek,
                         std::ftell, std::fflush, std::ferror, std::clearerr, platform::descriptorOfStream,
                         platform::openDescriptor, platform::readDescriptor, platform::writeDescriptor,
                         platform::seekDescriptor, platform::closeDescriptor);
    }();
    return table.data();
}
