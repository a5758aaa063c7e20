// The continuation batch file VNINSTAL.BAT, in the current directory, and
// its one line: "install S: T: DIR Y" CR LF.
#pragma once
#include "bounded_string.h"
#include "stream_record.h"

// Names the batch file, gives it its 4096-byte buffer and opens it for
// writing, empty. A failure stays pending for the caller's next check.
void CreateBatchFile();

// Writes the line into the batch file and closes it; the line reaches the
// disk in one write at the close.
void WriteBatchLine(const BoundedString& source_drive, const BoundedString& target_drive,
                    const BoundedString& target_dir, bool first_time);

// For tests: the batch file's stream, for reading its state.
[[nodiscard]] const TextStream& BatchFile();
