#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qz/core/cm_variant.h>
#include <qz/json/co_json.h>

namespace QZ::Json {

/// Names the kind wanted at a path of member names and decimal indexes, if it has a preference.
/// It may be asked about a path more than once, and may be empty.
using TypeHint = std::function<std::optional<CMVariantNS::ValueType>(const std::vector<std::string>& path)>;

}  // namespace QZ::Json

/// A new document, which the caller deletes. Integers are written as signed; a weak pointer as null.
/// Null for a variant nested deeper than JSON text may be (`QZ::Json::kMaxDepth`).
QZ_API COJson* qzCreateCOJsonFromCMVariant(const CMVariant& variant);

/// A boolean becomes the `Int` 1 or 0, and a number the narrowest kind that holds it exactly, unless
/// `hint` asks for `Int64` or `Double`. A hint that cannot be honoured writes a `qzAssert` line.
/// A number that fits only the unsigned type keeps its bits: 4000000000 is an `Int` to read with `uintValue`.
/// A tree nested deeper than text may be gives a null variant.
QZ_API CMVariant qzCOJsonValueToCMVariant(const COJsonValue& value, QZ::Json::TypeHint hint);
