/*
 * Rebuilds a nested Arrow type around new child fields and carries over what the kind stores
 * beside them: list size, key order or type codes.
 */
#include "storage/arrow_types.h"

std::shared_ptr<arrow::DataType> withFields(const arrow::DataType& type, const arrow::FieldVector& fields) {
    using enum arrow::Type::type;
    switch (type.id()) {
        case STRUCT: return arrow::struct_(fields);
        // Kinds with a single child use the first field and ignore others; at throws
        // std::out_of_range if there is none.
        case LIST: return arrow::list(fields.at(0));
        case LARGE_LIST: return arrow::large_list(fields.at(0));
        case LIST_VIEW: return arrow::list_view(fields.at(0));
        case LARGE_LIST_VIEW: return arrow::large_list_view(fields.at(0));
        case FIXED_SIZE_LIST:
            return arrow::fixed_size_list(fields.at(0), static_cast<const arrow::FixedSizeListType&>(type).list_size());
        case MAP:
            return std::make_shared<arrow::MapType>(fields.at(0),
                                                    static_cast<const arrow::MapType&>(type).keys_sorted());
        // The old type codes are reused, so fields must match them in number and order.
        case SPARSE_UNION: return arrow::sparse_union(fields, static_cast<const arrow::UnionType&>(type).type_codes());
        case DENSE_UNION: return arrow::dense_union(fields, static_cast<const arrow::UnionType&>(type).type_codes());
        default: return nullptr;
    }
}
