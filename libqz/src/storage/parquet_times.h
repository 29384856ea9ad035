#pragma once

#include <cstdint>

#include <qz/time/co_date_time.h>

/// Between `CODateTime` and the counts that Parquet stores. Days and seconds count from 1970, in UTC.
namespace parquet_times {

/// Both give an empty value beyond the years that the calendar has.
CODateTime dateOf(int64_t days);
CODateTime localDateTimeOf(int64_t seconds);

/// Both carry fields that are out of range, and throw when the year is not set or beyond the calendar.
int32_t daysOf(const CODateTime& date);
int64_t millisecondsOf(const CODateTime& localDateTime);

int32_t millisecondsOfDay(const CODateTime& time);

}  // namespace parquet_times
