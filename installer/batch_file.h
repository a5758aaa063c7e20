// The continuation batch file's one line: "install S: T: DIR Y" CR LF.
#pragma once
#include "bounded_string.h"

// Writes the line into BatchFile and closes it; the line reaches the disk
// in one write at the close.
void WriteBatchLine(const BoundedString& source_drive, const BoundedString& target_drive,
                    const BoundedString& target_dir, bool first_time);
