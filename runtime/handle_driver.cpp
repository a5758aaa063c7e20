// The handle driver: files and character devices over operating-system handles.
#include "handle_driver.h"

#include <cstring>
#include <string>

#include "file_system.h"
#include "io_error.h"
#include "stream_record.h"

namespace {
constexpr std::uint16_t kLastStandardHandle = 4;
constexpr int kStandardError = 2;

// What the program could not take back is said on standard error, beside
// the run-time error that follows.
void SayOnStandardError(const FileSystem& fs, const std::string& what, int error_number) {
  const std::string line = "vninstal: " + what + ": " + std::strerror(error_number) + "\n";
  (void)fs.write(kStandardError, line.data(), line.size());
}

void EmptyOrSay(const FileSystem& fs, int handle, const char* name) {
  const int emptied = fs.empty(handle);
  if (emptied < 0) SayOnStandardError(fs, std::string(name) + " could not be emptied", -emptied);
}

// Part of what was written would be a command with answers missing (the
// batch line): a file that could not take all of it is left with nothing.
// The replacement, which never took the name, goes.
void LeaveNothing(const FileSystem& fs, TextStream& stream) {
  if (stream.replacement != 0) {
    const int discarded = fs.discard(stream.replacement);
    if (discarded < 0) {
      SayOnStandardError(
          fs, std::string("the new file for ") + stream.name + " could not be removed", -discarded);
    }
    stream.replacement = 0;
  }
  EmptyOrSay(fs, stream.handle, stream.name);
  (void)fs.close(stream.handle);
}

// A file that took nothing: created empty, and put on the medium so.
std::uint16_t CloseEmptyFile(const FileSystem& fs, TextStream& stream) {
  int result = fs.cut(stream.handle);
  const int synced = fs.sync(stream.handle);
  if (result == 0) result = synced;
  if (result < 0) {
    LeaveNothing(fs, stream);
    return ErrorOfWrite(-result);
  }
  const int spare = fs.duplicate(stream.handle);
  const int closed = fs.close(stream.handle);
  if (spare >= 0) (void)fs.close(spare);
  return closed < 0 ? ErrorOfWrite(-closed) : 0;
}

// The written replacement takes the name once it is whole on the medium and
// the name still names the file created at the open (or the file another
// run put there in its place): the name holds the whole of what was written
// or what it held before, never a part. The file and the directory are put
// on the medium after the rename.
std::uint16_t PutReplacementInPlace(const FileSystem& fs, TextStream& stream) {
  const int replacement = stream.replacement;
  int result = fs.cut(replacement);
  const int synced = fs.sync(replacement);
  if (result == 0) result = synced;
  if (result < 0) {
    LeaveNothing(fs, stream);
    return ErrorOfWrite(-result);
  }
  if (fs.check_name(stream.handle, stream.name) < 0) {
    // Another process moved the name: what it put there stays.
    (void)fs.discard(replacement);
    stream.replacement = 0;
    (void)fs.close(stream.handle);
    return ErrorOfCreateOrOpen(EACCES);
  }
  const int placed = fs.put_in_place(replacement, stream.handle, stream.name);
  if (placed < 0) {
    LeaveNothing(fs, stream);
    return ErrorOfWrite(-placed);
  }
  stream.replacement = 0;
  (void)fs.close(stream.handle);
  // From here the replacement has the name: a failure empties it.
  stream.handle = static_cast<std::uint16_t>(replacement);
  // The file is synced again after the rename: a file system that keeps a
  // file's size and first cluster in its directory entry (vfat) writes the
  // entry under the new name only with the file, not with the directory.
  int settled = fs.sync(replacement);
  const int directory_synced = fs.sync_directory(stream.name);
  if (settled == 0) settled = directory_synced;
  if (settled < 0) {
    EmptyOrSay(fs, replacement, stream.name);
    (void)fs.close(replacement);
    return ErrorOfWrite(-settled);
  }
  // A close can still fail (a network file system writes back there); the
  // second handle then empties the file. Without one that failure would
  // leave the line in doubt.
  const int spare = fs.duplicate(replacement);
  const int closed = fs.close(replacement);
  if (spare >= 0) {
    if (closed < 0) EmptyOrSay(fs, spare, stream.name);
    (void)fs.close(spare);
  }
  return closed < 0 ? ErrorOfWrite(-closed) : 0;
}
}  // namespace

std::uint16_t OpenHandleStream(TextStream& stream) {
  const bool reading = stream.mode == kModeReading;
  stream.handle = reading ? 0 : 1;
  stream.replacement = 0;
  if (stream.name[0] != '\0') {
    const FileSystem& fs = CurrentFileSystem();
    const int handle = reading ? fs.open_for_reading(stream.name) : fs.create(stream.name);
    if (handle < 0) return ErrorOfCreateOrOpen(-handle);
    stream.handle = static_cast<std::uint16_t>(handle);
  }
  stream.written_file = WrittenFile::kNone;
  if (reading) {
    stream.transfer_routine = ReadFromHandle;
    stream.flush_routine = FlushNothing;
  } else if (CurrentFileSystem().is_character_device(stream.handle)) {
    stream.transfer_routine = stream.flush_routine = WriteToDevice;
  } else {
    stream.transfer_routine = WriteToFile;
    stream.flush_routine = FlushNothing;
    stream.written_file = WrittenFile::kWriting;
  }
  stream.close_routine = CloseHandleStream;
  return 0;
}

std::uint16_t ReadFromHandle(TextStream& stream) {
  const long count = CurrentFileSystem().read(stream.handle, stream.buffer, stream.buffer_size);
  stream.buffer_end = count > 0 ? static_cast<std::uint16_t>(count) : 0;
  stream.buffer_position = 0;
  return count < 0 ? ErrorOfRead(static_cast<int>(-count)) : 0;
}

std::uint16_t WriteToFile(TextStream& stream) {
  const std::uint16_t held = stream.buffer_position;
  stream.buffer_position = 0;
  // A file the program opened whose write failed takes no more bytes, so that no later part of
  // its content lands without an earlier one.
  if (held == 0 || stream.written_file == WrittenFile::kWriteFailed) return 0;
  const FileSystem& fs = CurrentFileSystem();
  int target = stream.handle;
  if (stream.handle > kLastStandardHandle) {
    // A lock that cannot be had (a file system without locks) only leaves
    // concurrent runs unordered.
    (void)fs.lock(stream.handle, stream.name);
    if (stream.replacement == 0) {
      const int replacement = fs.begin_replacement(stream.handle, stream.name);
      if (replacement < 0) {
        stream.written_file = WrittenFile::kWriteFailed;
        return ErrorOfCreateOrOpen(-replacement);
      }
      stream.replacement = static_cast<std::uint16_t>(replacement);
    }
    target = stream.replacement;
  }
  const long count = fs.write(target, stream.buffer, held);
  std::uint16_t result = 0;
  if (count < 0) {
    result = ErrorOfWrite(static_cast<int>(-count));
  } else if (count < held) {
    result = kErrorShortWrite;
  }
  if (result != 0 && stream.handle > kLastStandardHandle)
    stream.written_file = WrittenFile::kWriteFailed;
  return result;
}

std::uint16_t WriteToDevice(TextStream& stream) {
  const std::uint16_t held = stream.buffer_position;
  stream.buffer_position = 0;
  if (held == 0) return 0;
  const long count = CurrentFileSystem().write(stream.handle, stream.buffer, held);
  return count < 0 ? ErrorOfWrite(static_cast<int>(-count)) : 0;
}

std::uint16_t CloseHandleStream(TextStream& stream) {
  if (stream.handle <= kLastStandardHandle) return 0;
  const FileSystem& fs = CurrentFileSystem();
  if (stream.written_file == WrittenFile::kNone) {
    (void)fs.close(stream.handle);
    return 0;
  }
  (void)fs.lock(stream.handle, stream.name);
  // The failed write's number is pending already.
  if (stream.written_file == WrittenFile::kWriteFailed) {
    LeaveNothing(fs, stream);
    return 0;
  }
  if (stream.replacement == 0) return CloseEmptyFile(fs, stream);
  return PutReplacementInPlace(fs, stream);
}
