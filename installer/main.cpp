// vninstal: the first stage of installing Varnicle.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console.h"
#include "display.h"
#include "file_system.h"
#include "keyboard.h"
#include "piped_answers.h"
#include "startup.h"
#include "terminal.h"
#include "termination.h"

namespace {

// A closed standard descriptor would be handed to the first file or pipe the
// program opens, which would then receive its output or stand for its
// keyboard. /dev/null takes each one's place: a closed standard input then
// reads as the end of the keyboard input.
void OpenClosedStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: those below it are open.
    const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) {
      (void)::dup2(opened, descriptor);
      (void)::close(opened);
    }
  }
}

constexpr const char* kHelp =
    "Usage: vninstal [OPTION]\n"
    "Ask the questions of the first stage of installing Varnicle and write the\n"
    "answers as one line into VNINSTAL.BAT in the current directory: the command\n"
    "line of the next installation stage, install SOURCE: TARGET: DIRECTORY Y|N.\n"
    "\n"
    "Without an option the installation dialog runs on the terminal. The answers\n"
    "may also come from a pipe or a file, one a line, for example:\n"
    "  printf 'y\\ny\\nA\\nC\\n\\ny\\n' | vninstal\n"
    "Piped answers are checked: a line that the question does not take (a\n"
    "question takes y, n, yes, no or an empty line) ends the program with\n"
    "status 255 and one line on standard error.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "      --         end of the options; the installation dialog runs\n"
    "\n"
    "Answers, in the order asked (one a line from a pipe):\n"
    "  1  proceed?                          Y or N (N ends the program)\n"
    "  2  first time installation?          Y, or N for an update\n"
    "  3  source diskette drive             A or B\n"
    "  4  target hard disk drive            C to Z\n"
    "  5  subdirectory created or updated   at most 8 characters; empty: VN\n"
    "  6  satisfied with the answers?       Y writes the file; N asks again from 2\n"
    "The subdirectory takes no control character and none of\n"
    "  \" * + , / : ; < = > ? [ \\ ] | % & ^\n"
    "(a DOS directory name cannot have them, or the command interpreter running\n"
    "VNINSTAL.BAT would act on them); blanks are kept as typed.\n"
    "\n"
    "Keys:\n"
    "  Y, N           answer a yes/no question; Enter takes the default (Yes)\n"
    "  Enter          end an answer\n"
    "  Backspace      erase one character; Esc erases the whole answer\n"
    "  Ctrl-D, Ctrl-F bring back one character, or the rest, of the last answer\n"
    "  Ctrl-C         end the program (exit status 255); at a yes/no question it\n"
    "                 takes effect with the next Y, N or Enter\n"
    "\n"
    "Exit status:\n"
    "  0    the answers were confirmed and VNINSTAL.BAT holds the line\n"
    "  1    the installation was cancelled at the first question, or this help or\n"
    "       the version could not be written (\"vninstal: write error\")\n"
    "  2    the command line was wrong\n"
    "  255  Ctrl-C, the end of the keyboard input, or a piped answer refused\n"
    "  other: a run-time error, shown as \"Runtime error NNN at FFFF:LLLL.\" (also\n"
    "  on standard error when standard output is no terminal), exits with NNN:\n"
    "  3 path not found, 4 too many open files, 5 access denied (also when\n"
    "  VNINSTAL.BAT is a link, a second name of another file, a directory or\n"
    "  another non-regular file), 101 disk full, 150-162 device faults\n"
    "\n"
    "Environment:\n"
    "  TERM                   the terminal type, looked up in terminfo\n"
    "  TERMINFO, TERMINFO_DIRS, HOME\n"
    "                         read by the terminfo library: where the entry of\n"
    "                         TERM is looked up (HOME for ~/.terminfo)\n"
    "  LANG, LC_ALL, LC_CTYPE the character set (UTF-8 or plain ASCII)\n"
    "  NO_COLOR               when set and not empty, the screen has no colours\n"
    "\n"
    "Files:\n"
    "  VNINSTAL.BAT  created empty (or emptied) at start, then written with one\n"
    "                line ended by CR LF once the answers are confirmed; the\n"
    "                whole line or nothing: a failed write leaves it empty.\n"
    "                While another process holds a lock on it, the program\n"
    "                says so on standard error and waits; Ctrl-C ends the wait.\n";

constexpr const char* kVersion =
    "vninstal (Varnicle) " VN_VERSION
    "\n"
    "Copyright (C) 2026 The Varnicle Project\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Prints the message and the pointer to --help on standard error: status 2.
int CommandLineError(const std::string& message) {
  (void)std::fprintf(stderr, "vninstal: %s\nTry 'vninstal --help' for more information.\n",
                     message.c_str());
  return 2;
}

// A text that cannot be written (a full disk, a closed reader) is reported
// as GNU tools do: status 1.
int PrintAndExit(const char* text) {
  errno = 0;
  const bool written =
      std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  if (written) return 0;
  const int error = errno;
  if (error != 0) {
    (void)std::fprintf(stderr, "vninstal: write error: %s\n", std::strerror(error));
  } else {
    (void)std::fputs("vninstal: write error\n", stderr);
  }
  return 1;
}

// The command line, read before anything is opened or drawn. -1 means: no
// argument, run the installer; otherwise the exit status.
int ReadCommandLine(int argc, char* argv[]) {
  enum : int { kHelpOption = 1, kVersionOption };
  static const option kOptions[] = {
      {"help", no_argument, nullptr, kHelpOption},
      {"version", no_argument, nullptr, kVersionOption},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;  // the messages are ours
  bool help = false;
  bool version = false;
  for (;;) {
    const int found = getopt_long(argc, argv, ":", kOptions, nullptr);
    if (found == -1) break;
    if (found == kHelpOption) {
      help = true;
    } else if (found == kVersionOption) {
      version = true;
    } else {
      // An argument is shown escaped: a control sequence in it would reach the terminal.
      const std::string given = argv[optind - 1];
      if (given.rfind("--", 0) != 0) {
        const char letter = static_cast<char>(optopt);
        return CommandLineError("invalid option -- '" + EscapedText({&letter, 1}) + "'");
      }
      if (optopt != 0) {
        return CommandLineError("option '" + EscapedText(given.substr(0, given.find('='))) +
                                "' doesn't allow an argument");
      }
      return CommandLineError("unrecognized option '" + EscapedText(given) + "'");
    }
  }
  // "--" alone ends the options and leaves no operand: the installer runs.
  if (optind < argc) return CommandLineError("extra operand '" + EscapedText(argv[optind]) + "'");
  if (!help && !version) return -1;
  return PrintAndExit(help ? kHelp : kVersion);
}

// While VNINSTAL.BAT's lock is waited for: the keys typed meanwhile are
// taken in (on a terminal that is not the controlling one, Ctrl-C comes as
// a byte among them), a stop stops the program as anywhere else, then a
// pending break or termination signal ends the program.
void CheckDuringLockWait() {
  (void)KeyWaiting();
  ServeTerminalEventsWhileWaiting();
  ActOnBreak();
}

// The lock wait's start: the screen as it stands, then one line on standard
// error names the file waited for.
void SayLockWait(const char* name) {
  ShowTerminalNow();
  const std::string notice =
      std::string("vninstal: waiting for another process to unlock ") + name + "\n";
  (void)!::write(STDERR_FILENO, notice.data(), notice.size());
}

// The terminal is handed back after the exit chain has run, so that the
// last output and the run-time error report are on it first.
void ReleaseTerminalAndEnd(int exit_code, int signal_number) {
  ReleaseTerminal();
  HostEndProcess(exit_code, signal_number);
}

// Light grey on black, as the PC's text screen starts.
constexpr TextAttribute kStartAttribute = 0x07;

}  // namespace

// The steps in their order, each with why it stands there.
int main(int argc, char* argv[]) {
  // The command line first: --help into a closed standard output is a write
  // error, which /dev/null in its place would hide.
  if (const int status = ReadCommandLine(argc, argv); status >= 0) return status;
  // Before anything is opened: a closed standard descriptor must not be reused.
  OpenClosedStandardDescriptors();
  // The terminal before the console: the console's screen is an in-memory display of the
  // window's size, which the terminal shows.
  const TerminalSize size = StartTerminal(ConsumeDisplayUpdate);
  StartDisplay(size.columns, size.rows, kStartAttribute);
  // The process end hands the terminal back after the exit chain.
  ExchangeProcessEnd({ReleaseTerminalAndEnd});
  StartRuntime();
  // A text mode is what a terminal always shows: nothing to select.
  StartConsole(TerminalVideo(DisplayDevice()), TerminalKeyboard());
  // Answers from a pipe that end too soon say so as the run ends.
  (void)ExchangeRunEndNotice(SayEndOfAnswers);
  // A wait for VNINSTAL.BAT's lock shows the screen as it stands and says what it waits for,
  // ends as a break or a termination signal ends the program anywhere, and once it has the
  // lock paints the screen again over the notice written on it.
  ExchangeLockWait({CheckDuringLockWait, RepaintTerminalWhole, SayLockWait});
  // The installation itself; it ends the program.
  StartUp();
}
