#include "handle_driver.h"

#include "file_system.h"
#include "io_error.h"
#include "stream_record.h"

namespace {
constexpr std::uint16_t kLastStandardHandle = 4;

// A file the program opened whose write failed: it takes no more bytes, so
// that no later part of its content lands without an earlier one, and its
// close leaves it empty.
std::uint16_t WriteToFailedFile(TextStream& stream) {
  stream.buffer_position = 0;
  return 0;
}

// Part of what was written would be a command with answers missing (the
// batch line): a file that could not take all of it is left with nothing.
void EmptyAndClose(const FileSystem& fs, int handle) {
  (void)fs.empty(handle);
  (void)fs.close(handle);
}
}  // namespace

std::uint16_t OpenHandleStream(TextStream& stream) {
  const bool reading = stream.mode == kModeReading;
  stream.handle = reading ? 0 : 1;
  if (stream.name[0] != '\0') {
    const FileSystem& fs = CurrentFileSystem();
    const int handle = reading ? fs.open_for_reading(stream.name) : fs.create(stream.name);
    if (handle < 0) return ErrorOfCreateOrOpen(-handle);
    stream.handle = static_cast<std::uint16_t>(handle);
  }
  if (reading) {
    stream.transfer_routine = ReadFromHandle;
    stream.flush_routine = FlushNothing;
  } else if (CurrentFileSystem().is_character_device(stream.handle)) {
    stream.transfer_routine = stream.flush_routine = WriteToDevice;
  } else {
    stream.transfer_routine = WriteToFile;
    stream.flush_routine = FlushNothing;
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
  if (held == 0) return 0;
  const FileSystem& fs = CurrentFileSystem();
  // A lock that cannot be had (a file system without locks) only leaves
  // concurrent runs unordered.
  if (stream.handle > kLastStandardHandle) (void)fs.lock(stream.handle, stream.name);
  const long count = fs.write(stream.handle, stream.buffer, held);
  std::uint16_t result = 0;
  if (count < 0) {
    result = ErrorOfWrite(static_cast<int>(-count));
  } else if (count < held) {
    result = kErrorShortWrite;
  }
  if (result != 0 && stream.handle > kLastStandardHandle)
    stream.transfer_routine = WriteToFailedFile;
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
  const bool failed = stream.transfer_routine == WriteToFailedFile;
  if (stream.transfer_routine != WriteToFile && !failed) {
    (void)fs.close(stream.handle);
    return 0;
  }
  (void)fs.lock(stream.handle, stream.name);
  // The failed write's number is pending already.
  if (failed) {
    EmptyAndClose(fs, stream.handle);
    return 0;
  }
  // A written file: what was written, and nothing behind it, is on the
  // medium, or the first failure says why not, and the file is left empty.
  int result = fs.cut(stream.handle);
  const int synced = fs.sync(stream.handle);
  if (result == 0) result = synced;
  if (result < 0) {
    EmptyAndClose(fs, stream.handle);
    return ErrorOfWrite(-result);
  }
  // A close can still fail (a network file system writes back there); the
  // second handle then empties the file. Without one that failure would
  // leave the line in doubt.
  const int spare = fs.duplicate(stream.handle);
  const int closed = fs.close(stream.handle);
  if (spare >= 0) {
    if (closed < 0) (void)fs.empty(spare);
    (void)fs.close(spare);
  }
  return closed < 0 ? ErrorOfWrite(-closed) : 0;
}
