#pragma once

// Everything that a host can use. Start at QZ::obtainAppFactory.

#include <qz/app/cs_app_factory.h>
#include <qz/core/api.h>
#include <qz/core/cm_variant.h>
#include <qz/core/co_buffer.h>
#include <qz/core/co_defer.h>
#include <qz/core/ics_app_factory.h>
#include <qz/core/ics_error_center.h>
#include <qz/core/ics_event_logger.h>
#include <qz/core/ics_factory.h>
#include <qz/core/ics_sync_condition.h>
#include <qz/core/ics_sync_lock.h>
#include <qz/core/libqz_loaders.h>
#include <qz/core/libqz_log.h>
#include <qz/core/libqz_tools_file.h>
#include <qz/core/libqz_tools_number.h>
#include <qz/core/libqz_tools_text.h>
#include <qz/files/ics_file_service.h>
#include <qz/files/ics_file_stream.h>
#include <qz/security/ics_security_center.h>
#include <qz/sockets/ics_socket_service.h>
#include <qz/text/ics_data_converter.h>
#include <qz/text/ics_data_regular_expression_string.h>
#include <qz/text/ics_diff_match_patch.h>
#include <qz/time/co_date_time.h>
#include <qz/time/ics_date_time_service.h>
