#pragma once

#include <string>

#include <arrow/array.h>

/// The text of one value, as Arrow writes it, for any depth of nesting and without recursion.
///
/// Arrow writes the whole type of every value inside a nested value, so its text grows with the
/// square of the depth. Here a type that nests more than a few levels deep is written one level
/// deep, its nested types by their kind alone ("struct<a: struct>"); every other text is Arrow's,
/// character for character. "null" for a null value.
std::string textOf(const arrow::Array& column, int64_t row);
