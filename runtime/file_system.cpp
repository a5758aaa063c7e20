// The host file system, with EINTR retried, and the host error mapping.
#include "file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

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

constexpr int kFirstFileHandle = 5;

// Handles 0 to 4 are the process's standard ones and are never closed; the
// host hands out its lowest free descriptor, so a file that got one of them
// moves above them, or its handle would stay open after its close. A limit
// on open files at or below 5 leaves no such handle: too many open files.
int AboveStandardHandles(int handle) {
  if (handle < 0 || handle >= kFirstFileHandle) return handle;
  const int moved = ::fcntl(handle, F_DUPFD_CLOEXEC, kFirstFileHandle);
  const int error_number = errno == EINVAL ? EMFILE : errno;
  ::close(handle);
  return moved >= 0 ? moved : -error_number;
}

LockWait lock_wait;

constexpr long kLockRetryNanoseconds = 20'000'000;
constexpr int kStandardError = 2;

// The exclusive lock on the file. Another process may hold it for as long
// as it likes, so the wait is one that a break or a termination signal
// ends: tries without blocking, every 20 ms and at once after a signal
// (the program's handlers do not restart calls), with the check between.
int WaitForLock(int handle, const char* name) {
  bool noticed = false;
  for (;;) {
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0) {
      if (noticed && lock_wait.resumed != nullptr) lock_wait.resumed();
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return -errno;
    if (!noticed) {
      noticed = true;
      if (lock_wait.begins != nullptr) lock_wait.begins();
      const std::string notice =
          std::string("vninstal: waiting for another process to unlock ") + name + "\n";
      (void)!::write(kStandardError, notice.data(), notice.size());
    }
    if (lock_wait.check != nullptr) lock_wait.check();
    const timespec pause = {0, kLockRetryNanoseconds};
    (void)::nanosleep(&pause, nullptr);
  }
}

// Closes a handle whose file is refused and gives the error to report.
int Refuse(int handle, int error_number) {
  ::close(handle);
  return -error_number;
}

// True when the name stands for something other than a regular file, so
// that a failed open of it is refused as access denied: a link (O_NOFOLLOW),
// a FIFO without a reader or a socket (O_NONBLOCK).
bool IsOtherThanARegularFile(const char* name) {
  struct stat status {};
  return ::lstat(name, &status) == 0 && !S_ISREG(status.st_mode);
}

// Never through a symbolic link and never blocking (a FIFO, a device); only
// a regular file with one link is taken (emptying a second name of a file
// empties the file under its other names), and it is truncated only once it
// stands on the handle it keeps, so a refused or failed open leaves an old
// file as it was.
int HostCreate(const char* name) {
  // 0666 less the umask: an ordinary file, as any shell would create it.
  const int opened = static_cast<int>(Retrying([name] {
    return ::open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  }));
  if (opened < 0) {
    const int error_number = -opened;
    if ((error_number == ELOOP || error_number == ENXIO || error_number == EOPNOTSUPP) &&
        IsOtherThanARegularFile(name)) {
      return -EACCES;
    }
    return opened;
  }
  const int handle = AboveStandardHandles(opened);
  if (handle < 0) return handle;
  struct stat status {};
  if (::fstat(handle, &status) != 0) return Refuse(handle, errno);
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1) return Refuse(handle, EACCES);
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Refuse(handle, errno);
  }
  // Under the lock: another run's write and cut of this file stay whole. A
  // file system without locks only leaves concurrent runs unordered.
  (void)WaitForLock(handle, name);
  if (Retrying([handle] { return static_cast<long>(::ftruncate(handle, 0)); }) != 0) {
    return Refuse(handle, errno);
  }
  (void)::flock(handle, LOCK_UN);
  return handle;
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
  // retrying could close a handle opened meanwhile, and it is no failure.
  if (::close(handle) == 0 || errno == EINTR) return 0;
  return -errno;
}

int HostLock(int handle, const char* name) {
  return WaitForLock(handle, name);
}

int HostCut(int handle) {
  const off_t length = ::lseek(handle, 0, SEEK_CUR);
  if (length < 0) return -errno;
  return static_cast<int>(Retrying([=] { return static_cast<long>(::ftruncate(handle, length)); }));
}

int HostSync(int handle) {
  return static_cast<int>(Retrying([handle] { return static_cast<long>(::fdatasync(handle)); }));
}

int HostEmpty(int handle) {
  const int cut =
      static_cast<int>(Retrying([=] { return static_cast<long>(::ftruncate(handle, 0)); }));
  const int synced = HostSync(handle);
  return cut != 0 ? cut : synced;
}

int HostDuplicate(int handle) {
  const int duplicate = ::fcntl(handle, F_DUPFD_CLOEXEC, kFirstFileHandle);
  return duplicate >= 0 ? duplicate : -errno;
}

bool HostIsCharacterDevice(int handle) {
  struct stat status {};
  return ::fstat(handle, &status) == 0 && S_ISCHR(status.st_mode);
}

bool HostIsTerminal(int handle) {
  return ::isatty(handle) == 1;
}

bool HostSameFile(int handle, int other_handle) {
  struct stat one {};
  struct stat other {};
  return ::fstat(handle, &one) == 0 && ::fstat(other_handle, &other) == 0 &&
         one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

constexpr FileSystem kHostFileSystem = {
    HostCreate,    HostOpenForReading,
    HostRead,      HostWrite,
    HostClose,     HostIsCharacterDevice,
    HostLock,      HostCut,
    HostSync,      HostEmpty,
    HostDuplicate, HostIsTerminal,
    HostSameFile,
};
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

LockWait InstallLockWait(const LockWait& wait) {
  const LockWait previous = lock_wait;
  lock_wait = wait;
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
