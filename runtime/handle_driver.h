// The run-time's own stream driver: files and character devices over
// operating-system handles (0 standard input, 1 standard output).
#pragma once
#include <cstdint>

#include "stream_record.h"

// Opens the named file (or the standard handle for an empty name) and
// installs the routines below that fit it.
[[nodiscard]] std::uint16_t OpenHandleStream(TextStream& stream);
[[nodiscard]] std::uint16_t ReadFromHandle(TextStream& stream);
// Files: a short write is kErrorShortWrite (101). A file the program opened
// takes nothing more once a write to it failed.
[[nodiscard]] std::uint16_t WriteToFile(TextStream& stream);
// Character devices: a short write is not an error.
[[nodiscard]] std::uint16_t WriteToDevice(TextStream& stream);
// Closes handles above 4; the standard handles 0 to 4 stay open. A file
// written through a handle above 4 is first cut to what was written and
// synced; a failure of the cut, the sync or the close is its error number.
// After any failure of its write, cut, sync or close the file is left
// empty: it holds the whole of what was written or nothing.
[[nodiscard]] std::uint16_t CloseHandleStream(TextStream& stream);
