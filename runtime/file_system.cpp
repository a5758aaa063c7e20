// The host file system, with EINTR retried, and the host error mapping.
#include "file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io_error.h"

namespace {

template <typename Call>
long Retrying(Call call) {
  for (;;) {
    const long result = call();
    if (result >= 0) return result;
    if (errno != EINTR) return -errno;
  }
}

// Handles 0 to 4 are the process's standard ones and are never closed; the
// host hands out its lowest free descriptor, so a file that got one of them
// moves above them, or its handle would stay open after its close.
int AboveStandardHandles(int handle) {
  constexpr int kFirstFileHandle = 5;
  if (handle < 0 || handle >= kFirstFileHandle) return handle;
  const int moved = ::fcntl(handle, F_DUPFD_CLOEXEC, kFirstFileHandle);
  const int error_number = errno;
  ::close(handle);
  return moved >= 0 ? moved : -error_number;
}

int HostCreate(const char* name) {
  // 0666 less the umask: an ordinary file, as any shell would create it.
  return AboveStandardHandles(static_cast<int>(Retrying(
      [name] { return ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666); })));
}

int HostOpenForReading(const char* name) {
  return AboveStandardHandles(
      static_cast<int>(Retrying([name] { return ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY); })));
}

long HostRead(int handle, void* buffer, std::size_t size) {
  return Retrying([=] { return static_cast<long>(::read(handle, buffer, size)); });
}

long HostWrite(int handle, const void* bytes, std::size_t size) {
  return Retrying([=] { return static_cast<long>(::write(handle, bytes, size)); });
}

int HostClose(int handle) {
  // A close interrupted by a signal has still released the handle on Linux:
  // retrying could close a handle opened meanwhile.
  return ::close(handle) == 0 ? 0 : -errno;
}

bool HostIsCharacterDevice(int handle) {
  struct stat status {};
  return ::fstat(handle, &status) == 0 && S_ISCHR(status.st_mode);
}

constexpr FileSystem kHostFileSystem = {HostCreate, HostOpenForReading, HostRead,
                                        HostWrite,  HostClose,          HostIsCharacterDevice};
FileSystem current_file_system = kHostFileSystem;

// Faults of the medium or the device, whatever operation met them.
std::uint16_t DeviceFaultOf(int error_number, std::uint16_t io_fault) {
  switch (error_number) {
    case EROFS:
      return ErrorOfDeviceFault(kFaultWriteProtected);
    case ENXIO:
    case ENODEV:
      return ErrorOfDeviceFault(kFaultUnknownUnit);
    case ENOMEDIUM:
      return ErrorOfDeviceFault(kFaultDriveNotReady);
    case EIO:
      return ErrorOfDeviceFault(io_fault);
    default:
      return ErrorOfDeviceFault(kFaultGeneralFailure);
  }
}

}  // namespace

const FileSystem& HostFileSystem() {
  return kHostFileSystem;
}
const FileSystem& CurrentFileSystem() {
  return current_file_system;
}

FileSystem InstallFileSystem(const FileSystem& file_system) {
  const FileSystem previous = current_file_system;
  current_file_system = file_system;
  return previous;
}

std::uint16_t ErrorOfCreateOrOpen(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;  // path not found
    case EMFILE:
    case ENFILE:
      return 4;  // too many open files
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case ENOSPC:  // no room for a new directory entry
    case EDQUOT:
      return 5;  // access denied
    default:
      return DeviceFaultOf(error_number, kFaultGeneralFailure);
  }
}

std::uint16_t ErrorOfWrite(int error_number) {
  switch (error_number) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrorShortWrite;  // the disk took fewer bytes than asked
    default:
      return DeviceFaultOf(error_number, kFaultWriteFault);
  }
}

std::uint16_t ErrorOfRead(int error_number) {
  return DeviceFaultOf(error_number, kFaultReadFault);
}
