#pragma once

#include <qz/json/ics_json_reader_event_handler.h>

#include "json/rapid_json.h"

namespace QZ::Json {

/// One whole reading, from `beginReading` to `endReading`. False when the text is not a valid object
/// or array, unless the handler stopped the reading first.
bool readEvents(rapidjson::StringStream& input, ICSJsonReaderEventHandler& handler);
bool readEvents(rapidjson::FileReadStream& input, ICSJsonReaderEventHandler& handler);

}  // namespace QZ::Json
