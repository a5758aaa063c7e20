// The host file system, with EINTR retried, and the host error mapping.
#include "file_system.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <string_view>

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

int HostTryLock(int handle) {
  return ::flock(handle, LOCK_EX | LOCK_NB) == 0 ? 0 : -errno;
}

// An append-only file keeps whatever is written into it: a failed write
// could not be taken back. Where the flags cannot be read, nothing is known.
bool IsAppendOnly(int handle) {
  int flags = 0;
  return ::ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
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

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The file of `handle` is the one that `named` describes.
bool IsNamedBy(int handle, const struct stat& named) {
  struct stat held {};
  return ::fstat(handle, &held) == 0 && SameFile(held, named) && S_ISREG(named.st_mode) &&
         named.st_nlink == 1;
}

// Never through a symbolic link and never blocking (a FIFO, a device); only
// a regular file with one link is taken (emptying a second name of a file
// empties the file under its other names), and it is truncated only once it
// stands on the handle it keeps, so a refused or failed open leaves an old
// file as it was.
int OpenToCreate(const char* name) {
  // 0666 less the umask: an ordinary file, as any shell would create it.
  // Readable too where it may be: another run that replaced the file leaves
  // word in it. A file only writable is written all the same.
  const auto open_with = [name](int access) {
    return static_cast<int>(Retrying([name, access] {
      return ::open(name, access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    }));
  };
  int opened = open_with(O_RDWR);
  if (opened == -EACCES) opened = open_with(O_WRONLY);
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
  // No link at all: another run put its file in the name's place since the
  // open; HostCreate takes that one.
  if (!S_ISREG(status.st_mode) || status.st_nlink > 1 || IsAppendOnly(handle)) {
    return Refuse(handle, EACCES);
  }
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Refuse(handle, errno);
  }
  return handle;
}

int HostCreate(const char* name) {
  for (;;) {
    const int handle = OpenToCreate(name);
    if (handle < 0) return handle;
    // Under the lock: another run's write and cut of this file stay whole. A
    // file system without locks only leaves concurrent runs unordered.
    (void)WaitForLock(HostTryLock, handle, name);
    // Another run may have put its file in the name's place meanwhile: that
    // one is taken, the one it replaced keeps its word for other runs.
    struct stat named {};
    const bool named_now = ::lstat(name, &named) == 0;
    if ((named_now && !IsNamedBy(handle, named)) || (!named_now && errno == ENOENT)) {
      ::close(handle);
      continue;
    }
    if (Retrying([handle] { return static_cast<long>(::ftruncate(handle, 0)); }) != 0) {
      return Refuse(handle, errno);
    }
    (void)::flock(handle, LOCK_UN);
    return handle;
  }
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
  return WaitForLock(HostTryLock, handle, name);
}

int HostCut(int handle) {
  const off_t length = ::lseek(handle, 0, SEEK_CUR);
  if (length < 0) return -errno;
  return static_cast<int>(Retrying([=] { return static_cast<long>(::ftruncate(handle, length)); }));
}

int HostSync(int handle) {
  return static_cast<int>(Retrying([handle] { return static_cast<long>(::fsync(handle)); }));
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

// The name of each replacement file still open, by its handle.
std::map<int, std::string> replacement_names;

// What a run that replaced a file writes into the file it replaced, so that
// another run holding that file knows which file took the name.
constexpr std::string_view kReplacedMark = "vninstal replaced by ";

std::string MarkOf(const struct stat& status) {
  return std::string(kReplacedMark) + std::to_string(status.st_dev) + ' ' +
         std::to_string(status.st_ino) + '\n';
}

// True when another run's replacement of the file of `handle` is what
// `named` describes.
bool WasReplacedBy(int handle, const struct stat& named) {
  const std::string mark = MarkOf(named);
  std::string found(mark.size() + 1, '\0');
  const long count =
      Retrying([&] { return static_cast<long>(::pread(handle, found.data(), found.size(), 0)); });
  return count == static_cast<long>(mark.size()) && found.compare(0, mark.size(), mark) == 0;
}

// Overlapping runs each hold the file they created; the first to finish
// puts its own in the name's place and leaves word in the file it held. The
// others follow that word, to the file that has the name now, and hold it
// locked in place of theirs. Anything else that changed the name is refused.
int HostCheckName(int handle, const char* name) {
  for (;;) {
    struct stat named {};
    if (::lstat(name, &named) != 0) return -EACCES;
    if (IsNamedBy(handle, named)) return 0;
    if (!S_ISREG(named.st_mode) || named.st_nlink != 1 || !WasReplacedBy(handle, named)) {
      return -EACCES;
    }
    const int opened = static_cast<int>(Retrying(
        [name] { return ::open(name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
    if (opened < 0) return -EACCES;
    if (!IsNamedBy(opened, named)) return Refuse(opened, EACCES);
    (void)WaitForLock(HostTryLock, opened, name);
    // The file held before goes, and its lock with it.
    const int moved = ::dup3(opened, handle, O_CLOEXEC);
    ::close(opened);
    if (moved < 0) return -EACCES;
  }
}

std::string DirectoryOf(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// The mode of the file it replaces; a file system that fixes every file's
// mode (vfat) is asked for no change it has already made.
bool SetModeFrom(int replacement, const struct stat& held) {
  struct stat made {};
  if (::fstat(replacement, &made) != 0) return false;
  const mode_t mode = held.st_mode & 07777;
  return (made.st_mode & 07777) == mode || ::fchmod(replacement, mode) == 0;
}

int HostBeginReplacement(int handle, const char* name) {
  struct stat held {};
  if (::fstat(handle, &held) != 0) return -errno;
  const std::string directory = DirectoryOf(name);
  const std::string base = std::string(name).substr(std::string(name).find_last_of('/') + 1);
  // mkostemp creates exclusively: never through a link, never an existing file.
  std::string path = directory + "/." + base + ".XXXXXX";
  const int opened = static_cast<int>(
      Retrying([&path] { return static_cast<long>(::mkostemp(path.data(), O_CLOEXEC)); }));
  if (opened < 0) return opened;
  const int replacement = AboveStandardHandles(opened);
  if (replacement < 0 || !SetModeFrom(replacement, held)) {
    const int error_number = replacement < 0 ? -replacement : errno;
    if (replacement >= 0) ::close(replacement);
    ::unlink(path.c_str());
    return -error_number;
  }
  replacement_names[replacement] = path;
  return replacement;
}

// A directory whose entries the file system puts on the medium by itself
// cannot be synced (EINVAL): nothing is left to do.
int HostSyncDirectory(const char* name) {
  const std::string directory = DirectoryOf(name);
  const int opened = static_cast<int>(Retrying([&directory] {
    return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  }));
  if (opened < 0) return opened;
  const int synced = HostSync(opened);
  ::close(opened);
  return synced == -EINVAL ? 0 : synced;
}

int HostPutInPlace(int replacement, int handle, const char* name) {
  const auto found = replacement_names.find(replacement);
  if (found == replacement_names.end()) return -EBADF;
  if (::rename(found->second.c_str(), name) != 0) return -errno;
  replacement_names.erase(found);
  struct stat placed {};
  if (::fstat(replacement, &placed) == 0) {
    const std::string mark = MarkOf(placed);
    if (::ftruncate(handle, 0) == 0) (void)!::pwrite(handle, mark.data(), mark.size(), 0);
  }
  return 0;
}

int HostDiscard(int replacement) {
  const auto found = replacement_names.find(replacement);
  int result = 0;
  if (found != replacement_names.end()) {
    if (::unlink(found->second.c_str()) != 0) result = -errno;
    replacement_names.erase(found);
  }
  const int closed = HostClose(replacement);
  return result != 0 ? result : closed;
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
    .create = HostCreate,
    .open_for_reading = HostOpenForReading,
    .read = HostRead,
    .write = HostWrite,
    .close = HostClose,
    .is_character_device = HostIsCharacterDevice,
    .lock = HostLock,
    .cut = HostCut,
    .sync = HostSync,
    .empty = HostEmpty,
    .duplicate = HostDuplicate,
    .check_name = HostCheckName,
    .begin_replacement = HostBeginReplacement,
    .put_in_place = HostPutInPlace,
    .sync_directory = HostSyncDirectory,
    .discard = HostDiscard,
    .is_terminal = HostIsTerminal,
    .same_file = HostSameFile,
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

FileSystem ExchangeFileSystem(const FileSystem& file_system) {
  const FileSystem previous = current_file_system;
  current_file_system = file_system;
  return previous;
}

// Tries every 20 ms, and at once after a signal (the program's handlers do
// not restart calls), with the check between.
int WaitForLock(int (*try_lock)(int handle), int handle, const char* name) {
  bool noticed = false;
  for (;;) {
    const int tried = try_lock(handle);
    if (tried == 0) {
      if (noticed && lock_wait.resumed != nullptr) lock_wait.resumed();
      return 0;
    }
    if (tried == -EINTR) continue;
    if (tried != -EWOULDBLOCK) return tried;
    if (!noticed) {
      noticed = true;
      if (lock_wait.begins != nullptr) lock_wait.begins(name);
    }
    if (lock_wait.check != nullptr) lock_wait.check();
    const timespec pause = {0, kLockRetryNanoseconds};
    (void)::nanosleep(&pause, nullptr);
  }
}

LockWait ExchangeLockWait(const LockWait& wait) {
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
