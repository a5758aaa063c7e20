// The whole program under random use: each input is a script of keystrokes,
// pastes and window changes played into the real vninstal on a pty. Whatever
// is typed, the run must end by itself once Ctrl-C and a decision key come,
// with an exit status the program can give, the terminal as it was, a batch
// file that is empty or one whole line, no character drawn past the window's
// edge, and bounded memory. A broken rule aborts with what was seen, so that
// libFuzzer keeps the input.
//
// Input: a first byte of 0xC0 or more is followed by the start size (rows,
// columns); then steps, each a kind byte and its arguments: bytes typed as
// they are, a key or sequence from kTokens, a paste (a unit repeated up to
// 1 MB), a window change, a burst of them, a pause. The program runs apart,
// so libFuzzer's coverage sees only this driver; the program's own faults
// show through the rules and its sanitizers.
//
// VN_FUZZ_PROGRAM runs another build; VN_FUZZ_VERBOSE=1 prints each run's
// end; VN_FUZZ_NO_EDGE_RULE=1 leaves out the edge rule, to fuzz the others
// while a known fault of it is open.
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>

#include "pty_screen.h"

namespace {

using e2e::PtyScreen;
using Clock = std::chrono::steady_clock;

// Keys and sequences a user or a terminal sends: answers, Enter, Esc, the
// editing keys, function and cursor keys with modifiers, odd and private
// CSI forms, and bytes that are not UTF-8.
constexpr std::string_view kTokens[] = {
    "y",
    "n",
    "Y",
    "N",
    "a",
    "b",
    "A",
    "B",
    "C",
    "z",
    "VN",
    "DIR",
    "\r",
    "\n",
    "\x1b",
    "\x7f",
    "\x08",
    "\t",
    "\x1b[D",
    "\x1b[C",
    "\x1b[A",
    "\x1b[B",
    "\x1b[H",
    "\x1b[F",
    "\x1b[3~",
    "\x1b[2~",
    "\x1b[5~",
    "\x1b[1;5D",
    "\x1bOP",
    "\x1b[15~",
    "\x1b[24;2~",
    "\x1b[?H",
    "\x1b[=H",
    "\x1b[>1;2A",
    "\x1b[<0;1;1M",
    "\x1b[200~",
    "\x1b[201~",
    "\x1bOA",
    "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17A",
    "\x1b]0;t\x07",
    "\x1bP1$r\x1b\\",
    "\xc3\xa9",
    "\xe2\x94\x80",
    "\xff",
    "\xc3",
    "\xed\xa0\x80",
    "\x13",
    "\x11",
};

enum StepKind : std::uint8_t { kBytes, kToken, kPaste, kResize, kResizeBurst, kPause, kKinds };

constexpr std::size_t kMaxPaste = 1 << 20;
constexpr int kSettleQuietMs = 25;
constexpr int kSettleLimitMs = 4000;
// A paste is typed as fast as the program reads it, and read to its end
// before the next step; the sanitized program reads 1 MB in a few seconds.
constexpr int kPasteLimitMs = 30000;
constexpr int kEndTimeoutMs = 10000;
// Peak resident memory allowed; the sanitizers' own share is most of it.
constexpr long kMaxMemoryKb = 64L * 1024;

[[noreturn]] void Broken(const std::string& rule, const PtyScreen& screen) {
  (void)std::fprintf(
      stderr, "\n== rule broken: %s\n%s\nlast output: %s\n", rule.c_str(), screen.Dump().c_str(),
      e2e::Escape(screen.RawLog().substr(screen.RawLog().size() -
                                         std::min<size_t>(screen.RawLog().size(), 2000)))
          .c_str());
  std::abort();
}

long MaxMemoryKb() {
  const char* text = std::getenv("VN_FUZZ_MAX_MEMORY_KB");
  return text != nullptr ? std::atol(text) : kMaxMemoryKb;
}

// Takes the terminal's view of each glyph the program draws. The probe has
// the window's rows, so scrolling acts as on the real terminal, and far more
// columns, so that a character past the right edge lands where it can be
// seen instead of wrapping. Cursor addressing is checked as it is parsed.
class EdgeProbe {
 public:
  EdgeProbe(int rows, int cols) : vterm_(vterm_new(rows, kProbeCols)) {
    vterm_set_utf8(vterm_, 1);
    VTermState* state = vterm_obtain_state(vterm_);
    callbacks_.putglyph = &EdgeProbe::OnGlyph;
    // Scrolling calls these without a check; the probe keeps no cells.
    callbacks_.moverect = [](VTermRect, VTermRect, void*) { return 1; };
    callbacks_.erase = [](VTermRect, int, void*) { return 1; };
    vterm_state_set_callbacks(state, &callbacks_, this);
    vterm_state_reset(state, 1);
    Settled(rows, cols);
  }
  ~EdgeProbe() { vterm_free(vterm_); }
  EdgeProbe(const EdgeProbe&) = delete;
  EdgeProbe& operator=(const EdgeProbe&) = delete;

  void Feed(std::string_view bytes) {
    for (char c : bytes) {
      // Once the program has handed the terminal back, what comes is the terminal's own
      // echo of keys typed after the end, not the program's drawing.
      if (released_) break;
      ScanAddressing(std::string_view(&c, 1));
      recent_.push_back(c);
      vterm_input_write(vterm_, &c, 1);
      released_ = recent_.ends_with(kReleaseSequence);
    }
    if (recent_.size() > 2 * kContext) recent_.erase(0, recent_.size() - kContext);
  }
  // A change is on its way: until the program has settled, output may be
  // meant for any size since the last settled one.
  void Resized(int rows, int cols) {
    vterm_set_size(vterm_, rows, kProbeCols);
    rows_limit_ = std::max(rows_limit_, rows);
    cols_limit_ = std::max(cols_limit_, cols);
  }
  void Settled(int rows, int cols) {
    rows_limit_ = rows;
    cols_limit_ = cols;
  }
  // The program has taken the terminal (echo off) at least once.
  bool TookTerminal() const { return took_terminal_; }
  void NoteTerminalTaken() { took_terminal_ = true; }
  void Release() { released_ = true; }
  const std::string& Fault() const { return ignored_ ? ignored_fault_ : fault_; }
  void Ignore() { ignored_ = true; }

 private:
  static constexpr int kProbeCols = 1000;
  // What the program sends last on xterm-256color: attributes off, cursor shown, autowrap on.
  static constexpr std::string_view kReleaseSequence = "\x1b(B\x1b[m\x1b[?12l\x1b[?25h\x1b[?7h";
  static constexpr std::size_t kContext = 120;

  void Note(std::string fault) {
    if (!fault_.empty()) return;
    std::size_t from = recent_.size() - std::min(recent_.size(), kContext);
    fault_ =
        std::move(fault) + ", after output ending \"" + e2e::Escape(recent_.substr(from)) + "\"";
  }

  static int OnGlyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    auto* probe = static_cast<EdgeProbe*>(user);
    if (pos.col + info->width > probe->cols_limit_) {
      probe->Note("a character drawn at column " + std::to_string(pos.col + 1) + " of " +
                  std::to_string(probe->cols_limit_));
    }
    return 1;
  }

  // CUP (H, f), VPA (d) and CHA (G) with their 1-based parameters; the
  // parser state carries over between pieces of output.
  void ScanAddressing(std::string_view bytes) {
    for (char c : bytes) {
      switch (state_) {
        case kText:
          if (c == '\x1b') state_ = kEscape;
          break;
        case kEscape:
          state_ = c == '[' ? kCsi : kText;
          params_.clear();
          break;
        case kCsi:
          if ((c >= '0' && c <= '9') || c == ';' || c == '?' || c == '>' || c == '=') {
            if (params_.size() < 64) params_.push_back(c);
          } else if (c >= 0x40 && c <= 0x7e) {
            Addressed(c);
            state_ = kText;
          } else if (c < 0x20 || c > 0x7e) {
            state_ = kText;
          }
          break;
      }
    }
  }

  void Addressed(char final) {
    if (!params_.empty() && (params_[0] < '0' || params_[0] > ';')) return;  // private
    int first = 0;
    int second = 0;
    (void)std::sscanf(params_.c_str(), "%d;%d", &first, &second);
    first = std::max(first, 1);
    second = std::max(second, 1);
    int row = 0;
    int col = 0;
    if (final == 'H' || final == 'f') {
      row = first;
      col = second;
    } else if (final == 'd') {
      row = first;
    } else if (final == 'G' || final == '`') {
      col = first;
    } else {
      return;
    }
    if (row > rows_limit_ || col > cols_limit_) {
      Note("cursor sent to row " + std::to_string(row) + " col " + std::to_string(col) + " of a " +
           std::to_string(cols_limit_) + "x" + std::to_string(rows_limit_) + " window");
    }
  }

  enum ParseState { kText, kEscape, kCsi };
  VTerm* vterm_;
  VTermStateCallbacks callbacks_{};
  int rows_limit_ = 0;
  int cols_limit_ = 0;
  ParseState state_ = kText;
  std::string params_;
  std::string recent_;
  std::string fault_;
  bool ignored_ = false;
  bool released_ = false;
  bool took_terminal_ = false;
  const std::string ignored_fault_;
};

long peak_memory_kb = 0;

void NotePeakMemory(const PtyScreen& screen) {
  peak_memory_kb = std::max(peak_memory_kb, screen.PeakMemoryKb());
}

// Reads output until the program has taken every typed byte and has been
// quiet for a while, so that what it writes next is meant for the window as
// it is now.
void Settle(PtyScreen& screen, const Clock::time_point& last_output,
            int limit_ms = kSettleLimitMs) {
  auto limit = Clock::now() + std::chrono::milliseconds(limit_ms);
  while (screen.Running() && Clock::now() < limit) {
    screen.Pump(5);
    NotePeakMemory(screen);
    auto quiet = Clock::now() - last_output;
    if (screen.UnreadInput() == 0 && quiet > std::chrono::milliseconds(kSettleQuietMs)) return;
  }
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool More() const { return at < size; }
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::string_view Bytes(std::size_t count) {
    count = std::min(count, size - at);
    std::string_view out(reinterpret_cast<const char*>(data + at), count);
    at += count;
    return out;
  }
};

int RowsOf(std::uint8_t byte) {
  return byte % 60 + 1;
}
int ColsOf(std::uint8_t byte) {
  return byte % 200 + 1;
}

// Ends that the program may give: a dialog finished (0) or cancelled (1),
// a break or end of input (255), or a run-time error number.
bool AllowedExit(int code) {
  switch (code) {
    case 0:
    case 1:
    case 255:
    case 2:
    case 3:
    case 4:
    case 5:
      return true;
    default:
      return (code >= 100 && code <= 106) || (code >= 150 && code <= 162);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  peak_memory_kb = 0;
  int rows = 25;
  int cols = 80;
  if (std::uint8_t first = in.Byte(); first >= 0xC0) {
    rows = RowsOf(in.Byte());
    cols = ColsOf(in.Byte());
  }

  e2e::TempDir dir;
  if (!dir.Ok()) return 0;
  PtyScreen screen;
  EdgeProbe probe(rows, cols);
  if (std::getenv("VN_FUZZ_NO_EDGE_RULE") != nullptr) probe.Ignore();
  Clock::time_point last_output = Clock::now();
  screen.SetOutputObserver([&](std::string_view bytes) {
    // Echo on again: the program has handed the terminal back, and what comes now may be the
    // terminal's echo of keys typed after that.
    if ((screen.CurrentAttributes().c_lflag & ECHO) != 0 && probe.TookTerminal()) probe.Release();
    probe.Feed(bytes);
    last_output = Clock::now();
  });
  e2e::PtyOptions options;
  if (const char* program = std::getenv("VN_FUZZ_PROGRAM")) options.program = program;
  options.rows = rows;
  options.cols = cols;
  options.directory = dir.Path();
  // A sanitizer report is a crash, not exit code 1.
  // A small quarantine, so that memory held is the program's own.
  options.env.push_back("ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:quarantine_size_mb=4");
  options.env.push_back("UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1");
  std::string error;
  if (!screen.Start(options, &error)) {
    (void)std::fprintf(stderr, "cannot start %s: %s\n", options.program.c_str(), error.c_str());
    std::abort();
  }
  // Keys typed before the program has taken the terminal would meet the
  // terminal's line editing, not the program's.
  for (int i = 0; i < 400 && screen.Running() && (screen.CurrentAttributes().c_lflag & ICANON);
       ++i) {
    screen.Pump(10);
  }
  if ((screen.CurrentAttributes().c_lflag & ECHO) == 0) probe.NoteTerminalTaken();
  Settle(screen, last_output);

  const auto resize = [&](int new_rows, int new_cols) {
    probe.Resized(new_rows, new_cols);
    screen.Resize(new_rows, new_cols);
  };
  while (in.More() && screen.Running()) {
    switch (in.Byte() % kKinds) {
      case kBytes:
        screen.Send(in.Bytes(in.Byte() % 32 + 1));
        break;
      case kToken:
        screen.Send(kTokens[in.Byte() % std::size(kTokens)]);
        break;
      case kPaste: {
        // Any length up to 1 MB, short ones as often as long ones.
        std::size_t base = std::size_t{1} << (in.Byte() % 21);
        std::size_t length = std::min(kMaxPaste, base + (base * in.Byte() >> 8));
        std::string_view unit = in.Bytes(in.Byte() % 16 + 1);
        if (unit.empty()) unit = "x";
        std::string paste;
        paste.reserve(length);
        while (paste.size() < length) paste.append(unit.substr(0, length - paste.size()));
        auto start = Clock::now();
        screen.Send(paste, kPasteLimitMs);
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        Settle(screen, last_output, std::max(kSettleLimitMs, kPasteLimitMs - int(spent.count())));
        break;
      }
      case kResize:
        Settle(screen, last_output);
        probe.Settled(screen.Rows(), screen.Cols());
        resize(RowsOf(in.Byte()), ColsOf(in.Byte()));
        Settle(screen, last_output);
        probe.Settled(screen.Rows(), screen.Cols());
        break;
      case kResizeBurst: {
        int count = in.Byte() % 16 + 2;
        for (int i = 0; i < count; ++i) resize(RowsOf(in.Byte()), ColsOf(in.Byte()));
        Settle(screen, last_output);
        probe.Settled(screen.Rows(), screen.Cols());
        break;
      }
      case kPause:
        Settle(screen, last_output);
        break;
    }
    NotePeakMemory(screen);
    if (!probe.Fault().empty()) Broken(probe.Fault() + " (while typing)", screen);
  }

  // The end: a break, then a decision key for a question that waits for one.
  Settle(screen, last_output, kPasteLimitMs);
  screen.Send("\x03");
  Settle(screen, last_output);
  screen.Send("y");
  e2e::ExitStatus status = screen.WaitExit(kEndTimeoutMs);
  if (!probe.Fault().empty()) Broken(probe.Fault() + " (at the end)", screen);
  if (status.timed_out) Broken("the program did not end after Ctrl-C and y", screen);
  if (!status.exited) Broken("the program ended by " + status.Describe(), screen);
  if (!AllowedExit(status.code)) Broken("exit code " + std::to_string(status.code), screen);
  std::string attributes =
      e2e::CompareAttributes(screen.AttributesBefore(), screen.AttributesAfter());
  if (!attributes.empty()) Broken("terminal not restored:\n" + attributes, screen);
  std::string batch = e2e::ReadFile(dir.File(e2e::kBatchName));
  static const std::regex kLine("install [ABab]: [C-Zc-z]: [^\r]{1,8} [YN]\r\n");
  if (!batch.empty() && !std::regex_match(batch, kLine)) {
    Broken("VNINSTAL.BAT is \"" + e2e::Escape(batch) + "\"", screen);
  }
  if (status.code == 0 && batch.empty()) Broken("exit 0 without the batch line", screen);
  if (peak_memory_kb > MaxMemoryKb()) {
    Broken("peak memory " + std::to_string(peak_memory_kb) + " kB", screen);
  }
  if (std::getenv("VN_FUZZ_VERBOSE") != nullptr) {
    (void)std::fprintf(stderr, "%s, %ld kB, %dx%d, VNINSTAL.BAT \"%s\"\n",
                       status.Describe().c_str(), peak_memory_kb, screen.Cols(), screen.Rows(),
                       e2e::Escape(batch).c_str());
  }
  return 0;
}
