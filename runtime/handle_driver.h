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
// Closes handles above 4; the standard handles 0 to 4 stay open. What is
// written to a file through a handle above 4 goes into a new file beside it,
// which is synced, renamed over the name and the directory synced at the
// close; a failure of any step is its error number, and a name that no
// longer names the file opened (another process moved it) is 005 with
// nothing written. After any failure the new file is gone and the name's
// file left empty: it holds the whole of what was written or nothing. What
// could not be emptied or removed is said on standard error.
[[nodiscard]] std::uint16_t CloseHandleStream(TextStream& stream);
