/*
 * Declares the date and time service, whose methods pass values among seconds, ticks and calendar
 * fields and work out calendar ranges. It holds nothing but a constant pointer to the application,
 * so no call depends on an earlier one; results come from the arguments, the clocks, the system's
 * time zone and, for network time, a server.
 */
#pragma once

#include <qz/time/ics_date_time_service.h>

class CSDateTimeService_STD final : public ICSDateTimeService {
public:
    using PeriodKind = QZ::DateTimeService::PeriodKind;
    using TimeServer = QZ::DateTimeService::TimeServer;
    using TimeUnit = QZ::DateTimeService::TimeUnit;
    using Range = std::pair<CODateTime, CODateTime>;

    explicit CSDateTimeService_STD(QZ::ICSAppFactory* app) : app_(app) {}

    CODateTime obtainDateTimeFromTime(int64_t time, bool utc) override;
    /* The flag has the opposite sense of the one above: true asks for local time. */
    CODateTime obtainLocalDateTimeFromTime(int64_t time, bool local) override;
    CODateTime obtainCurrentUTCDateTime() override { return readClock(true); }
    CODateTime obtainCurrentLocalDateTime() override { return readClock(false); }
    int64_t obtainCurrentTimePoint() override;
    int64_t obtainSteadyTimePoint() override;
    int64_t obtainCurrentTime() override;

    int64_t obtainNetworkTime(int timeout, TimeServer server) override;
    int64_t obtainNetworkTime(int timeout) override { return obtainNetworkTime(timeout, TimeServer::Default); }
    /* A timeout of 0 or less waits for the request to end, however long that takes. */
    int64_t obtainNetworkTime() override { return obtainNetworkTime(0); }

    CODateTime convertDateTimeToOffset(CODateTime dateTime, const std::string& offset) override;
    CODateTime obtainDateTimeAtOffset(int64_t time, const std::string& offset) override;
    CODateTime obtainDateTimeAtOffsetFromTimePoint(int64_t timePoint, const std::string& offset) override;
    CODateTime obtainUTCDateTime(int64_t time) override;
    CODateTime obtainUTCDateTimeFromTimePoint(int64_t timePoint) override;

    int64_t convertTimeToTimePoint(int64_t time) override;
    int64_t convertDateTimeToTimePoint(CODateTime dateTime) override;
    int64_t convertTimePointToTime(int64_t timePoint, bool local) override;
    int64_t convertDateTimeToTime(CODateTime dateTime, bool local) override;

    int obtainWeekday(int64_t time) override;
    int obtainWeekdayFromTimePoint(int64_t timePoint) override;
    int obtainWeekdayFromDateTime(CODateTime dateTime) override;

    /* A range runs from its start up to, but not including, its end. Combinations that make no
       sense give a pair of default values. */
    Range obtainPeriodRange(CODateTime reference, PeriodKind kind, TimeUnit unit, int amount, TimeUnit anchor) override;
    Range obtainPeriodRangeFromNow(PeriodKind kind, TimeUnit unit, int amount, TimeUnit anchor) override;
    Range obtainSpanRange(TimeUnit from, CODateTime reference, TimeUnit to, bool inclusive) override;
    Range obtainSpanRangeFromNow(TimeUnit from, TimeUnit to, bool inclusive) override;

private:
    CODateTime readClock(bool utc);
    CODateTime addSeconds(const CODateTime& value, int64_t seconds);
    CODateTime advance(const CODateTime& value, TimeUnit unit, int64_t amount);
    CODateTime nextPeriod(CODateTime start, TimeUnit unit);

    /* Not owned. Network requests obtain their threads and sockets through it, so it must outlive
       the service. */
    QZ::ICSAppFactory* const app_;
};
