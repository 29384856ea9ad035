#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace bench {

/// Writes `head`, a gibibyte of copies of `record`, and `tail`. Returns the number of copies.
inline size_t writeLargeFile(const std::string& path, const std::string& head, const std::string& record,
                             const std::string& tail) {
    const size_t count = (size_t{1} << 30) / record.size() + 1;
    std::ofstream file(path, std::ios::binary);
    file << head;
    for (size_t i = 0; i < count; ++i) file << record;
    file << tail;
    return count;
}

}  // namespace bench
