// vninstal on fresh ptys (80x25, TERM=xterm-256color, LANG=C.UTF-8), interleaved with floors
// measured in the same run: /bin/true; printf of the very bytes vninstal wrote up to its first
// question; `sh -c 'head -n1'` for memory; `cat` on a raw terminal for key echo; and the shortest
// encodings of every screen and change (screen_floor.h). dialog and whiptail join as peers where
// they are installed. Also vninstal in a window that claims 65535x65535, and the instructions it
// executes up to the first question's wait under callgrind (valgrind). Prints one table of
// medians, minima and maxima, each ratio beside its goal.
//
// Every program runs on the end-to-end tests' pty harness (tests/e2e/pty_screen.h), as a job
// under its small shell, and the dialog's texts are the tests' (tests/support/installer_texts.h):
// the bench measures the program as the tests see it.
//
// Usage: pty_bench [--quick | --runs N] [--no-peers] [--show] [VNINSTAL...]
// With several binaries (say a baseline and the current build, or the self-contained binary and
// the Debian package's) they run side by side. A binary that names a program interpreter is the
// dynamically linked form and has the package's goals; the others the self-contained binary's.
// --show prints the bytes of one whole run beside the shortest encodings of each change.
#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "installer_texts.h"
#include "pty_screen.h"
#include "screen_floor.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::ReadFile;

constexpr int kRows = 25;
constexpr int kCols = 80;
// The largest window a terminal can claim, and the part of it the emulator keeps: the program's
// screen is at most 255x255, at the window's top left.
constexpr int kHugeWindow = 65535;
constexpr int kHugeScreen = 255;
// The address space the program has in that window (as `ulimit -v 1048576`).
constexpr rlim_t kHugeWindowAddressSpace = rlim_t{1} << 30;
constexpr int kDefaultRuns = 15;
constexpr int kQuickRuns = 5;
// Output quiet for this long, with the program blocked in a read or poll: it waits for a key.
constexpr int kQuietMs = 10;
constexpr int kTimeoutMs = 5000;
constexpr auto kTimeout = std::chrono::milliseconds(kTimeoutMs);
constexpr int kWaitSeconds = 3;
constexpr std::string_view kTypedKeys = "abcdefgh";
// The answers of a first-time installation, one key at a time.
constexpr std::string_view kWholeRun[] = {"y", "y", "A", "\r", "C", "\r", "\r", "y"};
// Up to the subdirectory field.
constexpr std::string_view kToField[] = {"y", "y", "A", "\r", "C", "\r"};

// Thrown when a run cannot be measured. Run catches it only around the 65535x65535 window, where
// one build may fail without spoiling the rest; from anywhere else it reaches main and ends the
// benchmark.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool EndsWith(std::string_view text, std::string_view end) {
  // The size test comes first: without it a text shorter than `end` would make the subtraction
  // wrap around.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string_view WithoutEnd(std::string_view text, std::string_view end) {
  if (!EndsWith(text, end)) throw Failure("the installer's text has changed its end");
  text.remove_suffix(end.size());
  return text;
}

// The peers ask the installer's first question and show its subdirectory field, in their words:
// the question whole on one line with a plain question mark, the field's label without its arrow.
std::string PeerQuestion() {
  return std::string(installer_text::kNotice) + " " +
         std::string(WithoutEnd(installer_text::kProceed, " (Y/n)? ")) + "?";
}

std::string PeerField() {
  return std::string(WithoutEnd(installer_text::kCreatedPrompt, "->"));
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Whether the ELF file at `path` names a program interpreter: it is linked dynamically.
bool LinkedDynamically(const std::string& path) {
  const std::string image = ReadFile(path);
  ElfW(Ehdr) header{};
  if (image.size() < sizeof header) return false;
  std::memcpy(&header, image.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return false;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    const std::size_t at = header.e_phoff + std::size_t{i} * header.e_phentsize;
    ElfW(Phdr) segment{};
    if (at + sizeof segment > image.size()) return false;
    std::memcpy(&segment, image.data() + at, sizeof segment);
    if (segment.p_type == PT_INTERP) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// /proc

long StatusValue(pid_t pid, std::string_view name) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find(std::string(name) + ":");
  if (at == std::string::npos) return -1;
  return std::strtol(status.c_str() + at + name.size() + 1, nullptr, 10);
}

// The process that does the waiting: the started one, or its youngest descendant (a shell's
// command).
pid_t WaitingProcess(pid_t pid) {
  // Follows the first pid listed at each level, as strtol stops after one number, and goes down at
  // most eight levels. An empty list yields 0 and ends the walk, so a program without children is
  // its own waiter.
  for (int depth = 0; depth < 8; ++depth) {
    const std::string children =
        ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    const long child = std::strtol(children.c_str(), nullptr, 10);
    if (child <= 0) break;
    pid = static_cast<pid_t>(child);
  }
  return pid;
}

// Counts how often the process gave up or lost the CPU. A sleeping process gains one each time it
// wakes and goes back to sleep, so the growth over an interval shows its wake-ups.
long Wakeups(pid_t pid) {
  return StatusValue(pid, "voluntary_ctxt_switches") +
         StatusValue(pid, "nonvoluntary_ctxt_switches");
}

// Looks through PATH as a shell does and returns an empty string when nothing executable is found.
// posix_spawn does no such search, so programs named without a path must pass through here.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  // The bound is "<=" so that an empty last entry is still visited. With "/a:" the second round
  // starts at 3, the string's size, and yields an empty entry, which by PATH's rules means the
  // current directory.
  while (at <= dirs.size()) {
    const std::size_t end = dirs.find(':', at);
    const std::string dir =
        dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

// ---------------------------------------------------------------------------
// A program on a fresh pty of the tests' harness, in a fresh directory, with the moments the
// figures take: its start, and the read after which the screen shows what was waited for.

class Session {
 public:
  // An emulator of `rows` x `cols`, on a pty that claims `window_rows` x `window_cols` (0: the
  // emulator's size).
  explicit Session(int rows = kRows, int cols = kCols, int window_rows = 0, int window_cols = 0) {
    if (!dir_.Ok()) throw Failure("no temporary directory");
    options_.rows = window_rows > 0 ? window_rows : rows;
    options_.cols = window_cols > 0 ? window_cols : cols;
    options_.screen_rows = rows;
    options_.screen_cols = cols;
    options_.directory = dir_.Path();
    options_.env.push_back("HOME=" + dir_.Path());
    // The first piece of output read since the last look at the screen.
    screen_.SetOutputObserver([this](std::string_view) {
      if (!read_seen_) read_at_ = Clock::now();
      read_seen_ = true;
    });
  }

  void Start(const std::vector<std::string>& argv, std::vector<e2e::ResourceLimit> limits = {}) {
    name_ = argv[0];
    options_.program = argv[0];
    options_.args.assign(argv.begin() + 1, argv.end());
    options_.limits = std::move(limits);
    // The harness's child is a copy of this process, which its exec gives back: the more memory
    // this process holds, the longer the program's start. What the large screens of the last
    // session left is given back first.
    malloc_trim(0);
    std::string error;
    if (!screen_.Start(options_, &error)) throw Failure(name_ + ": " + error);
  }

  // The moment the program's exec was called: its start, without the harness's steps before it.
  Clock::time_point Started() const { return screen_.StartedAt(); }
  VTerm* Vt() const { return screen_.Emulator(); }
  pid_t Waiter() const { return WaitingProcess(screen_.Pid()); }
  std::size_t Bytes() const { return screen_.RawLog().size(); }
  const std::string& Log() const { return screen_.RawLog(); }
  floors::Screen Shot() const { return floors::Capture(screen_.Emulator()); }
  std::string CellText(int row, int col) const { return screen_.CellText(row, col); }
  std::string TextBeforeCursor() const { return screen_.TextBeforeCursor(); }
  const std::string& Directory() const { return dir_.Path(); }

  void Send(std::string_view bytes) {
    if (!screen_.Send(bytes)) Fail("the keys could not be typed");
  }

  // The moment of the read after which `done` holds; it must not hold before.
  Clock::time_point WaitUntil(const std::function<bool()>& done, std::string_view what) {
    const bool held = screen_.WaitFor(
        [&](const e2e::PtyScreen&) {
          if (done()) return true;
          read_seen_ = false;
          return false;
        },
        kTimeoutMs);
    if (!held) Fail("timed out waiting for " + std::string(what));
    return read_at_;
  }

  enum class Settled { kWaiting, kEnded };

  // Reads until the program waits for a key, or has ended.
  Settled Settle(Clock::duration timeout = kTimeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
      while (Read(kQuietMs)) {
      }
      // The harness reads the last output when it learns of the end.
      if (!screen_.Running()) return Settled::kEnded;
      if (e2e::ProcessWaitsForInput(Waiter()) && !Read(kQuietMs) && screen_.Running())
        return Settled::kWaiting;
      if (Clock::now() > deadline) Fail("timed out waiting for the program to wait for a key");
    }
  }

  // Settle for callers to whom an early exit is an error. `after` names the step in the failure
  // message.
  void ExpectWaiting(std::string_view after, Clock::duration timeout = kTimeout) {
    if (Settle(timeout) != Settled::kWaiting) Fail("ended after " + std::string(after));
  }

  // Waits for the end; returns the moment the program was seen to end.
  Clock::time_point WaitEnd() {
    if (screen_.WaitExit(kTimeoutMs).timed_out) Fail("timed out waiting for the end");
    return screen_.EndedAt();
  }

  // How it ended; call once it has.
  e2e::ExitStatus Exit() { return screen_.WaitExit(kTimeoutMs); }

  [[noreturn]] void Fail(const std::string& why) const {
    throw Failure(name_ + ": " + why + "\n" + screen_.Dump());
  }

 private:
  // Reads what the program writes within timeout_ms; false when nothing came.
  bool Read(int timeout_ms) {
    const std::size_t before = screen_.RawLog().size();
    screen_.Pump(timeout_ms);
    return screen_.RawLog().size() != before;
  }

  e2e::TempDir dir_;  // outlives the program, which the screen ends first
  e2e::PtyOptions options_;
  e2e::PtyScreen screen_;
  std::string name_;
  Clock::time_point read_at_;
  bool read_seen_ = false;
};

// ---------------------------------------------------------------------------
// Figures

struct Samples {
  // Median, Min and Max need at least one value; PrintTable asks Empty() before calling them.
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  bool Empty() const { return values.empty(); }
  double Median() const {
    // Sorts a copy, so the samples keep the order in which they were measured. For an even count
    // it takes the mean of the middle two: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double Min() const { return *std::min_element(values.begin(), values.end()); }
  double Max() const { return *std::max_element(values.begin(), values.end()); }
};

// A program that shows a first screen: a vninstal binary or a peer's box.
struct Program {
  std::string label;
  std::vector<std::string> argv;
  bool is_vninstal = false;
  bool linked = false;     // vninstal linked dynamically: the Debian package's form
  bool has_field = false;  // types into a field (vninstal, input boxes)
  // Set by Calibrate before the timed rounds. Paint times run until the emulator shows exactly
  // this screen, so the first screen must look the same in each run.
  floors::Screen first_screen;
  std::string first_bytes;
  std::string printf_format;  // vninstal: its first bytes as a printf format
  // The two paint figures are milliseconds from the spawn, hwm is in KiB, and the other four are
  // bytes. Each run adds one value.
  Samples printf_paint, paint, hwm, first, first_floor, whole, whole_floor;
  // The first three get one value per typed key, cpu (milliseconds) and wakeups one per idle
  // session.
  Samples key_bytes, key_floor, latency, cpu, wakeups;
  Samples huge_hwm, huge_key_bytes, huge_latency;  // vninstal in a 65535x65535 window
  Samples instructions;                            // to the first question's wait, in millions
  // Set at the first failure, so later rounds skip that window instead of failing again in each.
  bool huge_failed = false;
  bool show = false;  // print the bytes of the next whole run beside their floors
};

std::string Escaped(std::string_view bytes) {
  std::string out;
  // Read as unsigned char so that bytes from 0x80 up are not negative and taken for control
  // characters. They pass unchanged, which keeps UTF-8 text legible.
  for (unsigned char ch : bytes) {
    if (ch == 0x1b) {
      out += "\\e";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\b') {
      out += "\\b";
    } else if (ch < 0x20 || ch == 0x7f) {
      char buffer[8];
      (void)std::snprintf(buffer, sizeof buffer, "\\x%02x", ch);
      out += buffer;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

void Show(const Program& program, std::string_view step, std::string_view sent,
          std::string_view floor) {
  std::printf("%s, %s: %zu bytes\n  sent:  %s\n  floor: %zu bytes %s\n", program.label.c_str(),
              std::string(step).c_str(), sent.size(), Escaped(sent).c_str(), floor.size(),
              Escaped(floor).c_str());
}

struct Floors {
  Samples true_exit, head_hwm, cat_latency, cat_bytes, cat_floor, head_cpu, head_wakeups;
};

// Makes printf write exactly these bytes: '%' and '\' would start a conversion or an escape, so
// each is doubled, and `5%\` becomes `5%%\\`. Escape bytes and line ends are passed raw. A NUL
// would end the argument early, hence the failure.
std::string PrintfFormat(const std::string& bytes) {
  std::string format;
  for (char ch : bytes) {
    if (ch == '\0') throw Failure("the first bytes hold a NUL, which printf cannot pass");
    if (ch == '%' || ch == '\\') format += ch;
    format += ch;
  }
  return format;
}

void Calibrate(Program& program) {
  Session session;
  session.Start(program.argv);
  session.ExpectWaiting("start");
  program.first_screen = session.Shot();
  program.first_bytes = session.Log();
  if (program.is_vninstal) {
    if (!EndsWith(floors::TextBeforeCursor(program.first_screen), installer_text::kProceed))
      session.Fail("the first question is not where the cursor waits");
    program.printf_format = PrintfFormat(program.first_bytes);
  }
}

// The cost of spawning, running and reaping a process that does nothing: no program can paint much
// sooner than this.
void MeasureExitOfTrue(Floors& floors) {
  Session session;
  session.Start({"/bin/true"});
  floors.true_exit.Add(Ms(session.WaitEnd() - session.Started()));
}

// The paint floor: the same terminal bytes from a program that computes nothing. It waits for the
// same screen as vninstal's own measurement, so the two times have the same end point.
void MeasurePrintf(Program& program, const std::string& printf_path) {
  Session session;
  session.Start({printf_path, program.printf_format});
  const Clock::time_point painted = session.WaitUntil(
      [&] { return floors::Shows(session.Vt(), program.first_screen); }, "printf's screen");
  program.printf_paint.Add(Ms(painted - session.Started()));
  session.WaitEnd();
}

// First paint, peak memory and bytes of the first screen; the session then waits there.
void MeasureFirstScreen(Program& program, Session& session, floors::FloorTerminal& floor) {
  session.Start(program.argv);
  const Clock::time_point painted = session.WaitUntil(
      [&] { return floors::Shows(session.Vt(), program.first_screen); }, "the first screen");
  program.paint.Add(Ms(painted - session.Started()));
  // The paint time is already taken. Memory and bytes are read only now, when the program has
  // settled, so that anything it does between painting and waiting is counted.
  session.ExpectWaiting("start");
  program.hwm.Add(static_cast<double>(StatusValue(session.Waiter(), "VmHWM")));
  program.first.Add(static_cast<double>(session.Bytes()));
  // Draw brings the floor terminal to this screen and returns the bytes that took. The caller
  // keeps the terminal, so later draws count only the changes from here.
  program.first_floor.Add(static_cast<double>(floor.Draw(session.Shot())));
}

void MeasureWholeRun(Program& program) {
  Session session;
  floors::FloorTerminal floor(kRows, kCols);
  MeasureFirstScreen(program, session, floor);
  std::size_t floor_bytes = floor.LastBytes().size();
  if (program.show) Show(program, "start", session.Log(), floor.LastBytes());
  for (std::size_t i = 0; i < std::size(kWholeRun); ++i) {
    const std::size_t sent_before = session.Bytes();
    session.Send(kWholeRun[i]);
    const bool last = i + 1 == std::size(kWholeRun);
    const Session::Settled settled = session.Settle();
    if (settled != (last ? Session::Settled::kEnded : Session::Settled::kWaiting)) {
      session.Fail(last ? "did not end after the last answer" : "ended before the last answer");
    }
    floor_bytes += floor.Draw(session.Shot());
    if (program.show) {
      Show(program, "key " + Escaped(kWholeRun[i]), session.Log().substr(sent_before),
           floor.LastBytes());
    }
  }
  if (program.show) (void)std::fflush(stdout);
  program.show = false;
  const e2e::ExitStatus status = session.Exit();
  if (!status.exited || status.code != 0) session.Fail("ended with " + status.Describe());
  program.whole.Add(static_cast<double>(session.Bytes()));
  program.whole_floor.Add(static_cast<double>(floor_bytes));
}

// Types kTypedKeys one at a time into what waits at the cursor; the shortest encodings of the
// echoes go to `floor_bytes` unless it is null.
void TypeKeys(Session& session, Samples& latency, Samples& bytes, Samples* floor_bytes) {
  std::optional<floors::FloorTerminal> floor;
  if (floor_bytes != nullptr) {
    floor.emplace(kRows, kCols);
    // Starts the floor from the screen as it stands, so that the first key is charged for its echo
    // and not for the whole screen.
    floor->Draw(session.Shot());
  }
  for (char key : kTypedKeys) {
    // The echo is expected where the cursor stood before the key. Both are noted first, as the
    // cursor and the byte count move with the answer.
    const floors::Screen before = session.Shot();
    const std::size_t bytes_before = session.Bytes();
    const std::string expected(1, key);
    const Clock::time_point sent = Clock::now();
    session.Send(expected);
    const Clock::time_point echoed = session.WaitUntil(
        [&] { return session.CellText(before.cursor_row, before.cursor_col) == expected; },
        "the echo of a key");
    latency.Add(Ms(echoed - sent));
    // Latency ends at the echo, but the byte count waits until the program sleeps again, so
    // trailing cursor moves or redraws belong to this key and not to the next.
    session.ExpectWaiting("a typed key");
    bytes.Add(static_cast<double>(session.Bytes() - bytes_before));
    if (floor) floor_bytes->Add(static_cast<double>(floor->Draw(session.Shot())));
  }
}

// Answers up to the subdirectory field, where the cursor must then wait.
void AnswerToField(Session& session) {
  for (std::string_view key : kToField) {
    session.Send(key);
    session.ExpectWaiting("an answer");
  }
  if (!EndsWith(session.TextBeforeCursor(), installer_text::kCreatedPrompt)) {
    session.Fail("the subdirectory field is not where the cursor waits");
  }
}

void MeasureField(Program& program) {
  Session session;
  session.Start(program.argv);
  session.ExpectWaiting("start");
  // The peers' input boxes open with the cursor in their field and need no answers first.
  if (program.is_vninstal) AnswerToField(session);
  TypeKeys(session, program.latency, program.key_bytes, &program.key_floor);
}

// vninstal in the largest window a terminal can claim: the first question drawn, peak memory
// there, and keys typed into the subdirectory field.
// A build that stores the whole window would take 20 GB; under a limit of 1 GiB of address
// space it fails instead, and the row shows no figure for it.
void MeasureHugeWindow(Program& program) {
  Session session(kHugeScreen, kHugeScreen, kHugeWindow, kHugeWindow);
  session.Start(program.argv, {{RLIMIT_AS, kHugeWindowAddressSpace}});
  session.ExpectWaiting("start");
  if (!EndsWith(session.TextBeforeCursor(), installer_text::kProceed)) {
    session.Fail("in a 65535x65535 window the first question is not where the cursor waits");
  }
  program.huge_hwm.Add(static_cast<double>(StatusValue(session.Waiter(), "VmHWM")));
  AnswerToField(session);
  TypeKeys(session, program.huge_latency, program.huge_key_bytes, nullptr);
}

void MeasureHead(Floors& floors) {
  Session session;
  // The shell may run head as a child or in its own place. Waiter finds the right process either
  // way.
  session.Start({"/bin/sh", "-c", "head -n1"});
  session.ExpectWaiting("start");
  floors.head_hwm.Add(static_cast<double>(StatusValue(session.Waiter(), "VmHWM")));
}

void MeasureCat(Floors& floors) {
  Session session;
  // In raw mode each key reaches cat at once rather than after a line end. With echo off, the
  // bytes that come back are cat's own and not the terminal driver's.
  session.Start({"/bin/sh", "-c", "stty raw -echo && exec cat"});
  session.ExpectWaiting("start");
  TypeKeys(session, floors.cat_latency, floors.cat_bytes, &floors.cat_floor);
}

// Every program waits at its first screen at once; CPU time and wake-ups over kWaitSeconds.
void MeasureIdle(std::vector<Program>& programs, Floors& floors, int runs) {
  struct Waiting {
    std::unique_ptr<Session> session;
    Samples* cpu;
    Samples* wakeups;
    pid_t pid = 0;
    long ticks = 0, wakes = 0;
  };
  std::vector<Waiting> waiting;
  auto start = [&](const std::vector<std::string>& argv, Samples* cpu, Samples* wakeups) {
    Waiting w{std::make_unique<Session>(), cpu, wakeups};
    w.session->Start(argv);
    w.session->ExpectWaiting("start");
    waiting.push_back(std::move(w));
  };
  for (int run = 0; run < runs; ++run) {
    for (Program& program : programs) start(program.argv, &program.cpu, &program.wakeups);
    start({"/bin/sh", "-c", "head -n1"}, &floors.head_cpu, &floors.head_wakeups);
  }
  for (Waiting& w : waiting) {
    w.pid = w.session->Waiter();
    w.ticks = e2e::ReadProcStat(w.pid).cpu_ticks;
    w.wakes = Wakeups(w.pid);
  }
  std::this_thread::sleep_for(std::chrono::seconds(kWaitSeconds));
  const double ms_per_tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  for (Waiting& w : waiting) {
    w.cpu->Add(static_cast<double>(e2e::ReadProcStat(w.pid).cpu_ticks - w.ticks) * ms_per_tick);
    w.wakeups->Add(static_cast<double>(Wakeups(w.pid) - w.wakes));
  }
}

// The instructions vninstal executes from its first one up to the wait for the first question's
// key, as callgrind counts them: callgrind dumps its counts on entering every poll, so once the
// program sleeps in poll the dumps hold all that came before that wait, and the program is
// killed. The count does not depend on the machine's load.
void MeasureInstructions(Program& program, const std::string& valgrind) {
  Session session;
  const std::string out = session.Directory() + "/callgrind.out";
  session.Start({valgrind, "-q", "--tool=callgrind", "--dump-before=poll",
                 "--callgrind-out-file=" + out, program.argv[0]});
  session.ExpectWaiting("start under callgrind", std::chrono::seconds(60));
  if (!EndsWith(session.TextBeforeCursor(), installer_text::kProceed)) {
    session.Fail("under callgrind the first question is not where the cursor waits");
  }
  double total = 0;
  int parts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(session.Directory())) {
    if (entry.path().filename().string().rfind("callgrind.out.", 0) != 0) continue;
    const std::string dump = ReadFile(entry.path().string());
    const std::size_t at = dump.find("\nsummary: ");
    if (at == std::string::npos) continue;
    total += std::strtod(dump.c_str() + at + 10, nullptr);
    ++parts;
  }
  if (parts == 0) session.Fail("callgrind wrote no counts");
  program.instructions.Add(total / 1e6);
}

// ---------------------------------------------------------------------------
// The table

struct Goal {
  // kAbove: the median at most `limit` above the floor's median.
  enum Kind { kNone, kRatio, kAtMost, kAbove, kZero } kind = kNone;
  double limit = 0;
  std::string text;
};

// Points at samples owned by Run's programs and floors, which must outlive the row. A row without
// samples is left out of the table, so a failed or skipped measurement needs no special case.
struct Row {
  std::string figure;
  std::string program;
  const Samples* samples = nullptr;
  std::string unit;
  const Samples* floor = nullptr;  // the ratio is median / this median
  Goal goal;
};

std::string Format(double value, const std::string& unit) {
  char buffer[64];
  if (unit == "ms" || unit == "M") {
    (void)std::snprintf(buffer, sizeof buffer, "%.3f %s", value, unit.c_str());
  } else {
    (void)std::snprintf(buffer, sizeof buffer, "%.0f %s", value, unit.c_str());
  }
  return buffer;
}

// Prints a Markdown table that also lines up as plain text. The lines are built first because a
// column's width depends on its longest cell.
void PrintTable(const std::vector<Row>& rows) {
  std::vector<std::vector<std::string>> cells;
  cells.push_back({"figure", "program", "median", "min", "max", "ratio", "of minima", "goal", ""});
  for (const Row& row : rows) {
    if (row.samples == nullptr || row.samples->Empty()) continue;
    std::vector<std::string> line = {row.figure,
                                     row.program,
                                     Format(row.samples->Median(), row.unit),
                                     Format(row.samples->Min(), row.unit),
                                     Format(row.samples->Max(), row.unit),
                                     "",
                                     "",
                                     row.goal.text,
                                     ""};
    std::optional<double> ratio;
    if (row.floor != nullptr && !row.floor->Empty() && row.floor->Median() > 0) {
      // The verdict uses the unrounded ratio: 1.504 against a goal of 1.5 prints as 1.50 and is
      // still MISSED.
      ratio = row.samples->Median() / row.floor->Median();
      char buffer[32];
      (void)std::snprintf(buffer, sizeof buffer, "%.2f", *ratio);
      line[5] = buffer;
      // On a busy machine the fastest runs of each say more than the medians.
      if (row.floor->Min() > 0) {
        (void)std::snprintf(buffer, sizeof buffer, "%.2f", row.samples->Min() / row.floor->Min());
        line[6] = buffer;
      }
    }
    switch (row.goal.kind) {
      case Goal::kRatio:
        if (ratio) line[8] = *ratio <= row.goal.limit ? "met" : "MISSED";
        break;
      case Goal::kAtMost:
        line[8] = row.samples->Median() <= row.goal.limit ? "met" : "MISSED";
        break;
      case Goal::kAbove:
        // Compares the difference, not the ratio: with a floor of 1500 KiB and a limit of 2048, a
        // median of 3000 is met although the ratio reads 2.00.
        if (row.floor != nullptr && !row.floor->Empty()) {
          line[8] =
              row.samples->Median() - row.floor->Median() <= row.goal.limit ? "met" : "MISSED";
        }
        break;
      case Goal::kZero:
        // Looks at the maximum, since a median of 0 could hide single runs that did use the CPU.
        line[8] = row.samples->Max() == 0 ? "met" : "MISSED";
        break;
      case Goal::kNone:
        break;
    }
    cells.push_back(line);
  }
  std::vector<std::size_t> widths(cells[0].size(), 0);
  for (const auto& line : cells) {
    for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }
  auto print = [&](const std::vector<std::string>& line) {
    std::string out = "|";
    for (std::size_t i = 0; i < line.size(); ++i) {
      // Columns 2 to 6, median to "of minima", hold figures and are right-aligned; the text
      // columns are left-aligned.
      const bool right = i >= 2 && i <= 6;
      const std::string pad(widths[i] - line[i].size(), ' ');
      out += ' ';
      out += right ? pad : line[i];
      out += right ? line[i] : pad;
      out += " |";
    }
    std::puts(out.c_str());
  };
  print(cells[0]);
  std::vector<std::string> rule;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    rule.push_back(std::string(widths[i], '-'));
    // A colon at the end of the dashes makes Markdown align the column to the right, as "-----:"
    // for a width of 6. These five columns have non-empty headings, so there is a last dash to
    // replace.
    if (i >= 2 && i <= 6) rule.back().back() = ':';
  }
  print(rule);
  for (std::size_t i = 1; i < cells.size(); ++i) print(cells[i]);
}

std::string CpuModel() {
  const std::string info = ReadFile("/proc/cpuinfo");
  const std::size_t at = info.find("model name");
  // Some architectures print no such line in /proc/cpuinfo.
  if (at == std::string::npos) return "unknown";
  const std::size_t colon = info.find(':', at);
  const std::size_t end = info.find('\n', at);
  // The value starts two characters past the colon, behind the space. With the colon at 11 and the
  // line end at 14, one character is taken, from position 13.
  return info.substr(colon + 2, end - colon - 2);
}

std::string LoadAverage() {
  std::string load = ReadFile("/proc/loadavg");
  while (!load.empty() && load.back() == '\n') load.pop_back();
  return load;
}

int Usage() {
  (void)std::fputs("usage: pty_bench [--quick | --runs N] [--no-peers] [--show] [VNINSTAL...]\n",
                   stderr);
  return 2;
}

int Run(int argc, char** argv) {
  int runs = kDefaultRuns;
  bool peers = true;
  bool show = false;
  std::vector<std::string> binaries;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      runs = kQuickRuns;
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--no-peers") {
      peers = false;
    } else if (arg == "--show") {
      show = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      binaries.push_back(std::filesystem::absolute(arg).string());
    }
  }
  if (binaries.empty()) binaries.emplace_back(VNINSTAL_PATH);
  const std::string printf_path = FindProgram("printf");
  if (printf_path.empty()) throw Failure("no printf program on PATH");

  std::vector<Program> programs;
  for (std::size_t i = 0; i < binaries.size(); ++i) {
    Program program;
    program.linked = LinkedDynamically(binaries[i]);
    program.label = std::string("vninstal") +
                    (binaries.size() == 1 ? "" : std::string(" ") + char('A' + i)) +
                    (program.linked ? " (linked)" : " (self-contained)");
    program.argv = {binaries[i]};
    program.is_vninstal = true;
    program.has_field = true;
    program.show = show;
    programs.push_back(std::move(program));
  }
  if (peers) {
    for (const std::string name : {"dialog", "whiptail"}) {
      const std::string path = FindProgram(name);
      if (path.empty()) continue;
      Program yes_no;
      yes_no.label = name + " yes/no";
      yes_no.argv = {path, "--yesno", PeerQuestion(), "8", "78"};
      programs.push_back(std::move(yes_no));
      Program input;
      input.label = name + " input";
      input.argv = {path, "--inputbox", PeerField(), "8", "78"};
      input.has_field = true;
      programs.push_back(std::move(input));
    }
  }

  std::printf("pty benchmark: %d runs, %dx%d, TERM=xterm-256color, LANG=C.UTF-8\n", runs, kCols,
              kRows);
  utsname host{};
  uname(&host);
  std::printf("machine: %ld CPUs, %s, Linux %s\n", sysconf(_SC_NPROCESSORS_ONLN),
              CpuModel().c_str(), host.release);
  std::printf("load before: %s\n", LoadAverage().c_str());
  for (const Program& program : programs) {
    if (program.is_vninstal)
      std::printf("%s = %s\n", program.label.c_str(), program.argv[0].c_str());
  }
  (void)std::fflush(stdout);

  for (Program& program : programs) Calibrate(program);

  // One round runs every program and floor once; the order turns from round to round.
  Floors floors;
  std::vector<std::function<void()>> round;
  round.emplace_back([&] { MeasureExitOfTrue(floors); });
  round.emplace_back([&] { MeasureHead(floors); });
  round.emplace_back([&] { MeasureCat(floors); });
  for (Program& program : programs) {
    Program* p = &program;
    if (p->is_vninstal) {
      round.emplace_back([p, &printf_path] { MeasurePrintf(*p, printf_path); });
      round.emplace_back([p] { MeasureWholeRun(*p); });
      round.emplace_back([p] {
        if (p->huge_failed) return;
        try {
          MeasureHugeWindow(*p);
        } catch (const Failure& failure) {
          p->huge_failed = true;
          (void)std::fprintf(stderr, "pty_bench: %s, 65535x65535 window: %s\n", p->label.c_str(),
                             failure.what());
        }
      });
    } else {
      round.emplace_back([p] {
        Session session;
        floors::FloorTerminal floor(kRows, kCols);
        MeasureFirstScreen(*p, session, floor);
      });
    }
    if (p->has_field) round.emplace_back([p] { MeasureField(*p); });
  }
  for (int run = 0; run < runs; ++run) {
    for (std::size_t i = 0; i < round.size(); ++i)
      round[(i + static_cast<std::size_t>(run)) % round.size()]();
  }
  MeasureIdle(programs, floors, runs);
  // Counted, not timed: a few runs show that the count does not move.
  const std::string valgrind = FindProgram("valgrind");
  if (valgrind.empty()) {
    std::printf("no valgrind on PATH: no instruction counts\n");
  } else {
    for (Program& program : programs) {
      if (!program.is_vninstal) continue;
      for (int run = 0; run < std::min(runs, 3); ++run) MeasureInstructions(program, valgrind);
    }
  }

  std::vector<Row> rows;
  const Goal none;
  const Samples* first_printf = nullptr;
  {
    const std::string figure = "first paint of the first question";
    rows.push_back({figure, "/bin/true (to its end)", &floors.true_exit, "ms", nullptr, none});
    for (const Program& p : programs) {
      if (!p.is_vninstal) continue;
      rows.push_back({figure, "printf, bytes of " + p.label, &p.printf_paint, "ms", nullptr, none});
      rows.push_back(
          {figure, p.label, &p.paint, "ms", &p.printf_paint, {Goal::kRatio, 1.5, "<= 1.5"}});
      if (first_printf == nullptr) first_printf = &p.printf_paint;
    }
    for (const Program& p : programs) {
      if (!p.is_vninstal) rows.push_back({figure, p.label, &p.paint, "ms", first_printf, none});
    }
  }
  // The linked form's memory goal is against dialog's lower figure (its yes/no or input box).
  const Program* dialog_lower = nullptr;
  for (const Program& p : programs) {
    if (p.is_vninstal || p.label.rfind("dialog ", 0) != 0 || p.hwm.Empty()) continue;
    if (dialog_lower == nullptr || p.hwm.Median() < dialog_lower->hwm.Median()) dialog_lower = &p;
  }
  {
    const std::string figure = "peak memory (VmHWM) at the first question";
    rows.push_back({figure, "sh -c 'head -n1' (head)", &floors.head_hwm, "KiB", nullptr, none});
    for (const Program& p : programs) {
      const bool self_contained = p.is_vninstal && !p.linked;
      rows.push_back({figure, p.label, &p.hwm, "KiB", &floors.head_hwm,
                      self_contained ? Goal{Goal::kRatio, 1.3, "<= 1.3"} : none});
      if (p.linked && dialog_lower != nullptr) {
        rows.push_back({figure,
                        p.label + " (ratio to " + dialog_lower->label + ")",
                        &p.hwm,
                        "KiB",
                        &dialog_lower->hwm,
                        {Goal::kRatio, 0.8, "<= 0.8"}});
      }
      if (p.is_vninstal) {
        rows.push_back({figure,
                        p.label + ", 65535x65535 window (ratio to 80x25)",
                        &p.huge_hwm,
                        "KiB",
                        &p.hwm,
                        {Goal::kAbove, 2048, "<= 80x25 + 2048 KiB"}});
      }
    }
  }
  {
    const std::string figure = "instructions to the first question's wait (callgrind)";
    for (const Program& p : programs) {
      if (!p.is_vninstal) continue;
      rows.push_back({figure, p.label, &p.instructions, "M", nullptr,
                      p.linked ? Goal{Goal::kAtMost, 0.8, "<= 0.8 M"}
                               : Goal{Goal::kAtMost, 0.45, "<= 0.45 M"}});
    }
  }
  {
    const std::string figure = "bytes until the first question waits";
    for (const Program& p : programs) {
      rows.push_back({figure, "shortest encoding, " + p.label, &p.first_floor, "B", nullptr, none});
      rows.push_back({figure, p.label, &p.first, "B", &p.first_floor,
                      p.is_vninstal ? Goal{Goal::kRatio, 1.10, "<= 1.10"} : none});
    }
  }
  {
    const std::string figure = "bytes of a whole first-time run";
    for (const Program& p : programs) {
      if (!p.is_vninstal) continue;
      rows.push_back(
          {figure, "sum of shortest encodings, " + p.label, &p.whole_floor, "B", nullptr, none});
      rows.push_back(
          {figure, p.label, &p.whole, "B", &p.whole_floor, {Goal::kRatio, 1.15, "<= 1.15"}});
    }
  }
  {
    const std::string figure = "bytes sent per typed character in a field";
    rows.push_back(
        {figure, "shortest encoding of the echo", &floors.cat_floor, "B", nullptr, none});
    rows.push_back({figure, "cat, raw terminal", &floors.cat_bytes, "B", &floors.cat_floor, none});
    for (const Program& p : programs) {
      if (!p.has_field) continue;
      rows.push_back({figure, p.label, &p.key_bytes, "B", &p.key_floor,
                      p.is_vninstal ? Goal{Goal::kAtMost, 2, "<= 2 B"} : none});
      if (p.is_vninstal) {
        rows.push_back({figure, p.label + ", 65535x65535 window", &p.huge_key_bytes, "B", nullptr,
                        Goal{Goal::kAtMost, 2, "<= 2 B"}});
      }
    }
  }
  {
    const std::string figure = "key-to-echo latency in a field";
    rows.push_back({figure, "cat, raw terminal", &floors.cat_latency, "ms", nullptr, none});
    for (const Program& p : programs) {
      if (!p.has_field) continue;
      rows.push_back({figure, p.label, &p.latency, "ms", &floors.cat_latency,
                      p.is_vninstal ? Goal{Goal::kRatio, 1.15, "keep <= 1.15"} : none});
      if (p.is_vninstal) {
        rows.push_back({figure,
                        p.label + ", 65535x65535 window (ratio to 80x25)",
                        &p.huge_latency,
                        "ms",
                        &p.latency,
                        {Goal::kRatio, 1.15, "<= 1.15"}});
      }
    }
  }
  {
    const std::string figure = "CPU while waiting 3 s (utime+stime)";
    rows.push_back({figure, "sh -c 'head -n1' (head)", &floors.head_cpu, "ms", nullptr, none});
    for (const Program& p : programs) {
      rows.push_back({figure, p.label, &p.cpu, "ms", nullptr,
                      p.is_vninstal ? Goal{Goal::kZero, 0, "keep 0"} : none});
    }
  }
  {
    const std::string figure = "wake-ups while waiting 3 s";
    rows.push_back({figure, "sh -c 'head -n1' (head)", &floors.head_wakeups, "", nullptr, none});
    for (const Program& p : programs)
      rows.push_back({figure, p.label, &p.wakeups, "", nullptr, none});
  }
  std::printf("load after: %s\n\n", LoadAverage().c_str());
  PrintTable(rows);
  const bool any_linked =
      std::any_of(programs.begin(), programs.end(), [](const Program& p) { return p.linked; });
  if (any_linked && dialog_lower == nullptr)
    std::printf("\nno dialog on PATH: the linked form's memory goal is not judged\n");
  std::printf(
      "\nper typed character: %zu keys a run; the goals hold the ratio of medians; load is the\n"
      "one-, five- and fifteen-minute average of runnable tasks\n",
      kTypedKeys.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Catching here also unwinds the stack, so the Session destructors kill the programs still
  // running and remove their directories before the exit.
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    (void)std::fprintf(stderr, "pty_bench: %s\n", error.what());
    return 1;
  }
}
