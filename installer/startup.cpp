#include "startup.h"

#include "dialog.h"
#include "screen.h"
#include "termination.h"

TextStream BatchFile;
bool Satisfied = false;
bool RetryPrompt = false;

namespace {
// The one line the batch file receives is far shorter than this, so nothing
// reaches the disk before the file is closed.
constexpr std::uint16_t kBatchBufferSize = 4096;
char BatchBuffer[kBatchBufferSize];

constexpr std::string_view kBanner =
    "Varnicle 1.1 Installation Copyright (C) 2026 The Varnicle Project";
}  // namespace

void StartUp() {
  DirectVideoOutput = false;
  ClearWindow();
  SetForeground(15);
  WriteString(StandardOutput(), kBanner);
  EndWriteLine(StandardOutput());
  CheckIo();
  Satisfied = false;
  RetryPrompt = false;
  NameStream(BatchFile, "VNINSTAL.BAT");
  SetStreamBuffer(BatchFile, BatchBuffer, kBatchBufferSize);
  // A failed creation stays pending: the dialog's first check reports it.
  OpenForWriting(BatchFile);
  RunDialog();
  // A closing message that cannot be shown is not worth a failure.
  WriteString(StandardOutput(), "Type VNINSTAL to continue Varnicle installation.");
  EndWriteLine(StandardOutput());
  Terminate(0);
}
