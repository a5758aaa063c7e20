// Test doubles at the platform's edge: a scripted keyboard, a process end
// that returns control to the test, and an in-memory file system that fails
// on cue. Together with the in-memory display they run the console and the
// installer without a terminal.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "key_code.h"
#include "keyboard_source.h"

// Thrown by the test process end instead of ending the test program.
struct ProcessEnded {
  int exit_code = 0;
  int signal_number = 0;
};

// Thrown when the program waits for a key the script does not have, so a
// wrong test fails instead of hanging.
struct KeyboardExhausted {};

// One scripted keyboard event: a keystroke, or a Ctrl-Break (the break
// event at once, then the 0x0000 keystroke).
struct ScriptedKey {
  KeyCode key = 0;
  bool is_break = false;
};
inline ScriptedKey Break() {
  return {0, true};
}

// The PC keystroke of a printable ASCII character or CR (US layout).
KeyCode KeyOf(char character);
// Keystrokes typing `text`.
std::vector<ScriptedKey> Typed(std::string_view text);

// The scripted keyboard: events are handed out in order. A break in the
// script fires its event when the keystroke before it is removed, that is,
// while the program waits for the next key.
void ScriptKeyboard(std::vector<ScriptedKey> script);
void AppendKeys(const std::vector<ScriptedKey>& more);
KeyboardSource ScriptedKeyboard();
// The scripted keyboard as keys that come from a pipe or a file.
KeyboardSource PipedKeyboard();
// Runs once, the first time the program waits for a key while the script is
// empty, before the wait gives up; it may append keys. ScriptKeyboard clears it.
void SetKeyboardIdleHook(void (*hook)());
// Keys the program has not taken yet.
std::size_t ScriptedKeysLeft();
int KeyboardIdleCount();

// An in-memory file system. Handles 0-4 are the standard ones: handle 1
// writes into StandardOutputBytes() and counts as a character device.
struct FakeFile {
  std::string bytes;
  bool read_only = false;
  bool character_device = false;  // its handle counts as a device, not a file
};
void ResetFakeFileSystem();
std::map<std::string, FakeFile>& FakeFiles();
std::string& StandardOutputBytes();
// What handle 0 reads, taken from the front as it is read.
std::string& StandardInputBytes();
// The next create fails with -errno; write_limit caps the bytes each write takes;
// write_error makes writes fail with -errno.
// open_error and read_error do the same for opens for reading and for reads of
// handles above 4, and the others for the operation they name (the lock's try
// without waiting; the check that the name still names the file, -EACCES when
// name_moved). A written file's replacement is the file "<name>.new" until it
// takes the name.
struct FakeFailures {
  int create_error = 0;
  std::optional<long> write_limit;
  int write_error = 0;
  int open_error = 0;
  int read_error = 0;
  int lock_error = 0;
  int sync_error = 0;
  int empty_error = 0;
  int replacement_error = 0;
  int rename_error = 0;
  int directory_sync_error = 0;
  int discard_error = 0;
  bool name_moved = false;
};
// The tries of a lock made so far.
int FakeLockTries();
FakeFailures& FakeFileSystemFailures();
// What the standard handles are: handle 1 a terminal, handle 2 another file.
struct FakeStandardHandles {
  bool output_is_terminal = true;
  bool error_is_output = false;
};
FakeStandardHandles& FakeStandardHandleKinds();
int FakeWriteCalls();
// Every write asked for, in order: the handle and the bytes it was given.
struct FakeWriteRecord {
  int handle = 0;
  std::string bytes;
};
const std::vector<FakeWriteRecord>& FakeWriteLog();
// The sizes asked of every read, in order.
const std::vector<std::size_t>& FakeReadSizes();
// Handles passed to close, in order.
const std::vector<int>& FakeClosedHandles();
// Creates and opens for reading, failed ones included.
int FakeFileOpenCalls();
void SetFakeFileSystem();

// Ends by throwing ProcessEnded.
void SetThrowingProcessEnd();

// Starts the run-time and the console on the in-memory display and the
// scripted keyboard, as the program's start-up does.
void StartTestConsole(std::uint16_t columns = 80, std::uint16_t rows = 25,
                      std::uint8_t attribute = 0x07);

// As StartTestConsole, but on `video`, a device over a display that the caller
// has started and may have written to: nothing of the display is reset.
struct VideoDevice;
void StartTestConsoleOn(const VideoDevice& video);
// The same with a keyboard source of the test's own, e.g. the scripted one
// with some routines replaced.
void StartTestConsoleOn(const VideoDevice& video, const KeyboardSource& keyboard);
// A teletype hook for DisplayDevice: keeps every character given to PutChar
// in PutCharTranscript(), which StartTestConsoleOn empties.
void RecordPutChar(std::uint8_t character);
std::string& PutCharTranscript();
