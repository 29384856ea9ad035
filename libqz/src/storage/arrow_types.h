#pragma once

#include <memory>

#include <arrow/type.h>

/// A nested type of the same kind as `type`, with `fields` in the place of its own. Null for a kind
/// that holds no fields.
std::shared_ptr<arrow::DataType> withFields(const arrow::DataType& type, const arrow::FieldVector& fields);
