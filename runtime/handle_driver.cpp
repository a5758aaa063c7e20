#include "handle_driver.h"

#include "file_system.h"
#include "io_error.h"
#include "stream_record.h"

namespace {
constexpr std::uint16_t kLastStandardHandle = 4;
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
  if (stream.handle > kLastStandardHandle) (void)fs.lock(stream.handle);
  const long count = fs.write(stream.handle, stream.buffer, held);
  if (count < 0) return ErrorOfWrite(static_cast<int>(-count));
  return count < held ? kErrorShortWrite : 0;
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
  if (stream.transfer_routine != WriteToFile) {
    (void)fs.close(stream.handle);
    return 0;
  }
  // A written file: what was written, and nothing behind it, is on the
  // medium, or the first failure says why not. The handle is closed anyway.
  (void)fs.lock(stream.handle);
  int result = fs.cut(stream.handle);
  const int synced = fs.sync(stream.handle);
  if (result == 0) result = synced;
  const int closed = fs.close(stream.handle);
  if (result == 0) result = closed;
  return result < 0 ? ErrorOfWrite(-result) : 0;
}
