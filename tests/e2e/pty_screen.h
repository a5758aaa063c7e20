// End-to-end harness: runs a real program in a pseudo-terminal whose output
// feeds a libvterm screen of the same size, or with piped standard input and
// captured standard output. Screen rows and columns are 0-based here.
// Every wait is bounded; the destructors kill and reap what they started.
//
// In the pty the program runs as a job does under an interactive shell: a
// small process of the harness leads the pty's session and stays alive, and
// the program has a process group of its own in the foreground. So the
// terminal's stop signals stop it (the kernel ignores them for an orphaned
// group), and the harness learns of stops and continues. Told to, that
// shell moves the terminal between its own group and the program's, as
// `bg` and `fg` do; a session may also start without the pty as its
// controlling terminal.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer_texts.h"

#include <vterm.h>

namespace e2e {

// Path of the vninstal binary under test.
inline constexpr const char* kVninstalPath = VNINSTAL_PATH;

// Bounded waits: a few seconds for anything the program does in reply to a
// key. Once waits of one test process have timed out for 9 s in all, later
// waits are cut to 150 ms, so a program that hangs everywhere fails the
// whole suite in well under a minute.
inline constexpr int kDefaultTimeoutMs = 3000;

// libvterm's palette index for a cell that uses the terminal's default colour.
inline constexpr int kDefaultColour = -1;
// A direct (RGB) colour that is none of the 16 palette colours.
inline constexpr int kNoPaletteColour = -2;

// TERM=xterm-256color, LANG=C.UTF-8 and this process's PATH.
std::vector<std::string> DefaultEnvironment();

// How a child ended.
struct ExitStatus {
  bool exited = false;     // ended by exit(); code is valid
  int code = -1;           // exit code
  bool signaled = false;   // ended by a signal; signal is valid
  int signal = 0;          // the signal that ended it
  bool timed_out = false;  // did not end in time; the harness killed it
  std::string Describe() const;
};

// A resource limit set in the child just before exec, as `ulimit` does.
struct ResourceLimit {
  int resource = RLIMIT_NOFILE;  // RLIMIT_NOFILE (ulimit -n), RLIMIT_FSIZE (ulimit -f), ...
  rlim_t value = 0;              // soft and hard limit
};

struct ProgramOptions {
  std::string program = kVninstalPath;
  std::vector<std::string> args;  // argv[1..]
  std::string directory;          // chdir here; empty keeps ours
  std::vector<std::string> env = DefaultEnvironment();
  bool drop_to_nobody = false;  // when root: become uid/gid 65534 before exec
  // Applied in the child, last before exec: these descriptors closed (e.g.
  // 0, 1 or 2, as `<&-` does), these limits set, these signals ignored (as
  // nohup leaves SIGHUP); every other signal has its default action.
  std::vector<int> closed_fds;
  std::vector<ResourceLimit> limits;
  std::vector<int> ignored_signals;
};

struct PtyOptions : ProgramOptions {
  int rows = 25;
  int cols = 80;
  // false: the shell's session has no controlling terminal (setsid without
  // TIOCSCTTY), so the pty sends no signals for Ctrl-C and the like.
  bool controlling_terminal = true;
  // Standard input a pipe that the test writes (WriteInput, CloseInput);
  // standard output and error stay on the pty.
  bool piped_input = false;
  // Standard output, or standard error, to this file (made anew) instead of the pty, as
  // `> FILE` and `2> FILE` do; empty keeps the pty.
  std::string output_path;
  std::string error_path;
  // The emulated screen, when the window claims more than is worth emulating: it shows the
  // window's top-left part. 0: the window's size.
  int screen_rows = 0;
  int screen_cols = 0;
};

struct Cursor {
  int row = 0;
  int col = 0;
};

// Differences of the fields that matter (c_iflag, c_oflag, c_cflag, c_lflag,
// c_cc) between two sets of terminal attributes; empty when they are equal.
std::string CompareAttributes(const termios& before, const termios& after);

// The process sleeps in a call that waits for input (poll, select, read);
// true as well when /proc cannot tell.
bool ProcessWaitsForInput(pid_t pid);

// A program in a pseudo-terminal and the screen that its output draws.
class PtyScreen {
 public:
  PtyScreen();
  ~PtyScreen();
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  // Starts the program; false with *error set when the pty, fork, chdir,
  // privilege drop or exec failed (then nothing is left running).
  bool Start(const PtyOptions& options, std::string* error);

  // Writes bytes to the master, as typed keys.
  bool Send(std::string_view bytes, int timeout_ms = kDefaultTimeoutMs);
  // With piped_input: writes to the program's standard input, and ends it.
  bool WriteInput(std::string_view bytes);
  void CloseInput();
  // Bytes typed that the program has not read yet.
  int UnreadInput() const;
  // The program's peak resident memory so far (VmHWM) in kB; -1 once it has
  // ended. Taken from /proc while it runs: the figures of wait4 would count
  // the pages it held between fork and exec as well.
  long PeakMemoryKb() const;
  // Reads what the program writes and what becomes of it, for up to
  // timeout_ms or until something arrives; no condition, so nothing to miss.
  void Pump(int timeout_ms);
  // Called with every piece of output as it is read, before the screen
  // takes it.
  void SetOutputObserver(std::function<void(std::string_view)> observer) {
    observer_ = std::move(observer);
  }
  // Writes to the terminal as another program on it does (a shell's prompt
  // while the program is stopped); read like the program's own output.
  bool WriteAsAnotherProgram(std::string_view bytes);
  // Makes the terminal one that does not read: fills the pty's output queue
  // until it takes no more, so that the program's next write waits. Returns
  // the bytes put in; the harness reads them with the next wait.
  size_t FillOutputQueue();
  // Suspends the terminal's output (tcflow TCOOFF), so that the program's writes wait until
  // ResumeOutput however little they hold; false when the terminal refused.
  bool SuspendOutput();
  bool ResumeOutput();
  // Waits for the program to end without reading its output; past the
  // timeout it is killed and reaped, and the result says timed_out.
  ExitStatus WaitExitUnread(int timeout_ms = kDefaultTimeoutMs);
  // Sends a signal to the program (no-op once it has been reaped).
  bool Signal(int signal);
  pid_t Pid() const { return pid_; }
  // The program sleeps in a call that waits for input (poll, select, read);
  // true as well when /proc cannot tell.
  bool WaitsForInput() const;
  // The program sleeps in poll without a time limit: nothing is due until
  // input or a signal comes, so it can do nothing meanwhile. True as well
  // when /proc cannot tell.
  bool WaitsWithNothingDue() const;
  // Waits, reading no output, until the program has read every byte typed
  // and sleeps in a wait (WaitsForInput: for more input or for the
  // terminal to take output); false past the timeout or once it has ended.
  bool WaitAsleepAfterInput(int timeout_ms = kDefaultTimeoutMs) const;
  // The bytes the program has read so far (rchar of /proc/PID/io), or -1.
  long CharactersRead() const;
  // Waits, reading no output, until the program has read `characters` bytes in all and sleeps
  // with nothing due (WaitsWithNothingDue): past a wait with a time limit, such as the
  // look-ahead after a key. Keys typed reach the program's side of the terminal a moment
  // later, so that UnreadInput alone cannot tell that they were read.
  bool WaitIdleAfterReading(long characters, int timeout_ms = kDefaultTimeoutMs) const;
  // Reads output until WaitsWithNothingDue, and then what it wrote before
  // that; false past the timeout or once the program has ended.
  bool WaitUntilNothingDue(int timeout_ms = kDefaultTimeoutMs);
  bool Running() const { return pid_ > 0 && !reaped_; }
  // When the program's exec was called, and when the job shell saw it end
  // (the steady clock, which every process shares): the program's own
  // times, without the harness's steps (the benchmark's figures).
  std::chrono::steady_clock::time_point StartedAt() const { return started_at_; }
  std::chrono::steady_clock::time_point EndedAt() const { return ended_at_; }

  // Sets the pty's size as a terminal window does: the kernel sends SIGWINCH
  // to the foreground group. Output read so far is taken at the old size;
  // the screen then has the new size (libvterm keeps the cells that fit).
  bool Resize(int rows, int cols);

  // Job control. Stopped() is what the last report said: the program was
  // stopped (by StopSignal()) and not continued since. WaitStopped waits for
  // that, reading output meanwhile. Continue sends SIGCONT and waits until
  // the program is seen running again. While it is stopped,
  // CurrentAttributes() shows the terminal as it left it.
  bool Stopped() const { return stopped_; }
  int StopSignal() const { return stop_signal_; }
  bool WaitStopped(int timeout_ms = kDefaultTimeoutMs);
  // The same without reading output, so that a terminal that does not read stays so.
  bool WaitStoppedUnread(int timeout_ms = kDefaultTimeoutMs);
  bool Continue(int timeout_ms = kDefaultTimeoutMs);
  // How many stops the shell has reported so far.
  int Stops() const { return stops_; }
  // The shell's side of job control, as an interactive shell does it; each returns once the
  // shell has done it. ShellTakesTerminal: the terminal to the shell's own group (its prompt
  // after a stop, or after `bg`). ShellBringsToForeground (`fg`): the terminal to the
  // program's group, then SIGCONT only when the shell has seen the program stopped.
  bool ShellTakesTerminal(int timeout_ms = kDefaultTimeoutMs);
  bool ShellBringsToForeground(int timeout_ms = kDefaultTimeoutMs);

  // Reads the program's output until the predicate holds (true) or the
  // timeout passes or the program has ended without making it hold (false).
  bool WaitFor(const std::function<bool(const PtyScreen&)>& predicate,
               int timeout_ms = kDefaultTimeoutMs);
  // Waits for the program to end; past the timeout it is killed (SIGKILL),
  // reaped, and the result says timed_out.
  ExitStatus WaitExit(int timeout_ms = kDefaultTimeoutMs);

  // Screen queries, 0-based.
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  std::string RowText(int row) const;            // trailing blanks trimmed
  std::string RowTextRaw(int row) const;         // all cells, blanks kept
  std::string CellText(int row, int col) const;  // one cell as UTF-8, " " when empty
  int ForegroundIndex(int row, int col) const;   // palette index or kDefaultColour
  int BackgroundIndex(int row, int col) const;
  bool Bold(int row, int col) const;
  bool Reverse(int row, int col) const;
  Cursor CursorPosition() const;
  // Whether the terminal shows its cursor (not hidden by the program).
  bool CursorVisible() const { return cursor_visible_; }
  // Text on the cursor's row from column 0 up to the cursor.
  std::string TextBeforeCursor() const;
  // Text rows and foreground rows (hex digit per cell, '.' default, '?' other).
  std::string Dump() const;
  // The emulator itself, for a reader of whole screens (the benchmark's floors).
  VTerm* Emulator() const { return vterm_; }
  // Every byte read from the master, for failure messages.
  const std::string& RawLog() const { return raw_log_; }
  std::string RawLogEscaped() const;

  // Attributes of the pty before the start and after the program ended
  // (read through the harness's own fd to the slave).
  const termios& AttributesBefore() const { return before_; }
  const termios& AttributesAfter() const { return after_; }
  // Attributes now, e.g. while the program waits for a key.
  termios CurrentAttributes() const;

 private:
  void Feed(const char* bytes, size_t length);
  bool Drain();  // reads what is there without waiting; false on read error
  // Reads output and the shell's reports for up to timeout_ms.
  void PollOnce(int timeout_ms);
  void ReadReports();  // takes the shell's reports that are there
  // A status the shell saw at `when`.
  void OnStatus(int status, std::chrono::steady_clock::time_point when);
  void EndShell();  // the program is gone: reaps the shell, bounded
  bool ShellCommand(char command, int timeout_ms);
  static void OnOutput(const char* bytes, size_t length, void* user);
  static int OnTermProp(VTermProp prop, VTermValue* value, void* user);

  int rows_ = 25;
  int cols_ = 80;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;        // the program
  pid_t shell_ = -1;      // its session leader, our child
  int shell_pidfd_ = -1;  // readable once the shell has ended
  int reports_ = -1;      // the shell's reports of the program's state
  int commands_ = -1;     // what the shell is to do (job control)
  int input_ = -1;        // the writing end of a piped standard input
  int commands_done_ = 0;
  int stops_ = 0;
  bool reaped_ = false;
  bool stopped_ = false;
  int stop_signal_ = 0;
  ExitStatus status_;
  std::chrono::steady_clock::time_point started_at_;
  std::chrono::steady_clock::time_point ended_at_;
  termios before_{};
  termios after_{};
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string raw_log_;
  std::function<void(std::string_view)> observer_;
  std::string reply_;  // what libvterm wants to send back to the program
  bool cursor_visible_ = true;
};

// A program run with standard input from a pipe and standard output to a
// pipe or a file.
struct PipeRunOptions : ProgramOptions {
  std::string input;           // written to the program's stdin, then closed
  std::string output_path;     // stdout goes to this file; empty: a pipe
  bool output_unread = false;  // stdout is a pipe whose reader is closed at the start
  int timeout_ms = kDefaultTimeoutMs;
};

struct PipeRunResult {
  bool started = false;
  std::string error;  // why it did not start
  ExitStatus status;
  std::string output;        // stdout (the file's content when output_path is set)
  std::string error_output;  // stderr
};

PipeRunResult RunWithPipes(const PipeRunOptions& options);

// A fresh directory (mode 0755) under TMPDIR or /tmp, removed with all its
// content at the end even when tests took write permission away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  bool Ok() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// File helpers for the tests; ReadFile gives "" for a missing file (check
// FileExists when that matters).
bool FileExists(const std::string& path);
std::string ReadFile(const std::string& path);

// Fields of /proc/PID/stat after the command name.
struct ProcStat {
  char state = '?';
  pid_t ppid = -1;
  pid_t pgrp = -1;
  pid_t session = -1;
  pid_t foreground = -1;  // of its controlling terminal
  long cpu_ticks = -1;    // processor time used, user and system
};
ProcStat ReadProcStat(pid_t pid);
bool WriteFile(const std::string& path, std::string_view content);
// The text without its trailing blanks, as RowText gives rows.
std::string TrimRight(std::string_view text);
// Bytes shown with C escapes, for messages about CR, LF and ESC.
std::string Escape(std::string_view bytes);

// True when we are root, so file permissions refuse nothing unless the child
// drops to nobody.
bool RunningAsRoot();

// Copies an executable into a directory as mode 0755, so that user nobody can
// run it wherever the build tree lies; "" on failure.
std::string CopyExecutable(const std::string& from, const TempDir& into);

// Start() errors that begin with this mean the privilege drop was refused.
inline constexpr std::string_view kDropFailed = "drop to nobody failed";

// ---------------------------------------------------------------------------
// vninstal on this harness: its fixed texts and the steps every test takes.

// Foreground colours as libvterm reports them (ANSI palette indices). PC
// colours 0-7 go out as SGR 30-37 and 8-15 as SGR 90-97, translated from PC
// order to ANSI order (blue and red, cyan and brown swap places); libvterm
// reports SGR 30-37 as 0-7 and SGR 90-97 as 8-15. So:
//   PC 15 white       -> ANSI 7 + 8 -> 15
//   PC 14 yellow      -> bright PC 6 brown = ANSI 3 + 8 -> 11
//   PC 10 light green -> ANSI 2 + 8 -> 10
//   PC 3 cyan         -> ANSI 6 (SGR 36) -> 6
inline constexpr int kWhite = 15;
inline constexpr int kYellow = 11;
inline constexpr int kLightGreen = 10;
inline constexpr int kCyan = 6;

using namespace installer_text;  // NOLINT(google-build-using-namespace): the texts are e2e's too

// Starts vninstal in the directory on an 80x25 pty (or as options say).
bool StartInstaller(PtyScreen* screen, const std::string& directory, std::string* error,
                    PtyOptions options = {});

// Waits until the text ends just before the cursor on the cursor's row: the
// program has shown that prompt and waits behind it.
bool WaitForPrompt(PtyScreen* screen, std::string_view text, int timeout_ms = kDefaultTimeoutMs);

// Waits until the 0-based row holds exactly this text (trailing blanks trimmed).
bool WaitForRow(PtyScreen* screen, int row, std::string_view text,
                int timeout_ms = kDefaultTimeoutMs);

// The non-blank cells of the row whose foreground is not this palette index,
// one line each; empty when there are none.
std::string ForegroundMismatch(const PtyScreen& screen, int row, int expected);

}  // namespace e2e
