// The file-system seam under the handle driver, and how host errors become
// the run-time's error numbers. Tests install a file system that fails on cue.
#pragma once
#include <cstddef>
#include <cstdint>

// Every operation returns a count or handle on success and -errno on failure.
struct FileSystem {
  // A regular file, never through a link and never blocking, truncated when
  // it exists; anything else is refused (EACCES) and left as it is.
  int (*create)(const char* name);
  int (*open_for_reading)(const char* name);
  long (*read)(int handle, void* buffer, std::size_t size);
  long (*write)(int handle, const void* bytes, std::size_t size);
  int (*close)(int handle);
  bool (*is_character_device)(int handle);
  // The file's exclusive lock, so that the write and the cut of two runs
  // into one file do not interleave; the close releases it.
  int (*lock)(int handle);
  // Cuts the file at the handle's offset: nothing of an older or a
  // concurrent, longer content stays behind what was written.
  int (*cut)(int handle);
  // Puts the file's data on the medium.
  int (*sync)(int handle);
};

const FileSystem& HostFileSystem();
// The file system the handle driver uses now.
const FileSystem& CurrentFileSystem();
// Makes `file_system` current and returns the one that was.
FileSystem InstallFileSystem(const FileSystem& file_system);

// Host errno values to error numbers, by the operation that failed.
[[nodiscard]] std::uint16_t ErrorOfCreateOrOpen(int error_number);
[[nodiscard]] std::uint16_t ErrorOfWrite(int error_number);
[[nodiscard]] std::uint16_t ErrorOfRead(int error_number);
