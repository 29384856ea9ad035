#pragma once

/// Marks what the shared library exports. Everything else is hidden.
#define QZ_API [[gnu::visibility("default")]]

/// Lets the compiler check the arguments of a function that takes a `printf` format.
#define QZ_PRINTF_FORMAT(formatIndex) [[gnu::format(printf, formatIndex, (formatIndex) + 1)]]
