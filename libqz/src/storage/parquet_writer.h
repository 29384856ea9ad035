#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <arrow/array/builder_base.h>
#include <arrow/io/file.h>
#include <parquet/arrow/writer.h>

#include <qz/storage/ics_parquet_service.h>

#include "platform/native_path.h"

/// Collects values column by column, and writes them as row groups. Failures are thrown.
class ParquetWriter {
public:
    void open(const platform::NativePath& path);
    void prepare(const std::vector<COParquetField*>& fields, QZ::ParquetService::Compression compression);
    void writeRowGroup();
    /// Writes the footer. The file is closed even when that fails, and it fails after a failed write.
    void close();

    /// `kind` names `Builder`, with its article, in the message for a column of another type.
    template <class Builder>
    Builder& builder(uint64_t column, const char* kind) {
        if (column >= builders_.size()) throw std::out_of_range("Field index out of range.");
        if (auto* found = dynamic_cast<Builder*>(builders_[column].get())) return *found;
        throw std::invalid_argument(std::string("Invalid cast - the builder at target index is not ") + kind + ".");
    }

private:
    std::shared_ptr<arrow::io::FileOutputStream> output_;
    std::unique_ptr<parquet::arrow::FileWriter> file_;
    std::vector<std::unique_ptr<arrow::ArrayBuilder>> builders_;
    std::string failedWrite_;  ///< Of the write after which the file cannot be finished.
};
