/*
 * Keeps a scripted keyboard and an in-memory file system in variables of this file, and hands the
 * program tables of functions that work on them. A test changes the script, the stored files and
 * the failures to come, runs the program, then reads back the bytes, logs and counts gathered on
 * the way. The state outlives a single test, so the StartTestConsole functions first reset the
 * file system, then install it and the throwing process end, and only then start the run-time and
 * the console. That reset leaves the keyboard alone: ScriptKeyboard replaces the script.
 */
#include "test_platform.h"

#include <cerrno>
#include <cstring>
#include <deque>

#include "console.h"
#include "display.h"
#include "file_system.h"
#include "termination.h"

namespace {

std::deque<ScriptedKey> script;
BreakEventHandler break_handler = nullptr;
int idle_count = 0;
void (*idle_hook)() = nullptr;

// A break at the front of the script fires at once: its event reaches the
// handler and its keystroke takes its place in the queue.
void FireBreaks() {
  // Clearing is_break at the front ends the loop after one break. Of two breaks in a row, the
  // second fires only once the 0x0000 keystroke of the first has been removed.
  while (!script.empty() && script.front().is_break) {
    if (break_handler != nullptr) break_handler();
    script.front() = {0x0000, false};
  }
}

bool Peek(KeyCode* key) {
  // Breaks fire before the script is read, so a break at the front shows up here as its 0x0000
  // key. The key stays in the script until Remove takes it.
  FireBreaks();
  if (script.empty()) return false;
  *key = script.front().key;
  return true;
}

void Remove() {
  if (!script.empty()) script.pop_front();
}

bool Idle() {
  // Counted before anything can throw, so the wait that ends in KeyboardExhausted is in the count
  // too.
  ++idle_count;
  FireBreaks();
  if (script.empty() && idle_hook != nullptr) {
    void (*hook)() = idle_hook;
    // Cleared before the call, so the hook runs once yet may install another for a later wait.
    idle_hook = nullptr;
    hook();
    // The hook may have appended a break as the first event, which has to fire within this same
    // wait.
    FireBreaks();
  }
  if (script.empty()) throw KeyboardExhausted{};
  return true;
}

// What waits is the script up to its next break, which has not come yet.
void DiscardWaiting() {
  // A break already at the front has come, so it fires and its 0x0000 is dropped with the rest.
  // From break, a, break, b, what stays is the second break and b.
  FireBreaks();
  while (!script.empty() && !script.front().is_break) script.pop_front();
}

std::uint8_t Shift() {
  return 0;
}

BreakEventHandler ExchangeBreak(BreakEventHandler handler) {
  const BreakEventHandler previous = break_handler;
  break_handler = handler;
  return previous;
}

std::map<std::string, FakeFile> files;
// Handles name a file instead of holding it, so two handles on one name share the same bytes, and
// renaming means changing the name kept here.
std::map<int, std::string> open_handles;
std::string standard_output;
std::string standard_input;
FakeFailures failures;
// Starts above the standard handles 0 to 4 and only grows until a reset, so a number in
// closed_handles stands for one opening.
int next_handle = 5;
int write_calls = 0;
int file_open_calls = 0;
std::vector<FakeWriteRecord> write_log;
std::vector<std::size_t> read_sizes;
std::vector<int> closed_handles;
FakeStandardHandles standard_handles;
int lock_tries = 0;
constexpr int kMostLockTries = 100;
// What a replaced file's handle names: no file of the fake's any more.
const std::string kReplacedFile = "(replaced)";

int FakeCreate(const char* name) {
  ++file_open_calls;
  // The error stays set until the test clears it, and it comes before the look at the file, so a
  // failed create leaves the stored bytes untouched.
  if (failures.create_error != 0) return -failures.create_error;
  auto found = files.find(name);
  if (found != files.end() && found->second.read_only) return -EACCES;
  files[name].bytes.clear();
  open_handles[next_handle] = name;
  return next_handle++;
}

int FakeOpenForReading(const char* name) {
  ++file_open_calls;
  if (failures.open_error != 0) return -failures.open_error;
  // Looked up with find, because indexing the map would create the missing file.
  if (files.find(name) == files.end()) return -ENOENT;
  open_handles[next_handle] = name;
  return next_handle++;
}

long FakeRead(int handle, void* buffer, std::size_t size) {
  read_sizes.push_back(size);
  if (handle == 0) {
    const std::size_t count = std::min(size, standard_input.size());
    std::memcpy(buffer, standard_input.data(), count);
    standard_input.erase(0, count);
    return static_cast<long>(count);
  }
  if (failures.read_error != 0 && handle > 4) return -failures.read_error;
  auto found = open_handles.find(handle);
  if (found == open_handles.end()) return -EBADF;
  std::string& bytes = files[found->second].bytes;
  const std::size_t count = std::min(size, bytes.size());
  std::memcpy(buffer, bytes.data(), count);
  // With no offsets kept, a read takes its bytes out of the file itself. Reading "abcde" with size
  // 3 gives "abc" and leaves "de" stored; once nothing is left, reads return 0.
  bytes.erase(0, count);
  return static_cast<long>(count);
}

long FakeWrite(int handle, const void* bytes, std::size_t size) {
  ++write_calls;
  // Logged whole before any failure or limit applies. With a write_limit of 4, a write of 10 bytes
  // stores 4 and returns 4, while its record holds all 10.
  write_log.push_back({handle, std::string(static_cast<const char*>(bytes), size)});
  if (failures.write_error != 0 && handle > 4) return -failures.write_error;
  std::size_t count = size;
  if (failures.write_limit && handle > 4)
    count = std::min<std::size_t>(size, *failures.write_limit);
  const char* data = static_cast<const char*>(bytes);
  if (handle == 1) {
    standard_output.append(data, count);
    return static_cast<long>(count);
  }
  auto found = open_handles.find(handle);
  if (found == open_handles.end()) return -EBADF;
  files[found->second].bytes.append(data, count);
  return static_cast<long>(count);
}

int FakeClose(int handle) {
  // Recorded even when the handle is not open, so a test can see a second close, which returns
  // -EBADF.
  closed_handles.push_back(handle);
  return open_handles.erase(handle) == 1 ? 0 : -EBADF;
}
bool FakeIsCharacterDevice(int handle) {
  if (handle <= 4) return true;
  auto found = open_handles.find(handle);
  return found != open_handles.end() && files[found->second].character_device;
}

void ThrowingEnd(int exit_code, int signal_number) {
  throw ProcessEnded{exit_code, signal_number};
}

// US-layout scan codes of the printable ASCII characters, from 0x20.
constexpr std::uint8_t kScanCodes[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,
};

}  // namespace

KeyCode KeyOf(char character) {
  if (character == '\r') return 0x1C0D;
  const auto byte = static_cast<unsigned char>(character);
  // The table starts at the space, so 'a' (0x61) reads entry 0x41, which is 0x1E, and gives
  // 0x1E61. Characters outside the table get scan code 0, apart from CR above.
  if (byte >= 0x20 && byte < 0x7F) return MakeKeyCode(kScanCodes[byte - 0x20], byte);
  return MakeKeyCode(0, byte);
}

std::vector<ScriptedKey> Typed(std::string_view text) {
  std::vector<ScriptedKey> keys;
  for (const char character : text) keys.push_back({KeyOf(character), false});
  return keys;
}

void ScriptKeyboard(std::vector<ScriptedKey> keys) {
  script.assign(keys.begin(), keys.end());
  // The count and the hook start afresh with each script, so SetKeyboardIdleHook has to be called
  // after this.
  idle_count = 0;
  idle_hook = nullptr;
}

void SetKeyboardIdleHook(void (*hook)()) {
  idle_hook = hook;
}

void AppendKeys(const std::vector<ScriptedKey>& more) {
  script.insert(script.end(), more.begin(), more.end());
}

KeyboardSource ScriptedKeyboard() {
  KeyboardSource source;
  source.peek = Peek;
  source.remove = Remove;
  source.idle = Idle;
  source.shift_state = Shift;
  source.exchange_break_event = ExchangeBreak;
  source.discard_waiting = DiscardWaiting;
  return source;
}

std::size_t ScriptedKeysLeft() {
  // Breaks that have not fired count as one event each, and so does the 0x0000 a fired break
  // leaves until it is removed.
  return script.size();
}
int KeyboardIdleCount() {
  return idle_count;
}

void ResetFakeFileSystem() {
  files.clear();
  open_handles.clear();
  standard_output.clear();
  standard_input.clear();
  failures = {};
  next_handle = 5;
  write_calls = 0;
  file_open_calls = 0;
  write_log.clear();
  read_sizes.clear();
  closed_handles.clear();
  standard_handles = {};
  lock_tries = 0;
}
std::map<std::string, FakeFile>& FakeFiles() {
  return files;
}
std::string& StandardOutputBytes() {
  return standard_output;
}
std::string& StandardInputBytes() {
  return standard_input;
}
FakeFailures& FakeFileSystemFailures() {
  return failures;
}
int FakeWriteCalls() {
  return write_calls;
}
const std::vector<FakeWriteRecord>& FakeWriteLog() {
  return write_log;
}
const std::vector<std::size_t>& FakeReadSizes() {
  return read_sizes;
}
const std::vector<int>& FakeClosedHandles() {
  return closed_handles;
}
int FakeFileOpenCalls() {
  return file_open_calls;
}

FakeStandardHandles& FakeStandardHandleKinds() {
  return standard_handles;
}

// The fake's files have no offsets and no other writers: nothing to cut,
// and a lock is never held by another.
int FakeNothingToDo(int /*handle*/) {
  return 0;
}
int FakeTryLock(int /*handle*/) {
  // Counts from the last reset, across all locks. With lock_error set, the first 100 tries fail
  // and the 101st succeeds, which lets an endless wait return.
  ++lock_tries;
  // A wait that went on trying would never end: the test sees the count.
  if (lock_tries > kMostLockTries) return 0;
  return -failures.lock_error;
}
int FakeLock(int handle, const char* name) {
  return WaitForLock(FakeTryLock, handle, name);
}
int FakeSync(int handle) {
  return handle > 4 && failures.sync_error != 0 ? -failures.sync_error : 0;
}

int FakeEmpty(int handle) {
  auto found = open_handles.find(handle);
  if (found == open_handles.end()) return -EBADF;
  if (failures.empty_error != 0) return -failures.empty_error;
  // A handle whose file was replaced has nothing to clear, and indexing the map with its marker
  // would add a file of that name.
  if (found->second != kReplacedFile) files[found->second].bytes.clear();
  return 0;
}

int FakeCheckName(int handle, const char* /*name*/) {
  if (open_handles.find(handle) == open_handles.end()) return -EBADF;
  return failures.name_moved ? -EACCES : 0;
}

int FakeBeginReplacement(int /*handle*/, const char* name) {
  if (failures.replacement_error != 0) return -failures.replacement_error;
  const std::string replacement = std::string(name) + ".new";
  // Starts empty, even if an earlier replacement of the same name was left behind. The file being
  // replaced keeps its bytes until FakePutInPlace.
  files[replacement] = {};
  open_handles[next_handle] = replacement;
  return next_handle++;
}

int FakePutInPlace(int replacement, int handle, const char* name) {
  // Fails before anything changes, so both files and both handles stay as they were.
  if (failures.rename_error != 0) return -failures.rename_error;
  auto found = open_handles.find(replacement);
  if (found == open_handles.end()) return -EBADF;
  files[name] = files[found->second];
  files.erase(found->second);
  // The replacement's handle now names the final file, and the old handle gets the marker, so
  // later writes through the old one cannot reach the new contents. The ".new" entry had to be
  // erased first, while this handle still held its name.
  found->second = name;
  open_handles[handle] = kReplacedFile;
  return 0;
}

int FakeSyncDirectory(const char* /*name*/) {
  return -failures.directory_sync_error;
}

int FakeDiscard(int replacement) {
  auto found = open_handles.find(replacement);
  if (found == open_handles.end()) return -EBADF;
  // Erased before the close, which drops the name needed here. With discard_error set the file
  // stays, but the handle is closed all the same.
  if (failures.discard_error == 0) files.erase(found->second);
  (void)FakeClose(replacement);
  return -failures.discard_error;
}

int FakeDuplicate(int handle) {
  auto found = open_handles.find(handle);
  if (found == open_handles.end()) return -EBADF;
  open_handles[next_handle] = found->second;
  return next_handle++;
}

bool FakeIsTerminal(int handle) {
  return handle == 1 && standard_handles.output_is_terminal;
}

bool FakeSameFile(int handle, int other_handle) {
  // Asked both ways round by the caller below, so 1 with 2 and 2 with 1 match; any other pair,
  // even 1 with 1, does not.
  const auto standard = [](int one, int other) { return one == 1 && other == 2; };
  return standard_handles.error_is_output &&
         (standard(handle, other_handle) || standard(other_handle, handle));
}

void SetFakeFileSystem() {
  ExchangeFileSystem({.create = FakeCreate,
                      .open_for_reading = FakeOpenForReading,
                      .read = FakeRead,
                      .write = FakeWrite,
                      .close = FakeClose,
                      .is_character_device = FakeIsCharacterDevice,
                      .lock = FakeLock,
                      .cut = FakeNothingToDo,
                      .sync = FakeSync,
                      .empty = FakeEmpty,
                      .duplicate = FakeDuplicate,
                      .check_name = FakeCheckName,
                      .begin_replacement = FakeBeginReplacement,
                      .put_in_place = FakePutInPlace,
                      .sync_directory = FakeSyncDirectory,
                      .discard = FakeDiscard,
                      .is_terminal = FakeIsTerminal,
                      .same_file = FakeSameFile});
}

int FakeLockTries() {
  return lock_tries;
}

void SetThrowingProcessEnd() {
  ExchangeProcessEnd({ThrowingEnd});
}

void StartTestConsole(std::uint16_t columns, std::uint16_t rows, std::uint8_t attribute) {
  ResetFakeFileSystem();
  SetFakeFileSystem();
  SetThrowingProcessEnd();
  StartDisplay(columns, rows, attribute);
  StartRuntime();
  StartConsole(DisplayDevice(), ScriptedKeyboard());
}

namespace {
std::string put_char_transcript;
bool NotATerminal() {
  return false;
}
}  // namespace

KeyboardSource PipedKeyboard() {
  KeyboardSource source = ScriptedKeyboard();
  source.typed_at_terminal = NotATerminal;
  return source;
}

void StartTestConsoleOn(const VideoDevice& video) {
  StartTestConsoleOn(video, ScriptedKeyboard());
}

void StartTestConsoleOn(const VideoDevice& video, const KeyboardSource& keyboard) {
  ResetFakeFileSystem();
  SetFakeFileSystem();
  SetThrowingProcessEnd();
  // No display is started here, since the caller's own is in use. The transcript is emptied
  // because the caller's device may record into it through RecordPutChar.
  put_char_transcript.clear();
  StartRuntime();
  StartConsole(video, keyboard);
}

void RecordPutChar(std::uint8_t character) {
  put_char_transcript += static_cast<char>(character);
}
std::string& PutCharTranscript() {
  return put_char_transcript;
}
