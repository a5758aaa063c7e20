// VNINSTAL.BAT and its one line.
#include "batch_file.h"

#include <string>

#include "termination.h"
#include "text_stream.h"

namespace {
TextStream batch_file;
// The one line the batch file receives is far shorter than this, so nothing
// reaches the disk before the file is closed.
constexpr std::uint16_t kBatchBufferSize = 4096;
char batch_buffer[kBatchBufferSize];
}  // namespace

void CreateBatchFile() {
  NameStream(batch_file, "VNINSTAL.BAT");
  SetStreamBuffer(batch_file, batch_buffer, kBatchBufferSize);
  OpenForWriting(batch_file);
}

const TextStream& BatchFile() {
  return batch_file;
}

void WriteBatchLine(const BoundedString& source_drive, const BoundedString& target_drive,
                    const BoundedString& target_dir, bool first_time) {
  BoundedString text(255);
  text.Assign(std::string("install ")
                  .append(source_drive.View())
                  .append(": ")
                  .append(target_drive.View())
                  .append(": "));
  WriteString(batch_file, text.View());
  EndWrite(batch_file);
  CheckIo();
  text.Assign(std::string(target_dir.View()).append(first_time ? " Y" : " N"));
  WriteString(batch_file, text.View());
  EndWriteLine(batch_file);
  CheckIo();
  CloseStream(batch_file);
  CheckIo();
}
