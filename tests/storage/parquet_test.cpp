/*
 * Checks the Parquet service both ways: it reads back what it wrote, and it reads files that Arrow
 * wrote or that the tests assemble or damage byte by byte, with Arrow's own reader as the judge in
 * several cases. Writing goes through openForWrite, prepareWriter, appends to each column,
 * writeTable for the rows so far, and closeWriter or close. Reading goes through openForRead and
 * then moveToNextRow, which is needed before the first row too. Damage found while opening is
 * returned as an error, while damage found between rows ends the rows: the values then read as
 * null and one log entry gives the reason.
 */
#include <csignal>
#include <functional>

#include <arrow/api.h>
#include <arrow/io/file.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <parquet/arrow/reader.h>
#include <parquet/arrow/writer.h>
#include <parquet/file_reader.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <qz/storage/ics_parquet_service.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/process.h"
#include "support/services.h"

namespace {

using namespace std::string_literals;
using namespace testing;
using QZ::ParquetService::Compression;
using QZ::ParquetService::FieldType;
using enum FieldType;

// Makes a column of one row. Here and in the other helpers, `*` on an Arrow Result ends the
// process if it holds an error, so a faulty setup cannot pass for a test result.
template <class Value>
std::shared_ptr<arrow::Array> columnOf(const std::shared_ptr<arrow::DataType>& type, Value value) {
    return *arrow::MakeArrayFromScalar(**arrow::MakeScalar(type, std::move(value)), 1);
}

CODateTime dateTime(const std::string& text) {
    CODateTime value;
    value.parseDateTimeFromString(text);
    return value;
}

std::string messageOf(int error) {
    return test::takeError(error).message;
}

class Parquet : public Test {
protected:
    // Tests set TZ to fix their time zone, and it would otherwise stay in force for the tests
    // after them.
    ~Parquet() override { unsetenv("TZ"); }

    int prepare(std::initializer_list<FieldType> types, Compression compression = Compression::Snappy) {
        std::vector<COParquetField*> fields;
        for (const FieldType type : types) {
            fields.push_back(new COParquetField);
            // The size is taken after the push, so the columns are named from c1 on.
            fields.back()->name = "c" + std::to_string(fields.size());
            fields.back()->type = type;
        }
        return service->prepareWriter(fields, compression);
    }

    /// One column that counts from 0.
    void writeGroups(std::initializer_list<int> sizes, Compression compression = Compression::Snappy) {
        ASSERT_EQ(service->openForWrite(path), 0);
        ASSERT_EQ(prepare({Int32}, compression), 0);
        int next = 0;
        for (const int size : sizes) {
            // `next` runs on across the groups, so a row's value equals its number in the whole
            // file. There is one writeTable call for each size.
            for (int row = 0; row < size; ++row) service->appendInt32Value(0, next++, false);
            ASSERT_EQ(service->writeTable(), 0);
        }
        // This row is appended after the last writeTable, and close does not write it: the tests
        // that count rows would otherwise find one too many.
        service->appendInt32Value(0, -1, false);
        ASSERT_EQ(service->close(), 0);
    }

    void openArrowFile(const arrow::ArrayVector& columns) {
        arrow::FieldVector fields;
        // A column is named after its type, so two columns of one type share a name. All columns
        // must be of the same length.
        for (const auto& column : columns) fields.push_back(arrow::field(column->type()->name(), column->type()));
        // The file gets row groups of up to 10 rows. store_schema() puts Arrow's own schema into
        // it, without which types that Parquet lacks, such as large strings, would come back as
        // their plain counterparts.
        ASSERT_TRUE(parquet::arrow::WriteTable(*arrow::Table::Make(arrow::schema(fields), columns),
                                               arrow::default_memory_pool(), *arrow::io::FileOutputStream::Open(path),
                                               10, parquet::default_writer_properties(),
                                               parquet::ArrowWriterProperties::Builder().store_schema()->build())
                        .ok());
        ASSERT_EQ(service->openForRead(path), 0);
    }

    std::vector<FieldType> types() const {
        std::vector<FieldType> result;
        for (const auto* field : service->obtainFields()) result.push_back(field->type);
        return result;
    }

    // Opens the file anew on each call with Parquet's own reader, so it shows what is on disk and
    // not what the service believes.
    auto metadata() const { return parquet::ParquetFileReader::OpenFile(path)->metadata(); }

    test::TempDirectory dir;
    std::string path = dir / "file.parquet";
    std::unique_ptr<ICSParquetService> service = test::own(test::app()->obtainCSParquetServiceFactory()->create());
};

TEST_F(Parquet, EveryWrittenTypeReadsBackInSummerTime) {
    // In July, New York is four hours behind UTC, so 23:30 local time falls on the next day in
    // UTC. That tells a date taken from local time from one taken after conversion.
    setenv("TZ", "America/New_York", 1);
    const CODateTime summer = dateTime("2024-07-01 23:30:15.25");
    ASSERT_EQ(service->openForWrite(test::withBackslashes(path)), 0);
    // Not every type is stored as asked: the check after reopening finds Int8 as Int32, UInt16 as
    // UInt32 and Decimal as String. That is why UINT32_MAX can go into the UInt16 column.
    ASSERT_EQ(prepare({Bool, Int8, Int64, UInt16, UInt64, Float, Double, Date, Time, Timestamp, Binary, Decimal}), 0);
    // The first round writes the values as row 0, and the second writes row 1 with nulls
    // throughout. A null date may come with an empty CODateTime, which is refused for a date that
    // is not null.
    for (const bool isNull : {false, true}) {
        EXPECT_THAT(
            (std::array{service->appendBoolValue(0, true, isNull), service->appendInt32Value(1, -7, isNull),
                        service->appendInt64Value(2, INT64_MIN, isNull),
                        service->appendUInt32Value(3, UINT32_MAX, isNull),
                        service->appendUInt64Value(4, UINT64_MAX, isNull), service->appendFloatValue(5, 1.5F, isNull),
                        service->appendDoubleValue(6, 0.1, isNull),
                        service->appendDateValue(7, isNull ? CODateTime() : summer, isNull),
                        service->appendTimeValue(8, summer, isNull), service->appendDateTimeValue(9, summer, isNull),
                        service->appendBinaryValue(10, COBuffer("\0b", 2), isNull),
                        service->appendStringValue(11, " text\n\0more"s, isNull)}),
            Each(0));
    }
    ASSERT_EQ(service->writeTable(), 0);
    ASSERT_EQ(service->closeWriter(), 0);

    ASSERT_EQ(service->openForRead(path), 0);
    EXPECT_THAT(types(),
                ElementsAre(Bool, Int32, Int64, UInt32, UInt64, Float, Double, Date, Time, Timestamp, Binary, String));
    service->moveToNextRow();
    EXPECT_TRUE(service->obtainBoolValue(0, 0));
    EXPECT_EQ(service->obtainInt32Value(0, 1), -7);
    // Column 2 is Int64. A getter for another type gives 0 and no error.
    EXPECT_EQ(service->obtainInt32Value(0, 2), 0);
    EXPECT_EQ(service->obtainInt64Value(0, 2), INT64_MIN);
    EXPECT_EQ(service->obtainUInt32Value(0, 3), UINT32_MAX);
    EXPECT_EQ(service->obtainUInt64Value(0, 4), UINT64_MAX);
    EXPECT_EQ(service->obtainFloatValue(0, 5), 1.5F);
    EXPECT_EQ(service->obtainDoubleValue(0, 6), 0.1);
    // A date keeps the local day and loses the time.
    EXPECT_EQ(service->obtainDateValue(0, 7).formatDateTime(), "2024-07-01 00:00:00");
    EXPECT_EQ(service->obtainStringValue(0, 8), "23:30:15.250");
    EXPECT_EQ(service->obtainDateTimeValue(0, 9).formatDateTime(), "2024-07-01 23:30:15");
    // The text of a timestamp is in UTC, 23:30:15.25 plus four hours, while obtainDateTimeValue
    // just above converts back to local time.
    EXPECT_EQ(service->obtainStringValue(0, 9), "2024-07-02 03:30:15.250");
    // Written as ` text\n\0more`: the text ends at the zero byte, and the white space around it is
    // trimmed.
    EXPECT_EQ(service->obtainStringValue(0, 11), "text");
    STParquetBinaryView view;
    EXPECT_EQ(service->obtainBinaryValue(0, 10, view), 0);
    EXPECT_THAT(std::vector(view.data, view.data + view.size), ElementsAre(0, 'b'));
    // The file has rows 0 and 1, so row 2 is refused.
    EXPECT_EQ(messageOf(service->obtainBinaryValue(2, 10, view)),
              "Parquet Service: Invalid input for obtainBinaryValue.");
    EXPECT_THAT(messageOf(service->obtainBinaryValue(0, 11, view)), HasSubstr("Unsupported binary type"));

    // The reader already stands on row 0, so the loop reads first and moves afterwards.
    for (const bool isNull : {false, true}) {
        for (uint64_t column = 0; column < 12; ++column) EXPECT_EQ(service->obtainIsNullValue(0, column), isNull);
        service->moveToNextRow();
    }
    // The columns are 0 to 11. For a column that does not exist this getter throws, where other
    // misuse returns an error.
    EXPECT_THROW(service->obtainIsNullValue(0, 12), std::out_of_range);
}

TEST_F(Parquet, ATimeAtAClockChangeTakesTheOffsetBeforeIt) {
    // In Berlin, 02:30 comes twice that night; the first one, still at UTC+2, is 00:30 UTC. In New
    // York, 02:30 is skipped; with the offset from before the change, UTC-5, it is 07:30 UTC.
    const struct {
        const char* zone;
        const char* local;
        const char* stored;
    } cases[] = {
        {"Europe/Berlin", "2024-10-27 02:30:00", "2024-10-27 00:30:00.000"},
        {"America/New_York", "2024-03-10 02:30:00", "2024-03-10 07:30:00.000"},
    };
    for (const auto& [zone, local, stored] : cases) {
        setenv("TZ", zone, 1);
        ASSERT_EQ(service->openForWrite(path), 0);
        ASSERT_EQ(prepare({Timestamp}), 0);
        ASSERT_EQ(service->appendDateTimeValue(0, dateTime(local), false), 0);
        ASSERT_EQ(service->writeTable(), 0);
        ASSERT_EQ(service->closeWriter(), 0);

        ASSERT_EQ(service->openForRead(path), 0);
        service->moveToNextRow();
        EXPECT_EQ(service->obtainStringValue(0, 0), stored);
    }
}

TEST_F(Parquet, ReadsTypesThatOnlyOtherProgramsWrite) {
    setenv("TZ", "UTC", 1);
    // The expected values follow from the units: 12,345 with two decimals is 123.45, and
    // -86,400,000 ms is one day before 1970. The 61,999,999,999 ns are cut, not rounded, to 61
    // whole seconds, hence 00:01:01.
    openArrowFile({columnOf(arrow::int8(), -8), columnOf(arrow::uint16(), 65'535),
                   columnOf(arrow::float16(), uint16_t{0x3E00}),
                   columnOf(arrow::decimal128(9, 2), arrow::Decimal128(12'345)),
                   columnOf(arrow::timestamp(arrow::TimeUnit::NANO), 61'999'999'999),
                   columnOf(arrow::date64(), -86'400'000), columnOf(arrow::large_utf8(), arrow::Buffer::FromString("")),
                   columnOf(arrow::fixed_size_binary(2), arrow::Buffer::FromString("a\0"s)),
                   columnOf(arrow::large_binary(), arrow::Buffer::FromString("b"))});
    EXPECT_THAT(types(), ElementsAre(Int8, UInt16, Float, Decimal, Timestamp, Date, LargeString, Binary, Binary));
    service->moveToNextRow();
    EXPECT_EQ(service->obtainInt32Value(0, 0), -8);
    EXPECT_EQ(service->obtainUInt32Value(0, 1), 65'535U);
    EXPECT_EQ(service->obtainFloatValue(0, 2), 1.5F);
    EXPECT_EQ(service->obtainDoubleValue(0, 3), 123.45);
    EXPECT_EQ(service->obtainDateTimeValue(0, 4).formatDateTime(), "1970-01-01 00:01:01");
    EXPECT_EQ(service->obtainDateValue(0, 5).formatDateTime(), "1969-12-31 00:00:00");
    EXPECT_TRUE(service->obtainIsNullValue(0, 6));
    COBuffer bytes;
    // copyBinaryValue appends, so one buffer gathers all nine columns. Only the two binary ones
    // add something, `a\0` and `b`; the others return 0 and leave the buffer as it is.
    for (uint64_t column = 0; column < 9; ++column) EXPECT_EQ(service->copyBinaryValue(0, column, bytes), 0);
    EXPECT_EQ(bytes.view(), "a\0b"s);
}

TEST_F(Parquet, ReadsViewsAndLeavesTheWidestDecimalToText) {
    // 26 bytes, while a view holds at most 12 inline, so the bytes lie in a buffer of their own.
    // The zero byte in the middle has to survive.
    const std::string bytes = "longer than\0an inline view"s;
    openArrowFile({columnOf(arrow::binary_view(), arrow::Buffer::FromString(bytes)),
                   columnOf(arrow::utf8_view(), arrow::Buffer::FromString(" text")),
                   columnOf(arrow::decimal256(50, 2), arrow::Decimal256(12'345))});
    EXPECT_THAT(types(), ElementsAre(Binary, String, Decimal));
    service->moveToNextRow();
    COBuffer copy;
    EXPECT_EQ(service->copyBinaryValue(0, 0, copy), 0);
    EXPECT_EQ(copy.view(), bytes);
    EXPECT_EQ(service->obtainStringValue(0, 1), "text");
    // A decimal of 256 bits gives 0 as a double, and its value can be had only as text.
    EXPECT_EQ(service->obtainDoubleValue(0, 2), 0);
    EXPECT_EQ(service->obtainStringValue(0, 2), "123.45");
}

TEST_F(Parquet, SelectionKeepsOrderAndRepeatsBehindANestedField) {
    const auto number = [](int value) { return columnOf(arrow::int32(), value); };
    // The struct takes two of Parquet's columns, x and y, so the file has four columns for three
    // fields. Taking a field's index for a column's would read y, which is 2, where field 1 holds
    // 3.
    openArrowFile({*arrow::StructArray::Make({number(1), number(2)}, std::vector{"x"s, "y"s}), number(3), number(4)});
    const auto fields = service->obtainFields();
    COParquetField stranger;
    // `stranger` is not a field of this file and is left out, so five entries select four: fields
    // 2, 0, 1 and again 2.
    service->selectFields({fields[2], &stranger, fields[0], fields[1], fields[2]});
    service->moveToNextRow();
    EXPECT_EQ(service->obtainSelectedFieldCount(), 4U);
    EXPECT_EQ(service->obtainSelectedField(1)->type, Other);
    EXPECT_EQ(service->obtainInt32Value(0, 0), 4);
    EXPECT_EQ(service->obtainInt32Value(0, 2), 3);
    EXPECT_EQ(service->obtainInt32Value(0, 3), 4);

    // Opening again drops the selection, so index 1 is the file's own second field once more.
    ASSERT_EQ(service->openForRead(path), 0);
    service->moveToNextRow();
    EXPECT_EQ(service->obtainInt32Value(0, 1), 3);
}

TEST_F(Parquet, EveryCodecVisitsEveryRowAndStaysOnTheLast) {
    using Codec = arrow::Compression;
    int code = 0;
    // The order matters: the Compression values 0 to 5 are matched with these codecs one by one.
    for (const auto codec : {Codec::SNAPPY, Codec::GZIP, Codec::BROTLI, Codec::LZ4, Codec::ZSTD, Codec::UNCOMPRESSED}) {
        writeGroups({10, 0, 140'000}, Compression{code++});
        EXPECT_EQ(metadata()->RowGroup(0)->ColumnChunk(0)->compression(), codec);
        ASSERT_EQ(service->openForRead(path), 0);
        ASSERT_EQ(service->obtainRowCount(), 140'010U);
        // One move more than there are rows. The last move changes nothing, so row 140,009 is read
        // twice.
        for (int row = 0; row <= 140'010; ++row) {
            service->moveToNextRow();
            ASSERT_EQ(service->obtainInt32Value(0, 0), std::min(row, 140'009));
        }
    }
}

TEST_F(Parquet, DamageEndsTheRowsAndIsLogged) {
    writeGroups({2, 2, 2});
    std::string bytes = test::readFile(path);
    // Overwrites the start of the second group's page, where its header is, and keeps the file's
    // length, so every other offset stays right.
    bytes.replace(static_cast<size_t>(metadata()->RowGroup(1)->ColumnChunk(0)->data_page_offset()), 8, 8, '\xff');
    test::writeFile(path, bytes);

    const test::LogCapture log;
    ASSERT_EQ(service->openForRead(path), 0);
    for (int row = 0; row < 6; ++row) {
        service->moveToNextRow();
        // Rows 0 and 1 come from the first group. From row 2 on everything is null, even rows 4
        // and 5, whose own group is undamaged.
        EXPECT_EQ(service->obtainIsNullValue(0, 0), row >= 2);
    }
    // Exactly one entry, although four moves come after the rows have ended.
    EXPECT_THAT(log.messages(), ElementsAre(StartsWith("parquet_service:move_to_next_row:")));
}

/// Values, and nothing for a null.
template <class Value>
std::shared_ptr<arrow::Array> arrayOf(const std::shared_ptr<arrow::DataType>& type,
                                      std::initializer_list<std::optional<Value>> values) {
    auto builder = *arrow::MakeBuilder(type);
    for (const auto& value : values) {
        if (!value) {
            EXPECT_TRUE(builder->AppendNull().ok());
        } else if constexpr (std::is_same_v<Value, std::string>) {
            // A Buffer carries its length, so the text may hold zero bytes, and it serves string
            // and binary types alike.
            EXPECT_TRUE(builder->AppendScalar(**arrow::MakeScalar(type, arrow::Buffer::FromString(*value))).ok());
        } else {
            EXPECT_TRUE(builder->AppendScalar(**arrow::MakeScalar(type, *value)).ok());
        }
    }
    return *builder->Finish();
}

std::shared_ptr<arrow::Array> dictionaryOf(const std::shared_ptr<arrow::DataType>& indexType,
                                           std::initializer_list<std::optional<int>> indices,
                                           const std::shared_ptr<arrow::Array>& dictionary) {
    const auto type = arrow::dictionary(indexType, dictionary->type());
    // A null among the indices makes that row null; the dictionary itself needs no null entry.
    return *arrow::DictionaryArray::FromArrays(type, arrayOf(indexType, indices), dictionary);
}

TEST_F(Parquet, ADictionaryColumnReadsAsItsValues) {
    // The indices 1, 0, null, 1 into red and green give green, red, null, green.
    openArrowFile({dictionaryOf(arrow::int8(), {1, 0, {}, 1}, arrayOf<std::string>(arrow::utf8(), {"red", "green"})),
                   dictionaryOf(arrow::int32(), {1, 1, 0, {}}, arrayOf<int64_t>(arrow::int64(), {7, -42})),
                   dictionaryOf(arrow::int16(), {0, 0, 0, 0}, arrayOf<double>(arrow::float64(), {0.5})),
                   dictionaryOf(arrow::uint8(), {0, {}, 0, 0}, arrayOf<std::string>(arrow::binary(), {"b\0"s}))});
    ASSERT_EQ(metadata()->RowGroup(0)->ColumnChunk(0)->has_dictionary_page(), true);
    // Arrow keeps the encoding of texts and bytes only.
    EXPECT_THAT(types(), ElementsAre(Other, Int64, Double, Other));

    const char* strings[] = {"green", "red", "", "green"};
    const int64_t numbers[] = {-42, -42, 7, 0};
    for (int row = 0; row < 4; ++row) {
        service->moveToNextRow();
        EXPECT_EQ(service->obtainStringValue(0, 0), strings[row]);
        EXPECT_EQ(service->obtainIsNullValue(0, 0), row == 2);
        EXPECT_EQ(service->obtainInt64Value(0, 1), numbers[row]);
        EXPECT_EQ(service->obtainIsNullValue(0, 1), row == 3);
        EXPECT_EQ(service->obtainStringValue(0, 1), row == 3 ? "" : std::to_string(numbers[row]));
        EXPECT_EQ(service->obtainDoubleValue(0, 2), 0.5);
        EXPECT_EQ(service->obtainInt32Value(0, 2), 0);
        // A new buffer for each row, because copyBinaryValue appends to what is there.
        COBuffer bytes;
        EXPECT_EQ(service->copyBinaryValue(0, 3, bytes), 0);
        EXPECT_EQ(bytes.view(), row == 1 ? "" : "b\0"s);
        STParquetBinaryView view{};
        // obtainBinaryValue is given the row's own number, while the other getters here are passed
        // 0 and follow moveToNextRow.
        EXPECT_EQ(service->obtainBinaryValue(static_cast<uint64_t>(row), 3, view), 0);
        EXPECT_EQ(view.size, row == 1 ? 0U : 2U);
    }
}

TEST_F(Parquet, ADictionaryInsideANestedFieldReadsAsItsValues) {
    const auto colours = dictionaryOf(arrow::int8(), {1, 0, {}}, arrayOf<std::string>(arrow::utf8(), {"red", "green"}));
    // The offsets 0, 1, 2, 3 give each of the three lists a single element, so both columns show
    // the same colour in a row.
    const auto offsets = arrayOf<int32_t>(arrow::int32(), {0, 1, 2, 3});
    openArrowFile({*arrow::StructArray::Make({colours}, std::vector{"colour"s}),
                   *arrow::ListArray::FromArrays(*offsets, *colours)});
    for (const char* colour : {"green", "red", "null"}) {
        service->moveToNextRow();
        // A null inside a nested value is written out as `null`, while the text of a null at the
        // top is empty.
        EXPECT_EQ(service->obtainStringValue(0, 0), "{colour:string = "s + colour + "}");
        EXPECT_EQ(service->obtainStringValue(0, 1), "list<element: string>["s + colour + "]");
    }
}

/// Arrow's own text of each value of the file, as the service gives it.
std::vector<std::vector<std::string>> arrowTexts(const std::string& path) {
    std::unique_ptr<parquet::arrow::FileReader> reader =
        *parquet::arrow::OpenFile(*arrow::io::ReadableFile::Open(path), arrow::default_memory_pool());
    const std::shared_ptr<arrow::Table> table = *reader->ReadTable();
    std::vector<std::vector<std::string>> texts(static_cast<size_t>(table->num_rows()));
    for (int64_t row = 0; row < table->num_rows(); ++row) {
        for (const auto& column : table->columns()) {
            const auto scalar = *column->GetScalar(row);
            // The service gives an empty text for a null at the top, so Arrow's own word for it is
            // left out.
            texts[static_cast<size_t>(row)].push_back(scalar->is_valid ? scalar->ToString() : "");
        }
    }
    return texts;
}

TEST_F(Parquet, NestedValuesReadAsArrowWritesThem) {
    const auto numbers = arrayOf<int32_t>(arrow::int32(), {1, {}, 3, 4});
    // List i runs from offset i to offset i + 1, so these give lists of 2, 0 and 2 elements: three
    // rows, one of them empty.
    const auto offsets = arrayOf<int32_t>(arrow::int32(), {0, 2, 2, 4});
    const auto points = *arrow::StructArray::Make({numbers}, std::vector{"x"s});
    const auto lists = *arrow::ListArray::FromArrays(*offsets, *points);
    const auto texts = arrayOf<std::string>(arrow::utf8(), {"a", "b c", {}});
    const auto keys = arrayOf<std::string>(arrow::utf8(), {"k", "j", "i", "h"});
    // Four lists over `numbers`: {1}, {}, {null} and {3, 4}.
    const auto intLists = *arrow::ListArray::FromArrays(*arrayOf<int32_t>(arrow::int32(), {0, 1, 1, 2, 4}), *numbers);
    // The columns of a table must be of one length, so the longer arrays are cut: three numbers
    // for the struct, and four lists for the four keys of the maps.
    openArrowFile({*arrow::StructArray::Make({numbers->Slice(0, 3), texts, lists}, std::vector{"a"s, "s"s, "l"s}),
                   *arrow::MapArray::FromArrays(offsets, keys, intLists->Slice(0, 4)),
                   *arrow::FixedSizeListArray::FromArrays(numbers->Slice(0, 3 * 1), 1),
                   *arrow::ListArray::FromArrays(*offsets, *intLists)});
    const auto expected = arrowTexts(path);
    // Guards the loop below, which would pass without checking anything if Arrow had found no
    // rows.
    ASSERT_EQ(expected.size(), 3U);
    for (const auto& row : expected) {
        service->moveToNextRow();
        for (uint64_t column = 0; column < row.size(); ++column) {
            EXPECT_EQ(service->obtainStringValue(0, column), row[column]) << column;
        }
    }
}

/// Runs `work` on a thread of a stack of `size` bytes.
void onStack(size_t size, const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, size);
    pthread_t thread;
    // pthread_create takes a plain function, so the lambda captures nothing and gets `work`
    // through its argument. The const that is cast away for the call is put back here.
    auto body = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)), 0);
    // `work` is passed by address, so this must not return before the thread is done with it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

/// Deep enough for Arrow's writer and reader, which recurse on the depth.
void onLargeStack(const std::function<void()>& work) {
    // 1 GiB of address space; only the part that the recursion touches takes memory.
    onStack(size_t{1} << 30, work);
}

TEST_F(Parquet, TheTextOfADeepValueGrowsWithItsDepth) {
    for (const int depth : {1'000, 10'000}) {
        onLargeStack([&] {
            std::shared_ptr<arrow::Array> value = arrayOf<int32_t>(arrow::int32(), {7});
            // Wraps the array in one struct after another. It is built and released inside this
            // lambda, since releasing nested arrays recurses on their depth as well.
            for (int level = 0; level < depth; ++level) value = *arrow::StructArray::Make({value}, std::vector{"a"s});
            // Without Arrow's own schema in the file, as other programs write it.
            const auto table = arrow::Table::Make(arrow::schema({arrow::field("deep", value->type())}), {value});
            EXPECT_TRUE(parquet::arrow::WriteTable(*table, arrow::default_memory_pool(),
                                                   *arrow::io::FileOutputStream::Open(path), 1)
                            .ok());
        });
        if (depth > 1'024) {
            // Past the depth that reading keeps to, the file is refused as damaged, whatever the stack.
            EXPECT_THAT(messageOf(service->openForRead(path)), HasSubstr("nest deeper than 1024 levels"));
            continue;
        }
        ASSERT_EQ(service->openForRead(path), 0);
        service->moveToNextRow();
        const std::string text = service->obtainStringValue(0, 0);
        EXPECT_THAT(text, StartsWith("{a:struct<a: struct> = {a:struct<a: struct> = {"));
        // The text before the braces already closes the two innermost structs, so a depth of 1,000
        // leaves 998 braces to close.
        EXPECT_THAT(text, EndsWith("{a:struct<a: int32> = {a:int32 = 7}}" + std::string(depth - 2, '}')));
        // A level takes 24 characters, such as `{a:struct<a: struct> = ` and its closing brace. If
        // each level spelled out the whole type below it, the text would grow with the square of
        // the depth.
        EXPECT_LT(text.size(), 30U * depth);
    }
}

/// A file without rows whose schema holds `groups` groups of `repetition`, one inside another, around
/// one int32 column, written as compact Thrift by hand. With `shallowFirst`, the footer names a schema
/// of the column alone first, and then the deep one under the same field, which readers take instead.
std::string deepSchemaFile(int groups, int repetition = 1, bool shallowFirst = false) {
    std::string metadata;
    // Seven bits to a byte, lowest first, with the top bit set while more follow: 300 becomes 0xac
    // 0x02.
    const auto varint = [&](uint64_t value) {
        for (; value >= 0x80; value >>= 7) metadata += static_cast<char>((value & 0x7f) | 0x80);
        metadata += static_cast<char>(value);
    };
    // Zigzag puts the sign into the lowest bit, so small negative numbers stay short: 0, -1, 1, -2
    // become 0, 1, 2, 3.
    const auto int32 = [&](int32_t value) { varint((static_cast<uint64_t>(value) << 1) ^ (value >> 31)); };
    // Each field header holds the step from the previous field's id, and the field's type.
    const auto field = [&](int step, int type) { metadata += static_cast<char>(step << 4 | type); };
    const auto name = [&](int step, const std::string& text) {
        field(step, 8);
        varint(text.size());
        metadata += text;
    };
    constexpr int kInt32 = 5, kInt64 = 6, kList = 9, kStruct = 12, kOptional = 1, kInt32Column = 1;
    const auto number = [&](int step, int32_t value) {
        field(step, kInt32);
        int32(value);
    };
    // A zero byte in place of a field header ends the struct.
    const auto end = [&] { metadata += '\0'; };

    const auto leaf = [&] {
        // The steps 1, 2 and 1 lead to the fields 1, 3 and 4 of a schema element: type, repetition
        // and name.
        number(1, kInt32Column);
        number(2, kOptional);
        name(1, "leaf");
        end();
    };
    const auto root = [&] {
        name(4, "schema");
        number(1, 1);  // children
        end();
    };

    number(1, 1);  // version
    field(1, kList);
    if (shallowFirst) {
        // The short list header has the element count in its upper four bits and their type in the
        // lower four; here two structs, the root and the leaf.
        metadata += static_cast<char>(2 << 4 | kStruct);
        root();
        leaf();
        // A step of 0 means that the field's id follows in full, which lets the footer name field
        // 2, the schema, a second time.
        field(0, kList);  // the same field again, by its id
        int32(2);
    }
    metadata += '\xfc';  // the schema's elements: more than 14, structs
    // The count covers the groups, the root and the leaf. The long header above requires at least
    // 15 elements, so `groups` must be 13 or more.
    varint(static_cast<uint64_t>(groups) + 2);
    root();
    // A schema is a flat list with parents first. Each group claims one child, so the element
    // written next lies inside it.
    for (int group = 0; group < groups; ++group) {
        number(3, repetition);
        name(1, "g");
        number(1, 1);
        end();
    }
    leaf();
    field(1, kInt64);  // rows
    varint(0);
    field(1, kList);  // no row group
    metadata += static_cast<char>(kStruct);
    end();

    // The length is copied in the byte order of the host, and Parquet reads it as little-endian.
    const auto length = static_cast<uint32_t>(metadata.size());
    return "PAR1" + metadata + std::string(reinterpret_cast<const char*>(&length), 4) + "PAR1";
}

TEST_F(Parquet, ASchemaThatNestsTooDeepIsRefusedBeforeAnythingBuildsItsTree) {
    // The leaf is a level too: 1,023 groups and the leaf make 1,024 levels, which are read, and
    // one group more is refused.
    for (const auto& [groups, isRead] : {std::pair{1'023, true}, {1'024, false}, {20'000, false}}) {
        test::writeFile(path, deepSchemaFile(groups));
        // Arrow, the judge here, reads each of them, given the stack.
        onLargeStack([&] {
            const auto arrowReader =
                *parquet::arrow::OpenFile(*arrow::io::ReadableFile::Open(path), arrow::default_memory_pool());
            std::shared_ptr<arrow::Schema> schema;
            // ASSERT leaves only this lambda when it fails; the test itself goes on.
            ASSERT_TRUE(arrowReader->GetSchema(&schema).ok());
            EXPECT_EQ(schema->num_fields(), 1);
        });
        // A host's worker thread may have no more than this.
        int result = -1;
        // 1 MiB of stack. Recursion over 20,000 levels could overflow it and end the process, so
        // the refusal has to come before any such recursion.
        onStack(size_t{1} << 20, [&] { result = service->openForRead(path); });
        if (isRead) {
            EXPECT_EQ(result, 0) << groups;
            EXPECT_EQ(types(), std::vector{Other});
        } else {
            EXPECT_THAT(messageOf(result), HasSubstr("nest deeper than 1024 levels")) << groups;
        }
    }
}

TEST_F(Parquet, ADeepSchemaIsRefusedWhereverTheFooterPutsItAndHoweverItRepeats) {
    constexpr int kRepeated = 2;
    struct Case {
        int groups;
        int repetition;
        bool shallowFirst;
    };
    for (const auto& [groups, repetition, shallowFirst] :
         {Case{20'000, 1, true}, Case{2'000, 1, true}, Case{1'023, kRepeated, false}}) {
        SCOPED_TRACE(std::to_string(groups) + (shallowFirst ? " after a shallow schema" : " repeated groups"));
        test::writeFile(path, deepSchemaFile(groups, repetition, shallowFirst));
        // Arrow, the judge here, takes the deep schema, given the stack.
        onLargeStack([&] {
            const auto arrowReader =
                *parquet::arrow::OpenFile(*arrow::io::ReadableFile::Open(path), arrow::default_memory_pool());
            // The path of the column names every group and the leaf but not the root, so its
            // length shows that Arrow took the deep schema and not the shallow one before it.
            EXPECT_EQ(arrowReader->parquet_reader()->metadata()->schema()->Column(0)->path()->ToDotVector().size(),
                      static_cast<size_t>(groups) + 1);
        });
        int result = -1;
        onStack(size_t{1} << 20, [&] { result = service->openForRead(path); });
        EXPECT_THAT(messageOf(result), HasSubstr("nest deeper than 1024 levels"));
    }
}

/// The footer holds the file's row count, and then each row group's, as compact Thrift: a field
/// header 0x16 and a zigzag varint. 300 and every other count used here take two bytes.
std::string withRowCount(std::string bytes, bool inRowGroup, int64_t count) {
    // 300 becomes 600, written as 0xd8 0x04, and -299 becomes 597, written as 0xd5 0x04. Two bytes
    // hold zigzag values from 128 to 16,383.
    const auto zigzag = static_cast<uint64_t>((count << 1) ^ (count >> 63));
    const std::string field = {'\x16', static_cast<char>(0x80 | (zigzag & 0x7f)), static_cast<char>(zigzag >> 7)};
    const std::string written = "\x16\xd8\x04";
    uint32_t footerSize = 0;
    // A Parquet file ends with the footer's length in four bytes and then four bytes of magic, so
    // the length starts 8 bytes before the end.
    bytes.copy(reinterpret_cast<char*>(&footerSize), 4, bytes.size() - 8);
    // Both counts are 300 and look alike, so position tells them apart: the file's count is the
    // first from the start of the footer, the group's the last in the file. The replacement is as
    // long as what it replaces, so nothing moves.
    const size_t at = inRowGroup ? bytes.rfind(written) : bytes.find(written, bytes.size() - 8 - footerSize);
    EXPECT_NE(at, std::string::npos);
    return bytes.replace(at, field.size(), field);
}

TEST_F(Parquet, ARowCountThatIsNegativeIsDamageAndTheRowGroupsCount) {
    writeGroups({300});
    const std::string sound = test::readFile(path);
    for (const auto& [inRowGroup, count] : {std::pair{true, -299}, {false, -300}}) {
        test::writeFile(path, withRowCount(sound, inRowGroup, count));
        EXPECT_THAT(messageOf(service->openForRead(path)), StartsWith("Parquet Service: ")) << count;
        // After a failed open, the service acts like an empty file: no rows, and a move and a
        // getter do no harm.
        EXPECT_EQ(service->obtainRowCount(), 0U);
        service->moveToNextRow();
        EXPECT_EQ(service->obtainInt32Value(0, 0), 0);
    }

    // Some writers leave the file's own count 0, as a field of one byte; the footer is one byte shorter then.
    std::string zero = sound;
    uint32_t footerSize = 0;
    zero.copy(reinterpret_cast<char*>(&footerSize), 4, zero.size() - 8);
    // A count of 0 takes one byte, so three bytes become two. The `s` suffix keeps the zero byte,
    // at which a plain literal would end.
    zero.replace(zero.find("\x16\xd8\x04", zero.size() - 8 - footerSize), 3, "\x16\x00"s);
    --footerSize;
    // The string is already one byte shorter here, and the length field again starts 8 bytes
    // before its end.
    zero.replace(zero.size() - 8, 4, reinterpret_cast<const char*>(&footerSize), 4);
    // The file's own count says 0 and then 299, while its row group holds 300 rows. The group's
    // count has to win both times.
    for (const std::string& bytes : {zero, withRowCount(sound, false, 299)}) {
        test::writeFile(path, bytes);
        ASSERT_EQ(metadata()->RowGroup(0)->num_rows(), 300);
        // Arrow, the judge here, reads the rows of the groups too.
        const auto arrowReader =
            *parquet::arrow::OpenFile(*arrow::io::ReadableFile::Open(path), arrow::default_memory_pool());
        ASSERT_EQ((*arrowReader->ReadTable())->num_rows(), 300);
        ASSERT_EQ(service->openForRead(path), 0);
        EXPECT_EQ(service->obtainRowCount(), 300U);
        for (int row = 0; row < 300; ++row) service->moveToNextRow();
        EXPECT_EQ(service->obtainInt32Value(0, 0), 299);
    }
    // The file written last still claims 299 rows, so the 300 read above came from its row group.
    EXPECT_EQ(metadata()->num_rows(), 299);
}

TEST_F(Parquet, AWriteThatFailsLeavesAFileThatClosingReportsUnfinished) {
    // The limit on file size can be lowered for good in a child, while this process keeps its own.
    // The child reports through its exit status.
    const pid_t child = fork();
    if (child == 0) {
        // Past this size a write fails with EFBIG instead of a signal.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{200'000, 200'000};
        setrlimit(RLIMIT_FSIZE, &limit);
        int failedWrites = 0;
        if (service->openForWrite(path) != 0 || prepare({Int64}, static_cast<Compression>(7)) != 0) _exit(10);
        // 20 groups of 10,000 numbers of 8 bytes are 1.6 MB before encoding, against a limit of
        // 200,000 bytes. The loop stops at the first write that fails.
        for (int group = 0; group < 20 && failedWrites == 0; ++group) {
            for (int row = 0; row < 10'000; ++row) service->appendInt64Value(0, row, false);
            if (service->writeTable() != 0) ++failedWrites;
        }
        service->appendInt64Value(0, 1, false);
        // A single row, and it has to fail too: after one failed write the writer does not
        // recover.
        const bool writesFailLater = service->writeTable() != 0;
        const bool closingFails = service->closeWriter() != 0;
        // One bit for each broken expectation: 1 if no write failed, 2 if a later write succeeded,
        // 4 if closing reported success. _exit skips destructors, so the child does not remove the
        // directory that the parent still needs.
        _exit((failedWrites == 1 ? 0 : 1) | (writesFailLater ? 0 : 2) | (closingFails ? 0 : 4));
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The file that is left behind has no complete footer, so reading refuses it.
    EXPECT_THAT(messageOf(service->openForRead(path)), StartsWith("Parquet Service: "));
}

TEST_F(Parquet, APageThatClaimsFarMoreThanTheFileIsDamage) {
    writeGroups({3});
    const auto chunk = metadata()->RowGroup(0)->ColumnChunk(0);
    std::string bytes = test::readFile(path);
    // The page header is compact Thrift: the type, the size uncompressed, then the size stored,
    // each a field header 0x15 and a varint.
    size_t at =
        static_cast<size_t>(chunk->has_dictionary_page() ? chunk->dictionary_page_offset() : chunk->data_page_offset());
    for (int field = 0; field < 2; ++field) {
        ASSERT_EQ(bytes[at++], '\x15');
        // Skips a varint: bytes with the top bit set are followed by more, and the first one
        // without it is the last.
        while (bytes[at++] & 0x80) {
        }
    }
    ASSERT_EQ(bytes[at++], '\x15');
    size_t end = at;
    while (bytes[end++] & 0x80) {
    }
    // Zigzag 1,600,000,000, which is 800 MB.
    bytes.replace(at, end - at, "\x80\xa0\xf8\xfa\x05");
    test::writeFile(path, bytes);

    const test::LogCapture log;
    ASSERT_EQ(service->openForRead(path), 0);
    service->moveToNextRow();
    // The page is refused before any value is read from it, so even the first row of the three is
    // null.
    EXPECT_TRUE(service->obtainIsNullValue(0, 0));
    EXPECT_THAT(log.messages(), ElementsAre(HasSubstr("more memory than its size can account for")));
}

TEST_F(Parquet, AFileThatShrinksWhileItIsReadEndsTheRowsAndIsLogged) {
    const auto rewrite = [&] {
        // A second service object opens the same path for writing and is destroyed at the end of
        // the statement, which cuts the file short under the first one.
        ASSERT_EQ(test::own(test::app()->obtainCSParquetServiceFactory()->create())->openForWrite(path), 0);
    };
    const auto truncate = [&] { ASSERT_EQ(test::run({"truncate", "-s", "100", path}).exitCode, 0); };
    const std::function<void()> shrinks[] = {rewrite, truncate};
    for (const auto& shrink : shrinks) {
        // The second group lies well beyond the first page, which stays readable in a mapping.
        writeGroups({3, 100'000});
        ASSERT_EQ(service->openForRead(path), 0);
        service->moveToNextRow();
        ASSERT_EQ(service->obtainInt32Value(0, 0), 0);
        shrink();

        const test::LogCapture log;
        for (int row = 1; row < 6; ++row) {
            service->moveToNextRow();
            // The first group is already loaded, so its rows 1 and 2 still read. Row 3 needs the
            // second group, which is gone, and with it the rows end.
            EXPECT_EQ(service->obtainIsNullValue(0, 0), row >= 3);
        }
        EXPECT_THAT(log.messages(), ElementsAre(StartsWith("parquet_service:move_to_next_row:")));
        EXPECT_EQ(service->close(), 0);
    }
}

TEST_F(Parquet, ALongTextRepeatedInEveryRowReadsBack) {
    // Dictionary and run-length encoding store this in a few kilobytes, and a batch of it holds
    // about 160 MB: a file this library writes, which it must read back.
    const std::string text(1200, 'x');
    ASSERT_EQ(service->openForWrite(path), 0);
    ASSERT_EQ(prepare({String}, Compression::Zstd), 0);
    for (int row = 0; row < 140'000; ++row) ASSERT_EQ(service->appendStringValue(0, text, false), 0);
    ASSERT_EQ(service->writeTable(), 0);
    ASSERT_EQ(service->closeWriter(), 0);

    const test::LogCapture log;
    ASSERT_EQ(service->openForRead(path), 0);
    for (int row = 0; row < 140'000; row += 20'000) {
        // Looks at seven rows about 20,000 apart. The moves between them pass through every row on
        // the way, and the empty log at the end shows that none of them ended the rows early.
        for (int step = row == 0 ? 0 : 1; step < 20'000; ++step) service->moveToNextRow();
        ASSERT_EQ(service->obtainStringValue(0, 0), text) << row;
    }
    EXPECT_THAT(log.messages(), IsEmpty());
}

/// Whether this process holds `path` open.
bool isHeldOpen(const std::string& path) {
    // Linux lists a process's open descriptors here as links to their files. `path` must be
    // spelled as the system resolves it, since the two are compared as text.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The variant with an error code does not throw for a descriptor that has gone since it
        // was listed.
        if (std::filesystem::read_symlink(entry.path(), error) == path) return true;
    }
    return false;
}

TEST_F(Parquet, AFailedOpenHoldsNoFileAndAFifoIsRefusedWithoutWaiting) {
    // The text begins like a Parquet file but does not end like one, so the open fails after the
    // file has been opened.
    test::writeFile(path, "PAR1 is not enough");
    EXPECT_THAT(messageOf(service->openForRead(path)), StartsWith("Parquet Service: "));
    EXPECT_FALSE(isHeldOpen(path));

    std::filesystem::remove(path);
    ASSERT_EQ(test::run({"mkfifo", path}).exitCode, 0);
    EXPECT_THAT(messageOf(service->openForRead(path)), StartsWith("Parquet Service: "));
    // Without a reader, which the failed open must not have left behind.
    EXPECT_THAT(messageOf(service->openForWrite(path)), StartsWith("Parquet Service: "));
    // With one, too: a pipe whose reader left would end the host with a signal at the next write.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_THAT(messageOf(service->openForWrite(path)), StartsWith("Parquet Service: "));
    ::close(reader);
}

TEST_F(Parquet, MisuseIsReported) {
    const auto isReported = StartsWith("Parquet Service: ");
    // The steps are tried out of order: reading before the file exists, preparing before it is
    // open, writing before it is prepared, and preparing twice.
    EXPECT_THAT(messageOf(service->openForRead(path)), isReported);
    EXPECT_THAT(messageOf(prepare({Bool})), isReported);
    ASSERT_EQ(service->openForWrite(path), 0);
    EXPECT_THAT(messageOf(service->writeTable()), isReported);
    ASSERT_EQ(prepare({Binary, String, Date}), 0);
    EXPECT_THAT(messageOf(prepare({Bool})), isReported);

    EXPECT_EQ(messageOf(service->appendBoolValue(3, true, false)), "Parquet Service: Field index out of range.");
    // Column 0 is binary and takes no text, while further down the text column 1 does take bytes.
    EXPECT_EQ(messageOf(service->appendStringValue(0, "", false)),
              "Parquet Service: Invalid cast - the builder at target index is not a StringBuilder.");
    EXPECT_EQ(messageOf(service->appendDateValue(2, {}, false)), "Parquet Service: Invalid date provided");
    EXPECT_EQ(service->appendBinaryValue(1, COBuffer(), false), 0);
    // The refused appends left nothing behind, so column 1 has one value and columns 0 and 2 have
    // none. Columns of different lengths do not make a table.
    EXPECT_THAT(messageOf(service->writeTable()),
                StartsWith("Parquet Service: Failed to write table to Parquet file: "));
}

}  // namespace
