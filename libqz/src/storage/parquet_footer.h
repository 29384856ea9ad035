#pragma once

#include <cstddef>
#include <string_view>

/// How many levels below the root the schema in a file's metadata spans, counted from its flat list
/// of elements, before anything builds a tree of it. Of a schema given twice, the last counts, as it does
/// for Parquet's own reader. `metadata` is the footer's compact Thrift text.
/// Throws `std::runtime_error` when it holds no schema or is damaged.
size_t schemaDepthOf(std::string_view metadata);
