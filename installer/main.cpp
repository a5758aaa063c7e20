// vninstal: the first stage of installing Varnicle.
#include "console.h"
#include "startup.h"
#include "terminal.h"
#include "termination.h"

namespace {

// The terminal is handed back after the exit chain has run, so that the
// last output and the run-time error report are on it first.
void ReleaseTerminalAndEnd(int exit_code, int signal_number) {
  ReleaseTerminal();
  HostEndProcess(exit_code, signal_number);
}

}  // namespace

int main() {
  StartTerminal();
  InstallProcessEnd({ReleaseTerminalAndEnd});
  StartRuntime();
  // A text mode is what a terminal always shows: nothing to select.
  StartConsole(TerminalVideo(), TerminalKeyboard());
  StartUp();
}
