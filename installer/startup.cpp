// The installer's main sequence: banner, batch file, dialog, closing message.
#include "startup.h"

#include <array>

#include "batch_file.h"
#include "dialog.h"
#include "screen.h"
#include "termination.h"
#include "text_stream.h"
#include "yes_no.h"

namespace {
constexpr std::array<std::string_view, 4> kCheckedSourceFiles = {
    "startup.cpp",
    "dialog.cpp",
    "yes_no.cpp",
    "batch_file.cpp",
};

constexpr std::string_view kBanner =
    "Varnicle 1.1 Installation Copyright (C) 2026 The Varnicle Project";
}  // namespace

std::span<const std::string_view> CheckedSourceFiles() {
  return kCheckedSourceFiles;
}

void StartUp() {
  SetCheckedSourceFiles(kCheckedSourceFiles);
  SetDirectVideoOutput(false);
  ClearWindow();
  SetForeground(15);
  WriteString(StandardOutput(), kBanner);
  EndWriteLine(StandardOutput());
  CheckIo();
  StartYesNo();
  StartDialog();
  // A failed creation stays pending: the dialog's first check reports it.
  CreateBatchFile();
  RunDialog();
  // A closing message that cannot be shown is not worth a failure.
  WriteString(StandardOutput(), "Type VNINSTAL to continue Varnicle installation.");
  EndWriteLine(StandardOutput());
  Terminate(0);
}
