// The file-system seam under the handle driver, and how host errors become
// the run-time's error numbers. Tests put in a file system that fails on cue.
#pragma once
#include <cstddef>
#include <cstdint>

// Every operation returns a count or handle on success and -errno on failure.
struct FileSystem {
  // A regular file with one link, never through a link and never blocking,
  // truncated when it exists; anything else (a second name of another file
  // too, an append-only file) is refused (EACCES) and left as it is. The
  // truncation takes the file's lock for a moment, waiting for it as `lock`
  // does.
  int (*create)(const char* name);
  int (*open_for_reading)(const char* name);
  long (*read)(int handle, void* buffer, std::size_t size);
  long (*write)(int handle, const void* bytes, std::size_t size);
  int (*close)(int handle);
  bool (*is_character_device)(int handle);
  // The file's exclusive lock, so that the write and the cut of two runs
  // into one file do not interleave; the close releases it. While another
  // process holds it, the lock wait's `begins` learns the file's `name`
  // and the wait goes on breakably (ExchangeLockWait).
  int (*lock)(int handle, const char* name);
  // Cuts the file at the handle's offset: nothing of an older or a
  // concurrent, longer content stays behind what was written.
  int (*cut)(int handle);
  // Puts the file's data on the medium.
  int (*sync)(int handle);
  // Cuts the file to 0 bytes and puts that on the medium.
  int (*empty)(int handle);
  // A second handle (above 4) to the same open file.
  int (*duplicate)(int handle);
  // 0 when `name` still names the file of `handle` (a created one), with one
  // link and regular; else -EACCES. A file that another run has replaced by
  // its own (`put_in_place`) is followed: `handle` then holds the file that
  // took the name, locked.
  int (*check_name)(int handle, const char* name);
  // A new, empty file beside `name` (same directory, a name of its own, never
  // through a link), with the mode of the file of `handle`: what is written
  // goes there first, and takes the name only when whole and on the medium.
  int (*begin_replacement)(int handle, const char* name);
  // Renames the replacement's file over `name`; the file of `handle`, which
  // had the name, is marked as replaced.
  int (*put_in_place)(int replacement, int handle, const char* name);
  // Puts the directory entries of the directory of `name` on the medium.
  int (*sync_directory)(const char* name);
  // Removes the replacement's file, if it has not taken the name, and closes
  // its handle.
  int (*discard)(int replacement);
  // Whether the handle is a terminal, and whether two handles write to one
  // and the same file (as after `>log 2>&1`).
  bool (*is_terminal)(int handle);
  bool (*same_file)(int handle, int other_handle);
};

// What a wait for a lock that another process holds does besides waiting;
// the layers above the run-time set it. `check` runs before each try
// (every 20 ms, and at once after a signal) and ends the program when a
// break or a termination signal is pending; then it does not return.
// `resumed` runs when such a wait has got the lock: its line on standard
// error may stand on the terminal the screen is drawn on. `begins` runs once,
// when the wait for the file `name` begins: it shows what the program has
// shown so far and says on standard error what it waits for. Any may be null.
struct LockWait {
  void (*check)() = nullptr;
  void (*resumed)() = nullptr;
  void (*begins)(const char* name) = nullptr;
};
// Makes `lock_wait` current and returns the one that was.
LockWait ExchangeLockWait(const LockWait& lock_wait);

// The wait for a file's exclusive lock, over `try_lock`: 0 when it got the
// lock, -EWOULDBLOCK while another holds it, else -errno. Another process
// may hold the lock for as long as it likes, so the wait is breakable (the
// current LockWait). A file system that refuses locks (any other error) is
// not waited on: its -errno is returned at once, and the caller goes on
// unlocked.
int WaitForLock(int (*try_lock)(int handle), int handle, const char* name);

// The file system the handle driver uses now.
const FileSystem& CurrentFileSystem();

// Host errno values to error numbers, by the operation that failed.
[[nodiscard]] std::uint16_t ErrorOfCreateOrOpen(int error_number);
[[nodiscard]] std::uint16_t ErrorOfWrite(int error_number);
[[nodiscard]] std::uint16_t ErrorOfRead(int error_number);

// For tests: the host's file system, and putting theirs in its place.
const FileSystem& HostFileSystem();
// Makes `file_system` current and returns the one that was.
FileSystem ExchangeFileSystem(const FileSystem& file_system);
