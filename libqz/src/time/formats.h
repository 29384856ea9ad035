#pragma once

inline constexpr char kDefaultDateTimeFormat[] = "%Y-%m-%d %H:%M:%S";

/// On its own, this format parses a signed duration with any number of hours.
inline constexpr char kTimeFormat[] = "%H:%M:%S";
