// The screens the VM rig compares the PC's text memory with: vninstal run in
// a pseudo-terminal of the end-to-end harness, 80x25, with the keys of each
// step typed in turn; after each step (and once before the first) the
// harness's terminal model is printed as one JSON line: the cells' text,
// palette indexes, bold and reverse, and the cursor; last, {"exit":STATUS}.
//
//   vm_model PROGRAM DIRECTORY TERM STEP...
//
// A step is the bytes the console's keyboard sends for one key ("y", "\r",
// "\x1b"); the rig compares the PC's screen after each key. Exit status 0 when the program ran
// every step and ended; 1 otherwise (what went wrong on standard error).
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pty_screen.h"

namespace {

constexpr int kStepTimeoutMs = 5000;
constexpr int kQuietMs = 200;

// Once the program sleeps with nothing due, what it wrote last may still be
// on its way through the pty (the kernel hands it over later on a busy
// machine): output is read until none has come for a while.
void ReadUntilQuiet(e2e::PtyScreen& screen) {
  for (int waited = 0; waited < kStepTimeoutMs; waited += kQuietMs) {
    const size_t before = screen.RawLog().size();
    screen.Pump(kQuietMs);
    if (screen.RawLog().size() == before) return;
  }
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Cells of a row as "F,B,S" triples: palette indexes (-1 the default) and
// the style letters b (bold) and r (reverse).
std::string Screen(const e2e::PtyScreen& screen, bool ended) {
  std::ostringstream out;
  out << "{\"ended\":" << (ended ? "true" : "false") << ",\"rows\":[";
  for (int row = 0; row < screen.Rows(); ++row) {
    out << (row == 0 ? "" : ",") << "{\"cells\":[";
    for (int col = 0; col < screen.Cols(); ++col) {
      std::string style;
      if (screen.Bold(row, col)) style += 'b';
      if (screen.Reverse(row, col)) style += 'r';
      out << (col == 0 ? "" : ",") << "[" << JsonString(screen.CellText(row, col)) << ","
          << screen.ForegroundIndex(row, col) << "," << screen.BackgroundIndex(row, col) << ","
          << JsonString(style) << "]";
    }
    out << "]}";
  }
  const e2e::Cursor cursor = screen.CursorPosition();
  out << "],\"cursor\":[" << cursor.row << "," << cursor.col
      << "],\"cursor_visible\":" << (screen.CursorVisible() ? "true" : "false") << "}";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: vm_model PROGRAM DIRECTORY TERM STEP...\n";
    return 2;
  }
  e2e::PtyOptions options;
  options.program = argv[1];
  options.directory = argv[2];
  options.env = {std::string("TERM=") + argv[3], "PATH=/bin"};
  e2e::PtyScreen screen;
  std::string error;
  if (!screen.Start(options, &error)) {
    std::cerr << "vm_model: " << error << "\n";
    return 1;
  }
  const auto asks_first_question = [](const e2e::PtyScreen& shown) {
    for (int row = 0; row < shown.Rows(); ++row) {
      if (shown.RowText(row) == e2e::TrimRight(installer_text::kProceed)) return true;
    }
    return false;
  };
  if (!screen.WaitFor(asks_first_question, kStepTimeoutMs) ||
      !screen.WaitUntilNothingDue(kStepTimeoutMs)) {
    std::cerr << "vm_model: the program did not wait for the first key\n";
    return 1;
  }
  ReadUntilQuiet(screen);
  std::cout << Screen(screen, false) << "\n";
  for (int step = 4; step < argc; ++step) {
    const std::string keys = argv[step];
    const long read_before = screen.CharactersRead();
    if (!screen.Send(keys)) {
      std::cerr << "vm_model: the keys of step " << step - 3 << " could not be typed\n";
      return 1;
    }
    // The last step ends the program: its screen is the one it leaves.
    if (step == argc - 1) {
      const e2e::ExitStatus status = screen.WaitExit(kStepTimeoutMs);
      std::cout << Screen(screen, true) << "\n{\"exit\":" << (status.exited ? status.code : -1)
                << "}\n";
      return status.exited ? 0 : 1;
    }
    if (!screen.WaitIdleAfterReading(read_before + static_cast<long>(keys.size()),
                                     kStepTimeoutMs) ||
        !screen.WaitUntilNothingDue(kStepTimeoutMs)) {
      std::cerr << "vm_model: the program did not wait after step " << step - 3 << "\n";
      return 1;
    }
    ReadUntilQuiet(screen);
    std::cout << Screen(screen, false) << "\n";
  }
  const e2e::ExitStatus status = screen.WaitExit(kStepTimeoutMs);
  std::cerr << "vm_model: " << status.Describe() << "\n";
  return status.exited ? 0 : 1;
}
