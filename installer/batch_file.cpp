#include "batch_file.h"

#include <string>

#include "startup.h"
#include "termination.h"
#include "text_stream.h"

void WriteBatchLine(const BoundedString& source_drive, const BoundedString& target_drive,
                    const BoundedString& target_dir, bool first_time) {
  BoundedString text(255);
  text.Assign(std::string("install ")
                  .append(source_drive.View())
                  .append(": ")
                  .append(target_drive.View())
                  .append(": "));
  WriteString(BatchFile, text.View());
  EndWrite(BatchFile);
  CheckIo();
  text.Assign(std::string(target_dir.View()).append(first_time ? " Y" : " N"));
  WriteString(BatchFile, text.View());
  EndWriteLine(BatchFile);
  CheckIo();
  CloseStream(BatchFile);
  CheckIo();
}
