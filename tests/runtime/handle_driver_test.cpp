// The handle driver over the in-memory file system and over the host's, and
// the mapping of host errors to the run-time's numbers.
#include "handle_driver.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "file_system.h"
#include "io_error.h"
#include "program_end.h"
#include "runtime_fixture.h"
#include "termination.h"
#include "test_platform.h"
#include "text_stream.h"

namespace {

class HandleDriverTest : public RuntimeFixture {
 protected:
  TextStream stream_;
};

// ---- Host errors to error numbers ------------------------------------------

TEST(HostErrorMapping, EveryErrnoByTheOperationThatFailed) {
  // The same errno gives different numbers depending on the failed operation, so each row goes
  // through all three mappings. ENOSPC is 5 when creating, 101 when writing and 162 when reading;
  // EIO is 162, 160 and 161.
  struct Row {
    const char* name;
    int error_number;
    std::uint16_t create_or_open;
    std::uint16_t write;
    std::uint16_t read;
  };
  const Row rows[] = {
      {"ENOENT: path not found", ENOENT, 3, 162, 162},
      {"ENOTDIR: path not found", ENOTDIR, 3, 162, 162},
      {"ENAMETOOLONG: path not found", ENAMETOOLONG, 3, 162, 162},
      {"ELOOP: path not found", ELOOP, 3, 162, 162},
      {"EMFILE: too many open files", EMFILE, 4, 162, 162},
      {"ENFILE: too many open files", ENFILE, 4, 162, 162},
      {"EACCES: access denied", EACCES, 5, 162, 162},
      {"EPERM: access denied", EPERM, 5, 162, 162},
      {"EISDIR: access denied", EISDIR, 5, 162, 162},
      {"ETXTBSY: access denied", ETXTBSY, 5, 162, 162},
      {"ENOSPC: full directory at creation, short write when writing", ENOSPC, 5, 101, 162},
      {"EDQUOT: full directory at creation, short write when writing", EDQUOT, 5, 101, 162},
      {"EFBIG: short write when writing, otherwise general failure", EFBIG, 162, 101, 162},
      {"EROFS: write-protected", EROFS, 150, 150, 150},
      {"ENXIO: unknown unit", ENXIO, 151, 151, 151},
      {"ENODEV: unknown unit", ENODEV, 151, 151, 151},
      {"ENOMEDIUM: drive not ready", ENOMEDIUM, 152, 152, 152},
      {"EIO: write fault, read fault, general failure", EIO, 162, 160, 161},
      {"EBADF: general failure", EBADF, 162, 162, 162},
      {"EINVAL: general failure", EINVAL, 162, 162, 162},
      {"EPIPE: general failure", EPIPE, 162, 162, 162},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ErrorOfCreateOrOpen(row.error_number), row.create_or_open);
    EXPECT_EQ(ErrorOfWrite(row.error_number), row.write);
    EXPECT_EQ(ErrorOfRead(row.error_number), row.read);
  }
}

TEST(DeviceFault, IsOneHundredFiftyPlusTheCode) {
  // Codes 0 to 12 give 150 to 162, the same range the errno table uses for EROFS (150) up to
  // general failure (162).
  for (std::uint16_t code = 0; code <= 12; ++code) {
    SCOPED_TRACE("fault code " + std::to_string(code));
    EXPECT_EQ(ErrorOfDeviceFault(code), 150 + code);
  }
}

// ---- Which routines the open installs --------------------------------------

// What a stream does once open depends on its handle: a reading stream reads
// its handle; a device gets its bytes at the end of each statement, a file
// only at the close; the close gives back every handle but the standard ones.
TEST_F(HandleDriverTest, AnOpenStreamBehavesAsItsHandleNeeds) {
  struct Row {
    const char* name;
    const char* file_name;
    bool device;
    bool reading;
    std::uint16_t handle;
    bool written_at_statement_end;  // writing: else only at the close
  };
  const Row rows[] = {
      {"empty name, reading: handle 0", "", false, true, 0, false},
      {"empty name, writing: handle 1, a device", "", false, false, 1, true},
      {"named file, reading", "IN.TXT", false, true, 5, false},
      {"named file, writing", "OUT.TXT", false, false, 5, false},
      {"named character device, writing", "CON", true, false, 5, true},
  };
  const auto written_to = [](int handle) {
    std::string bytes;
    for (const FakeWriteRecord& write : FakeWriteLog()) {
      if (write.handle == handle) bytes += write.bytes;
    }
    return bytes;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetFakeFileSystem();
    const bool named = row.file_name[0] != '\0';
    if (named) FakeFiles()[row.file_name].character_device = row.device;
    if (row.reading) (named ? FakeFiles()[row.file_name].bytes : StandardInputBytes()) = "ab\r\n";
    TextStream stream;
    NameStream(stream, row.file_name);
    row.reading ? OpenForReading(stream) : OpenForWriting(stream);
    ASSERT_EQ(PendingIoError(), 0);
    EXPECT_EQ(stream.handle, row.handle);
    EXPECT_EQ(FakeFileOpenCalls(), named ? 1 : 0);
    // A file's bytes go into its replacement, the next handle.
    const bool file_written = named && !row.reading && !row.device;
    const int written_handle = file_written ? row.handle + 1 : row.handle;
    if (row.reading) {
      BoundedString line(10);
      ReadString(stream, line);
      EndReadLine(stream);
      EXPECT_EQ(line.View(), "ab");
    } else {
      WriteString(stream, "ab");
      EndWriteLine(stream);
      EXPECT_EQ(written_to(written_handle), row.written_at_statement_end ? "ab\r\n" : "");
    }
    CloseStream(stream);
    EXPECT_EQ(PendingIoError(), 0);
    if (!row.reading) {
      EXPECT_EQ(written_to(written_handle), "ab\r\n");
    }
    if (file_written) {
      EXPECT_EQ(FakeFiles()[row.file_name].bytes, "ab\r\n");
    }
    // A written file is closed once its replacement has the name, and the
    // replacement with a second handle at hand (the spare that empties it
    // should the close fail), and that goes too.
    std::vector<int> closed;
    if (row.handle > 4) closed.push_back(row.handle);
    if (file_written) closed.insert(closed.end(), {row.handle + 1, row.handle + 2});
    EXPECT_EQ(FakeClosedHandles(), closed);
  }
}

// ---- Short writes and write errors -----------------------------------------

TEST_F(HandleDriverTest, AShortWriteIs101ForAFileAndNoErrorForADevice) {
  struct Row {
    const char* name;
    bool device;
    std::uint16_t after_statement;
    std::uint16_t after_close;
    const char* bytes_after;
  };
  const Row rows[] = {
      {"file: the short write shows at close, and the file is left empty", false, 0, 101, ""},
      {"device: a short count is not an error", true, 0, 0, "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetFakeFileSystem();
    // A number still pending from the previous row would turn the next statements into no-ops, so
    // it is cleared for each row.
    SetPendingIoError(0);
    FakeFiles()["OUT"].character_device = row.device;
    // The fake accepts at most 3 of the 6 bytes. For the device "abc" stays and no error is
    // raised; for the file the shortfall appears at the close as 101 and the partial content is
    // removed.
    FakeFileSystemFailures().write_limit = 3;
    TextStream stream;
    NameStream(stream, "OUT");
    OpenForWriting(stream);
    WriteString(stream, "abcdef");
    EndWrite(stream);
    EXPECT_EQ(PendingIoError(), row.after_statement);
    CloseStream(stream);
    EXPECT_EQ(PendingIoError(), row.after_close);
    EXPECT_EQ(FakeFiles()["OUT"].bytes, row.bytes_after);
    EXPECT_EQ(FakeWriteCalls(), 1) << "nothing is retried";
  }
}

// Calls the write routines directly on a buffer filled by hand. Whatever the outcome, the position
// must return to 0, or the same bytes would be handed over again by the next flush.
TEST_F(HandleDriverTest, WriteRoutinesEmptyTheBufferWhateverHappens) {
  struct Row {
    const char* name;
    StreamRoutine routine;
    // No value means no limit, which differs from 0, where the write succeeds but takes nothing.
    std::optional<long> limit;
    int error;
    std::uint16_t expected;
  };
  const Row rows[] = {
      {"file, all written", WriteToFile, std::nullopt, 0, 0},
      {"file, short", WriteToFile, 2, 0, 101},
      {"file, nothing taken", WriteToFile, 0, 0, 101},
      {"file, EIO", WriteToFile, std::nullopt, EIO, 160},
      {"device, all written", WriteToDevice, std::nullopt, 0, 0},
      {"device, short", WriteToDevice, 2, 0, 0},
      {"device, EIO", WriteToDevice, std::nullopt, EIO, 160},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetFakeFileSystem();
    TextStream stream;
    NameStream(stream, "OUT");
    OpenForWriting(stream);
    FakeFileSystemFailures().write_limit = row.limit;
    FakeFileSystemFailures().write_error = row.error;
    std::memcpy(stream.buffer, "hello", 5);
    stream.buffer_position = 5;
    EXPECT_EQ(row.routine(stream), row.expected);
    EXPECT_EQ(stream.buffer_position, 0);
    ASSERT_EQ(FakeWriteLog().size(), 1u);
    // The log records what was handed over, not what was accepted, so it shows all five bytes even
    // where the limit is 2.
    EXPECT_EQ(FakeWriteLog()[0].bytes, "hello");
  }
}

TEST_F(HandleDriverTest, WriteErrorsBecomeTheirNumbers) {
  struct Row {
    const char* name;
    bool device;
    int error;
    std::uint16_t expected;
  };
  const Row rows[] = {
      {"file, disk full", false, ENOSPC, 101},
      {"file, quota", false, EDQUOT, 101},
      {"file, size limit", false, EFBIG, 101},
      {"file, I/O error is a write fault", false, EIO, 160},
      {"file, write-protected", false, EROFS, 150},
      {"file, other error", false, EBADF, 162},
      {"device, I/O error is a write fault", true, EIO, 160},
      {"device, gone", true, ENXIO, 151},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetFakeFileSystem();
    SetPendingIoError(0);
    FakeFiles()["OUT"].character_device = row.device;
    TextStream stream;
    NameStream(stream, "OUT");
    OpenForWriting(stream);
    // Set after the open, so that only the write can fail.
    FakeFileSystemFailures().write_error = row.error;
    WriteString(stream, "abc");
    EndWriteLine(stream);
    // A device gets the statement at its end, a file only at close.
    EXPECT_EQ(PendingIoError(), row.device ? row.expected : 0);
    CloseStream(stream);
    // For a device the number was already pending from the statement, and the close must not
    // replace it; for a file this is where it first appears.
    EXPECT_EQ(PendingIoError(), row.expected);
    // A failed write does not keep the stream open.
    EXPECT_EQ(stream.mode, kModeClosed);
  }
}

// A file whose write failed takes no further bytes: what a later buffer
// held must not land without what the failed one held. Its close leaves
// it empty, and the error stays the first one.
TEST_F(HandleDriverTest, AFileWhoseWriteFailedTakesNothingMoreAndIsLeftEmpty) {
  FakeFiles()["OUT"].bytes = "an older content";
  NameStream(stream_, "OUT");
  OpenForWriting(stream_);
  FakeFileSystemFailures().write_limit = 100;
  // Three buffers' worth through the internal 128-byte buffer: the first
  // hand-over is short, the rest of the step lands in the emptied buffer.
  WriteString(stream_, std::string(300, 'x'));
  EXPECT_EQ(PendingIoError(), 101);
  FakeFileSystemFailures().write_limit.reset();
  CloseStream(stream_);
  EXPECT_EQ(PendingIoError(), 101);
  EXPECT_EQ(FakeWriteCalls(), 1) << "the held bytes were not handed over at the close";
  EXPECT_EQ(FakeFiles()["OUT"].bytes, "");
  EXPECT_EQ(stream_.mode, kModeClosed);
  EXPECT_EQ(FakeClosedHandles(), (std::vector<int>{6, 5})) << "the replacement, then the file";
  EXPECT_EQ(FakeFiles().count("OUT.new"), 0u) << "the replacement is gone";
}

// ---- Create, open and read errors ------------------------------------------

TEST_F(HandleDriverTest, AFailedCreateLeavesTheStreamClosedWithTheNumber) {
  struct Row {
    const char* name;
    int error;
    std::uint16_t expected;
  };
  const Row rows[] = {
      {"path not found", ENOENT, 3},       {"too many open files", EMFILE, 4},
      {"access denied", EACCES, 5},        {"full directory", ENOSPC, 5},
      {"write-protected", EROFS, 150},     {"unknown unit", ENXIO, 151},
      {"drive not ready", ENOMEDIUM, 152}, {"I/O error: general failure", EIO, 162},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetFakeFileSystem();
    SetPendingIoError(0);
    FakeFileSystemFailures().create_error = row.error;
    TextStream stream;
    NameStream(stream, "VNINSTAL.BAT");
    OpenForWriting(stream);
    EXPECT_EQ(PendingIoError(), row.expected);
    EXPECT_EQ(stream.mode, kModeClosed);
    // A failed create must not leave an entry behind, not even an empty file.
    EXPECT_TRUE(FakeFiles().empty());
    // The write statement after it does nothing and keeps the number.
    WriteString(StandardOutput(), "shown?");
    EndWriteLine(StandardOutput());
    EXPECT_EQ(StandardOutputBytes(), "");
    // The first error is kept until someone clears it, so the caller can still see why the create
    // failed after later statements.
    EXPECT_EQ(PendingIoError(), row.expected);
  }
}

TEST_F(HandleDriverTest, AnExistingReadOnlyFileIsAccessDeniedAndLeftAsItWas) {
  // The second member makes the file read-only for the fake.
  FakeFiles()["VNINSTAL.BAT"] = {"old line\r\n", true};
  NameStream(stream_, "VNINSTAL.BAT");
  OpenForWriting(stream_);
  EXPECT_EQ(PendingIoError(), 5);
  EXPECT_EQ(stream_.mode, kModeClosed);
  EXPECT_EQ(FakeFiles()["VNINSTAL.BAT"].bytes, "old line\r\n");
}

TEST_F(HandleDriverTest, CreateTruncatesAnExistingFile) {
  FakeFiles()["OUT.TXT"].bytes = "an older and longer content";
  NameStream(stream_, "OUT.TXT");
  OpenForWriting(stream_);
  // The old content is gone as soon as the file is opened for writing, before anything is written.
  EXPECT_EQ(FakeFiles()["OUT.TXT"].bytes, "");
  WriteString(stream_, "new");
  CloseStream(stream_);
  EXPECT_EQ(FakeFiles()["OUT.TXT"].bytes, "new");
}

// Open errors show at once and leave the stream closed. Read errors show only at the first read,
// because opening does not read, and they leave the stream in reading mode.
TEST_F(HandleDriverTest, OpenAndReadErrorsBecomeTheirNumbers) {
  struct Row {
    const char* name;
    bool file_exists;
    int open_error;
    int read_error;
    std::uint16_t expected;
    std::uint16_t mode_after;
  };
  const Row rows[] = {
      {"missing file: path not found", false, 0, 0, 3, kModeClosed},
      {"open denied", true, EACCES, 0, 5, kModeClosed},
      {"open of a device that is gone", true, ENODEV, 0, 151, kModeClosed},
      {"read fault", true, 0, EIO, 161, kModeReading},
      {"read, other error", true, 0, EBADF, 162, kModeReading},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetFakeFileSystem();
    SetPendingIoError(0);
    if (row.file_exists) FakeFiles()["IN.TXT"].bytes = "line\r\n";
    FakeFileSystemFailures().open_error = row.open_error;
    FakeFileSystemFailures().read_error = row.read_error;
    TextStream stream;
    NameStream(stream, "IN.TXT");
    OpenForReading(stream);
    EXPECT_EQ(stream.mode, row.mode_after);
    if (row.mode_after == kModeReading) {
      ASSERT_EQ(PendingIoError(), 0);
      // Starts with text in it, so an empty result shows that a failed read clears the target
      // instead of leaving the old value.
      BoundedString text(80, "old");
      ReadString(stream, text);
      EXPECT_TRUE(text.Empty());
    }
    EXPECT_EQ(PendingIoError(), row.expected);
  }
}

TEST_F(HandleDriverTest, ReadFromHandleSetsTheBufferEnd) {
  FakeFiles()["IN.TXT"].bytes = "abc";
  NameStream(stream_, "IN.TXT");
  OpenForReading(stream_);
  // A stale position that the read must set back to 0; otherwise taking characters would begin
  // past the three that were read.
  stream_.buffer_position = 9;
  EXPECT_EQ(ReadFromHandle(stream_), 0);
  EXPECT_EQ(stream_.buffer_end, 3);
  EXPECT_EQ(stream_.buffer_position, 0);
  EXPECT_EQ(ReadFromHandle(stream_), 0) << "end of the data is no error";
  // No error together with a buffer end of 0 is how the end of the data is told apart from a
  // failure.
  EXPECT_EQ(stream_.buffer_end, 0);
  FakeFileSystemFailures().read_error = EIO;
  // A stale end that must not survive the failed read, or seven old bytes would be taken as fresh
  // input.
  stream_.buffer_end = 7;
  EXPECT_EQ(ReadFromHandle(stream_), 161);
  EXPECT_EQ(stream_.buffer_end, 0) << "a failed read leaves nothing to take";
}

// ---- Closing handles -------------------------------------------------------

TEST_F(HandleDriverTest, CloseHandleStreamNeverClosesTheStandardHandles) {
  // Covers both sides of the boundary: 0 to 4 are left alone, 5 to 7 are passed on to be closed.
  for (std::uint16_t handle = 0; handle <= 7; ++handle) {
    SCOPED_TRACE("handle " + std::to_string(handle));
    ResetFakeFileSystem();
    TextStream stream;
    NameStream(stream, "");
    // The handle is set by hand, without an open, so the routine sees just the number.
    stream.handle = handle;
    // Closing a handle the fake does not know fails; the result is ignored.
    EXPECT_EQ(CloseHandleStream(stream), 0);
    if (handle > 4) {
      EXPECT_EQ(FakeClosedHandles(), std::vector<int>{handle});
    } else {
      EXPECT_TRUE(FakeClosedHandles().empty());
    }
  }
}

TEST_F(HandleDriverTest, ClosingAFileStreamClosesItsHandle) {
  NameStream(stream_, "OUT.TXT");
  OpenForWriting(stream_);
  const int handle = stream_.handle;
  ASSERT_GT(handle, 4);
  CloseStream(stream_);
  EXPECT_EQ(FakeClosedHandles(), (std::vector<int>{handle, handle + 1}))
      << "its handle, then the spare kept over its close";
  EXPECT_EQ(PendingIoError(), 0);
}

TEST_F(HandleDriverTest, AFileStillOpenAtTheEndNeverGetsItsHeldBytes) {
  NameStream(stream_, "VNINSTAL.BAT");
  OpenForWriting(stream_);
  // The line and its CR LF are 23 bytes, well below the 128-byte buffer, so nothing has been
  // handed over when the run ends.
  WriteString(stream_, "install A C DIR FIRST");
  EndWriteLine(stream_);
  // Terminate neither flushes nor closes the stream: the created file exists but stays empty, and
  // a half-finished batch line never reaches it.
  const RunEnd ended = RunToEnd([] { Terminate(0); });
  EXPECT_TRUE(ended.ended);
  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_EQ(FakeFiles()["VNINSTAL.BAT"].bytes, "");
  EXPECT_TRUE(FakeClosedHandles().empty()) << "the operating system closes it";
}

// ---- A lock that cannot be had ---------------------------------------------

int lock_wait_checks = 0;
void EndTheWaitAtItsCheck() {
  ++lock_wait_checks;
  throw ProcessEnded{255, 0};
}

// A file system that refuses locks (NFS without its lock daemon, some FUSE
// file systems) is not waited on: the file is written unlocked, each lock
// tried once, without the notice. A lock another process holds is waited
// for: the wait's check comes, here ending the run.
TEST_F(HandleDriverTest, AFileSystemThatRefusesLocksIsNotWaitedOn) {
  struct Row {
    const char* name;
    int lock_error;
    bool waits;
  };
  const Row rows[] = {
      {"ENOLCK", ENOLCK, false}, {"EOPNOTSUPP", EOPNOTSUPP, false},      {"ENOSYS", ENOSYS, false},
      {"EINVAL", EINVAL, false}, {"held by another", EWOULDBLOCK, true},
  };
  const LockWait previous = ExchangeLockWait({EndTheWaitAtItsCheck});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetFakeFileSystem();
    SetPendingIoError(0);
    lock_wait_checks = 0;
    FakeFileSystemFailures().lock_error = row.lock_error;
    ::testing::internal::CaptureStderr();
    const RunEnd ended = RunToEnd([this] {
      NameStream(stream_, "VNINSTAL.BAT");
      OpenForWriting(stream_);
      WriteString(stream_, "line");
      EndWriteLine(stream_);
      CloseStream(stream_);
    });
    const std::string notice = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ended.ended, row.waits);
    EXPECT_EQ(lock_wait_checks, row.waits ? 1 : 0);
    if (!row.waits) {
      EXPECT_EQ(PendingIoError(), 0);
      EXPECT_EQ(FakeFiles()["VNINSTAL.BAT"].bytes, "line\r\n");
      EXPECT_EQ(FakeLockTries(), 2) << "one try at the write, one at the close";
      EXPECT_EQ(notice, "");
    }
  }
  ExchangeLockWait(previous);
}

// What the program cannot take back it says on standard error, beside the
// run-time error: a file that could not be emptied after a failure, a new
// file that could not be removed. The name holds nothing when the emptying
// worked.
TEST_F(HandleDriverTest, WhatCouldNotBeEmptiedOrRemovedIsSaid) {
  struct Row {
    const char* name;
    FakeFailures failures;
    std::uint16_t expected;
    const char* said;
    const char* left;
  };
  const auto failing = [](int FakeFailures::*member, int error_number) {
    FakeFailures failures;
    failures.*member = error_number;
    return failures;
  };
  FakeFailures write_and_empty = failing(&FakeFailures::write_error, EIO);
  write_and_empty.empty_error = EPERM;
  FakeFailures directory_and_empty = failing(&FakeFailures::directory_sync_error, EIO);
  directory_and_empty.empty_error = EROFS;
  FakeFailures write_and_discard = failing(&FakeFailures::write_error, ENOSPC);
  write_and_discard.discard_error = EACCES;
  const Row rows[] = {
      {"the write fails, the file is emptied", failing(&FakeFailures::write_error, EIO), 160, "",
       ""},
      {"the write fails, and the emptying", write_and_empty, 160,
       "vninstal: VNINSTAL.BAT could not be emptied: Operation not permitted\n", ""},
      {"the directory's sync fails after the rename, and the emptying", directory_and_empty, 160,
       "vninstal: VNINSTAL.BAT could not be emptied: Read-only file system\n", "line\r\n"},
      {"the write fails, the new file stays", write_and_discard, 101,
       "vninstal: the new file for VNINSTAL.BAT could not be removed: Permission denied\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetFakeFileSystem();
    SetPendingIoError(0);
    NameStream(stream_, "VNINSTAL.BAT");
    OpenForWriting(stream_);
    FakeFileSystemFailures() = row.failures;
    WriteString(stream_, "line");
    EndWriteLine(stream_);
    CloseStream(stream_);
    EXPECT_EQ(PendingIoError(), row.expected);
    std::string said;
    for (const FakeWriteRecord& write : FakeWriteLog()) {
      if (write.handle == 2) said += write.bytes;
    }
    EXPECT_EQ(said, row.said);
    EXPECT_EQ(FakeFiles()["VNINSTAL.BAT"].bytes, row.left);
  }
}

// ---- The host file system --------------------------------------------------

class HostFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vn_rt_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr) << std::strerror(errno);
    directory_ = pattern;
    previous_file_system_ = ExchangeFileSystem(HostFileSystem());
    SetPendingIoError(0);
    lowest_free_handle_ = LowestFreeHandle();
  }
  void TearDown() override {
    EXPECT_EQ(LowestFreeHandle(), lowest_free_handle_) << "a closed stream left its handle open";
    SetPendingIoError(0);
    ExchangeFileSystem(previous_file_system_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  static int LowestFreeHandle() {
    // POSIX hands out the lowest free descriptor, so opening anything and closing it again reveals
    // that number. The result is -1 if the open fails.
    const int handle = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (handle >= 0) ::close(handle);
    return handle;
  }

  std::string PathOf(const std::string& name) const { return directory_ + "/" + name; }
  static std::string Contents(const std::string& path) {
    // Binary mode keeps CR LF as written. A file that cannot be opened gives an empty string too.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string directory_;
  TextStream stream_;

 private:
  FileSystem previous_file_system_{};
  int lowest_free_handle_ = -1;
};

TEST_F(HostFileSystemTest, AFileHoldsExactlyTheBytesWritten) {
  const std::string path = PathOf("OUT.TXT");
  NameStream(stream_, path);
  OpenForWriting(stream_);
  ASSERT_EQ(PendingIoError(), 0);
  WriteString(stream_, "abc");
  EndWriteLine(stream_);
  // The line is finished but still held in the buffer; the close puts it into the file.
  EXPECT_EQ(Contents(path), "");
  CloseStream(stream_);
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(Contents(path), "abc\r\n");
}

TEST_F(HostFileSystemTest, CreateTruncatesAnExistingFile) {
  const std::string path = PathOf("OUT.TXT");
  // The temporary stream is destroyed at the end of the statement, so the content is written and
  // the file closed before the next line.
  std::ofstream(path) << "an older and longer content";
  NameStream(stream_, path);
  OpenForWriting(stream_);
  ASSERT_EQ(PendingIoError(), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  WriteString(stream_, "x");
  CloseStream(stream_);
  EXPECT_EQ(Contents(path), "x");
}

TEST_F(HostFileSystemTest, ACreatedFileHasMode0666LessTheUmask) {
  struct Row {
    mode_t mask;
    mode_t expected;
  };
  // The expected mode is 0666 with the mask's bits removed: 027 takes write from the group and
  // everything from others, which leaves 0640.
  const Row rows[] = {{022, 0644}, {077, 0600}, {027, 0640}, {0, 0666}};
  for (const Row& row : rows) {
    SCOPED_TRACE("umask " + std::to_string(row.mask));
    const std::string path = PathOf("MODE" + std::to_string(row.mask));
    // The umask belongs to the whole process, so the old one is put back before the first
    // assertion that could leave the test.
    const mode_t previous = ::umask(row.mask);
    NameStream(stream_, path);
    OpenForWriting(stream_);
    CloseStream(stream_);
    ::umask(previous);
    ASSERT_EQ(PendingIoError(), 0);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // Keeps the permission bits and the set-id and sticky bits, and drops the file type.
    EXPECT_EQ(status.st_mode & 07777, row.expected);
  }
}

TEST_F(HostFileSystemTest, CreateErrorsOnTheHost) {
  std::ofstream(PathOf("plain")) << "x";
  struct Row {
    const char* name;
    std::string path;
    std::uint16_t expected;
  };
  // Both a missing directory (ENOENT) and a plain file in the place of a directory (ENOTDIR) map
  // to 3.
  const Row rows[] = {
      {"missing directory", PathOf("missing/OUT.TXT"), 3},
      {"a path through a plain file", PathOf("plain/OUT.TXT"), 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetPendingIoError(0);
    NameStream(stream_, row.path);
    OpenForWriting(stream_);
    EXPECT_EQ(PendingIoError(), row.expected);
    EXPECT_EQ(stream_.mode, kModeClosed);
  }
  // Creating a file does not create the directories on its path.
  EXPECT_FALSE(std::filesystem::exists(PathOf("missing")));
}

// Only a regular file is written: whatever else stands at the name is
// refused at once as access denied and left as it is, and a link is never
// followed, not even to a regular file.
TEST_F(HostFileSystemTest, OnlyARegularFileIsTaken) {
  const std::string kOld = "an older line\r\n";
  std::ofstream(PathOf("target")) << kOld;
  std::filesystem::create_symlink(PathOf("target"), PathOf("link"));
  std::filesystem::create_symlink(PathOf("nowhere"), PathOf("dangling"));
  // The two links point at each other. The expected number is 5, as for other links, although
  // ELOOP on its own maps to 3.
  std::filesystem::create_symlink(PathOf("loop_b"), PathOf("loop_a"));
  std::filesystem::create_symlink(PathOf("loop_a"), PathOf("loop_b"));
  std::filesystem::create_symlink("/dev/null", PathOf("null_link"));
  std::filesystem::create_directory(PathOf("sub"));
  std::ofstream(PathOf("precious.txt")) << kOld;
  // precious.txt is a regular file but now has two names, which is reason enough to refuse it:
  // emptying it through one name would lose the content under the other.
  std::filesystem::create_hard_link(PathOf("precious.txt"), PathOf("second_name"));
  // Nobody reads this FIFO, so an ordinary blocking open for writing would hang here; the driver
  // must refuse it without waiting.
  ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(PathOf("read_fifo").c_str(), 0600), 0);
  // A FIFO with a reader opens at once; it is refused all the same.
  const int reader = ::open(PathOf("read_fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int socket_handle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(socket_handle, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = PathOf("socket");
  // Strictly less, because the copy below includes the terminating zero.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  // Binding is what creates the socket's entry in the directory.
  ASSERT_EQ(::bind(socket_handle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const char* const names[] = {"link", "dangling",  "loop_a", "null_link",  "sub",
                               "fifo", "read_fifo", "socket", "second_name"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    SetPendingIoError(0);
    NameStream(stream_, PathOf(name));
    OpenForWriting(stream_);
    EXPECT_EQ(PendingIoError(), 5);
    EXPECT_EQ(stream_.mode, kModeClosed);
  }
  SetPendingIoError(0);
  NameStream(stream_, "/dev/null");
  OpenForWriting(stream_);
  EXPECT_EQ(PendingIoError(), 5) << "a device, named without a link";
  EXPECT_EQ(Contents(PathOf("target")), kOld) << "a link is not followed";
  EXPECT_FALSE(std::filesystem::exists(PathOf("nowhere"))) << "a dangling link creates nothing";
  EXPECT_TRUE(std::filesystem::is_symlink(PathOf("link")));
  EXPECT_EQ(Contents(PathOf("precious.txt")), kOld) << "a second name is not emptied through";
  // Still two names for one file, so the refused open neither unlinked nor replaced either of
  // them.
  EXPECT_EQ(std::filesystem::hard_link_count(PathOf("precious.txt")), 2u);
  char byte = 0;
  // Both 0 (no writer) and -1 (nothing to read yet) are fine; only a result of 1 would mean that a
  // byte got through.
  EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing reached the FIFO's reader";
  ::close(reader);
  ::close(socket_handle);
}

// A run that writes a shorter line over a file into which another writer
// put more leaves its own bytes and nothing behind them.
TEST_F(HostFileSystemTest, ClosingCutsTheFileToWhatWasWritten) {
  const std::string path = PathOf("VNINSTAL.BAT");
  NameStream(stream_, path);
  OpenForWriting(stream_);
  ASSERT_EQ(PendingIoError(), 0);
  // Stands for the other writer and puts 26 bytes into the file while the stream has it open. The
  // stream then writes 7 bytes over the front, and without the cut at the close the other 19 would
  // stay behind them.
  std::ofstream(path, std::ios::binary) << "install A: C: LONGNAME Y\r\n";
  WriteString(stream_, "short");
  EndWriteLine(stream_);
  CloseStream(stream_);
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(Contents(path), "short\r\n");
}

// Root may write any file, so as root the open is tried in a child that has
// become the user nobody, whose own file and directory these then are: only
// the file's mode stands in the way.
TEST_F(HostFileSystemTest, AnExistingReadOnlyFileIsAccessDenied) {
  const std::string path = PathOf("VNINSTAL.BAT");
  std::ofstream(path) << "old";
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // Returns the number as an int so that it can also serve as the child's exit status.
  const auto open_for_writing = [&] {
    NameStream(stream_, path);
    OpenForWriting(stream_);
    return static_cast<int>(PendingIoError());
  };
  if (::geteuid() != 0) {
    EXPECT_EQ(open_for_writing(), 5);
  } else {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // mkdtemp makes the directory accessible to its owner only, so the child could not even reach
    // the file unless nobody owned the directory.
    ASSERT_EQ(::chown(directory_.c_str(), uid, gid), 0) << std::strerror(errno);
    ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << std::strerror(errno);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1) << std::strerror(errno);
    if (child == 0) {
      ::alarm(30);  // a hung child ends by itself
      // Groups are dropped before the user, because after setuid the process no longer has the
      // right to change them. Status 100 is kept for this failure.
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(100);
      // Leaves by _exit, so the child runs no exit handlers and no TearDown, which would remove
      // the directory the parent still needs.
      if (::geteuid() == 0) ::_exit(101);
      ::_exit(open_for_writing());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child) << std::strerror(errno);
    // A child ended by a signal, such as the alarm, has no exit status to compare, so that is
    // ruled out first.
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    ASSERT_NE(WEXITSTATUS(status), 100) << "the child could not become nobody";
    EXPECT_EQ(WEXITSTATUS(status), 5);
  }
  // Runs in the parent for both branches; the refused open must not have cut the file.
  EXPECT_EQ(Contents(path), "old");
}

TEST_F(HostFileSystemTest, ReadingAMissingFileIsPathNotFound) {
  NameStream(stream_, PathOf("NONE.TXT"));
  OpenForReading(stream_);
  EXPECT_EQ(PendingIoError(), 3);
  EXPECT_EQ(stream_.mode, kModeClosed);
}

TEST_F(HostFileSystemTest, ReadsLinesBackAndReleasesTheHandle) {
  const std::string path = PathOf("IN.TXT");
  std::ofstream(path, std::ios::binary) << "one\r\ntwo\nmore\r\nlast";
  NameStream(stream_, path);
  OpenForReading(stream_);
  ASSERT_EQ(PendingIoError(), 0);
  const int handle = stream_.handle;
  ASSERT_GT(handle, 4);
  std::vector<std::string> lines;
  for (int i = 0; i < 4; ++i) {
    BoundedString text(80);
    ReadString(stream_, text);
    EndReadLine(stream_);
    lines.emplace_back(text.View());
  }
  // Only CR LF ends a line here, so the bare LF stays inside the second one. The last line counts
  // without a line end, and the fourth read, past the end, gives an empty text and no error.
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two\nmore", "last", ""}));
  EXPECT_EQ(PendingIoError(), 0);
  CloseStream(stream_);
  errno = 0;
  // Asking for the flags of a closed descriptor fails with EBADF, which proves that the close
  // reached the operating system. errno is cleared first because a successful call would leave it
  // alone.
  EXPECT_EQ(::fcntl(handle, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

// ---- A lock that another process holds --------------------------------------

constexpr std::string_view kNoticeStart = "vninstal: waiting for another process to unlock ";

// What the layers above see of a wait: the checks, the resume, and a way
// to let the lock go from within the wait, as the other process would.
struct WaitSeen {
  int checks = 0;
  int resumes = 0;
  int release_after_checks = -1;  // -1: never
  bool end_at_first_check = false;
  int holder = -1;
};
// The two hooks below take no arguments, so what they count and what they act on has to live at
// namespace scope.
WaitSeen wait_seen;

void CheckDuringWait() {
  ++wait_seen.checks;
  if (wait_seen.end_at_first_check) throw ProcessEnded{255, 0};
  if (wait_seen.checks == wait_seen.release_after_checks) (void)::flock(wait_seen.holder, LOCK_UN);
}
void ResumeAfterWait() {
  ++wait_seen.resumes;
}
// The layers above say what is waited for, as the installer's own line does.
void SayWaitBegins(const char* name) {
  const std::string notice = std::string(kNoticeStart) + name + "\n";
  (void)!::write(2, notice.data(), notice.size());
}

class HostLockTest : public HostFileSystemTest {
 protected:
  void SetUp() override {
    HostFileSystemTest::SetUp();
    path_ = PathOf("VNINSTAL.BAT");
    std::ofstream(path_) << "an older line\r\n";
    // Locks belong to open files: a second open of the file stands for the
    // other process.
    wait_seen = {};
    wait_seen.holder = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(wait_seen.holder, 0);
    previous_wait_ = ExchangeLockWait({CheckDuringWait, ResumeAfterWait, SayWaitBegins});
  }
  void TearDown() override {
    ExchangeLockWait(previous_wait_);
    ::close(wait_seen.holder);
    HostFileSystemTest::TearDown();
  }
  void HoldTheLock() { ASSERT_EQ(::flock(wait_seen.holder, LOCK_EX | LOCK_NB), 0); }

  std::string path_;

 private:
  LockWait previous_wait_{};
};

// Create and the final write's lock both wait while the other holds the
// lock, say so once, check for the program's end before each try, and go
// on once it is let go; a free lock is taken without a word.
TEST_F(HostLockTest, AHeldLockIsWaitedForWithOneNoticeAndChecksBetweenTries) {
  struct Row {
    const char* name;
    bool held;
    bool by_create;  // else by lock on a handle of the test's own
  };
  const Row rows[] = {
      {"create, lock free", false, true},
      {"create, lock held", true, true},
      {"lock, free", false, false},
      {"lock, held", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Written anew for each row, because create empties the file.
    std::ofstream(path_) << "an older line\r\n";
    // Only the counters are reset; assigning a fresh WaitSeen would lose the holder's descriptor.
    wait_seen.checks = wait_seen.resumes = 0;
    // The third check releases the lock, so a held row sees exactly three checks and then one
    // resume.
    wait_seen.release_after_checks = 3;
    if (row.held) HoldTheLock();
    ::testing::internal::CaptureStderr();
    int handle = -1;
    if (row.by_create) {
      handle = HostFileSystem().create(path_.c_str());
    } else {
      handle = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      // Here the name is only text for the notice, while create shows the path it was given.
      EXPECT_EQ(HostFileSystem().lock(handle, "VNINSTAL.BAT"), 0);
    }
    const std::string notice = ::testing::internal::GetCapturedStderr();
    ASSERT_GE(handle, 0);
    if (row.held) {
      EXPECT_EQ(notice,
                std::string(kNoticeStart) + (row.by_create ? path_ : "VNINSTAL.BAT") + "\n");
      EXPECT_EQ(wait_seen.checks, 3) << "one check before each try that failed";
      EXPECT_EQ(wait_seen.resumes, 1);
    } else {
      EXPECT_EQ(notice, "");
      EXPECT_EQ(wait_seen.checks, 0);
      EXPECT_EQ(wait_seen.resumes, 0);
    }
    // Taking the lock alone does not touch the content; only create cuts the file.
    EXPECT_EQ(Contents(path_), row.by_create ? "" : "an older line\r\n");
    // Create lets the lock go once the file is cut; lock keeps it.
    const bool kept = ::flock(wait_seen.holder, LOCK_EX | LOCK_NB) != 0;
    // The holder tries to lock again: it fails while the handle under test still has the lock, and
    // succeeds after create. A successful try takes the lock, so it is released again below.
    EXPECT_EQ(kept, !row.by_create);
    (void)::flock(wait_seen.holder, LOCK_UN);
    ::close(handle);
  }
}

// The check ends the program from within the wait (here by the test's
// process end): the wait never swallows it, and a file never taken keeps
// its content.
TEST_F(HostLockTest, TheCheckEndsTheWait) {
  HoldTheLock();
  wait_seen.end_at_first_check = true;
  const int handle = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(handle, 0);
  ::testing::internal::CaptureStderr();
  // The lock call never returns here. The exception from the first check passes through it and
  // RunToEnd turns it into the exit code.
  const RunEnd ended = RunToEnd([handle] { (void)HostFileSystem().lock(handle, "VNINSTAL.BAT"); });
  const std::string notice = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ended.ended);
  EXPECT_EQ(ended.exit_code, 255);
  EXPECT_EQ(wait_seen.checks, 1);
  // Resuming belongs to a wait that got its lock; one that ends the run must not report it.
  EXPECT_EQ(wait_seen.resumes, 0);
  EXPECT_EQ(notice.rfind(kNoticeStart, 0), 0u) << notice;
  EXPECT_EQ(Contents(path_), "an older line\r\n");
  ::close(handle);
}

// The host gives out its lowest free descriptor; a file must still not get
// one of the handles 0-4, which are never closed.
TEST_F(HostFileSystemTest, AFileNeverGetsAStandardHandle) {
  const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  // The test needs a free number among 0 to 4 for the host to hand out first. If all are taken, a
  // file would land above 4 by itself and nothing would be shown.
  if (lowest_free > 4) GTEST_SKIP() << "handles 0-4 are all in use here";
  const std::string path = PathOf("LOW.TXT");
  std::ofstream(path) << "x";
  struct Row {
    const char* name;
    int (*open)(const char*);
  };
  const Row rows[] = {{"create", HostFileSystem().create},
                      {"open for reading", HostFileSystem().open_for_reading}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int handle = row.open(path.c_str());
    EXPECT_GT(handle, 4);
    // The flag has to be on the handle finally returned, or programs started later would inherit
    // it.
    EXPECT_NE(::fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
    errno = 0;
    // The host first gives out the low number, so that descriptor must be closed once the file has
    // its higher one. EBADF shows that nothing holds it.
    EXPECT_EQ(::fcntl(lowest_free, F_GETFD), -1) << "the low handle is not left behind";
    EXPECT_EQ(errno, EBADF);
    ::close(handle);
  }
}

TEST_F(HostFileSystemTest, TellsDevicesFromFiles) {
  const std::string path = PathOf("plain");
  std::ofstream(path) << "x";
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  ASSERT_GE(device, 0);
  EXPECT_FALSE(HostFileSystem().is_character_device(file));
  EXPECT_TRUE(HostFileSystem().is_character_device(device));
  // An invalid handle counts as no device.
  EXPECT_FALSE(HostFileSystem().is_character_device(-1));
  ::close(file);
  ::close(device);
}

// The close of a written file cuts its replacement, syncs it, checks that
// the name still names the file opened, renames the replacement over it,
// syncs the directory and closes it; each result counts, the first failure
// wins, every handle is closed whatever happens, and after any failure the
// name holds nothing and no replacement is left: a part of the batch line
// would be a command with answers missing. A second handle, kept over the
// close, empties the file when the close itself fails.
TEST_F(HandleDriverTest, AFailureToPutTheFileOnTheMediumIsReportedAtTheCloseAndEmptiesIt) {
  using Calls = std::vector<std::string>;
  struct Row {
    const char* name;
    int cut_error;
    int sync_error;
    int close_error;
    std::uint16_t expected;
    Calls calls;
    int rename_error = 0;
    int directory_sync_error = 0;
    int resync_error = 0;  // the file's sync after the rename
  };
  const Calls kWhole = {"cut",  "sync",           "check",     "put",   "close",
                        "sync", "sync directory", "duplicate", "close", "close"};
  const Calls kEmptied = {"cut", "sync", "discard", "empty", "close"};
  const Calls kEmptiedAfterTheClose = {"cut",   "sync",  "check",          "put",
                                       "close", "sync",  "sync directory", "duplicate",
                                       "close", "empty", "close"};
  const Calls kNotRenamed = {"cut", "sync", "check", "put", "discard", "empty", "close"};
  const Calls kEmptiedAfterTheRename = {"cut",  "sync",           "check", "put",  "close",
                                        "sync", "sync directory", "empty", "close"};
  const Row rows[] = {
      {"everything succeeds", 0, 0, 0, 0, kWhole},
      {"sync: I/O error", 0, EIO, 0, 160, kEmptied},
      {"sync: disk full", 0, ENOSPC, 0, 101, kEmptied},
      {"sync: quota", 0, EDQUOT, 0, 101, kEmptied},
      {"close: I/O error (a network file system)", 0, 0, EIO, 160, kEmptiedAfterTheClose},
      {"close: disk full", 0, 0, ENOSPC, 101, kEmptiedAfterTheClose},
      {"cut: size limit", EFBIG, 0, 0, 101, kEmptied},
      {"cut and sync fail: the first failure stays", EFBIG, EIO, 0, 101, kEmptied},
      {"rename: I/O error", 0, 0, 0, 160, kNotRenamed, EIO},
      {"rename: the directory is full", 0, 0, 0, 101, kNotRenamed, ENOSPC},
      {"directory sync: I/O error", 0, 0, 0, 160, kEmptiedAfterTheRename, 0, EIO},
      // The file's entry under its new name reaches the medium with the file (vfat).
      {"the file's sync after the rename: I/O error", 0, 0, 0, 160, kEmptiedAfterTheRename, 0, 0,
       EIO},
  };
  static int cut_error = 0;
  static int sync_error = 0;
  static int resync_error = 0;
  static int syncs = 0;
  static int close_error = 0;
  static int replacement_handle = 0;
  static Calls calls;
  FileSystem file_system = CurrentFileSystem();
  static FileSystem fake;
  fake = file_system;
  file_system.cut = [](int handle) {
    calls.emplace_back("cut");
    return cut_error != 0 ? -cut_error : fake.cut(handle);
  };
  file_system.sync = [](int handle) {
    calls.emplace_back("sync");
    const int error = ++syncs == 1 ? sync_error : resync_error;
    return error != 0 ? -error : fake.sync(handle);
  };
  file_system.empty = [](int handle) {
    calls.emplace_back("empty");
    return fake.empty(handle);
  };
  file_system.duplicate = [](int handle) {
    calls.emplace_back("duplicate");
    return fake.duplicate(handle);
  };
  file_system.check_name = [](int handle, const char* name) {
    calls.emplace_back("check");
    return fake.check_name(handle, name);
  };
  file_system.put_in_place = [](int replacement, int handle, const char* name) {
    calls.emplace_back("put");
    return fake.put_in_place(replacement, handle, name);
  };
  file_system.sync_directory = [](const char* name) {
    calls.emplace_back("sync directory");
    return fake.sync_directory(name);
  };
  file_system.discard = [](int replacement) {
    calls.emplace_back("discard");
    return fake.discard(replacement);
  };
  // Only the replacement's own handle fails to close; the spare closes well.
  file_system.close = [](int handle) {
    calls.emplace_back("close");
    const int result = fake.close(handle);
    return close_error != 0 && handle == replacement_handle ? -close_error : result;
  };
  ExchangeFileSystem(file_system);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    cut_error = row.cut_error;
    sync_error = row.sync_error;
    resync_error = row.resync_error;
    syncs = 0;
    close_error = row.close_error;
    FakeFileSystemFailures().rename_error = row.rename_error;
    FakeFileSystemFailures().directory_sync_error = row.directory_sync_error;
    calls.clear();
    SetPendingIoError(0);
    NameStream(stream_, "VNINSTAL.BAT");
    OpenForWriting(stream_);
    // The replacement is made at the first write, on the next handle.
    replacement_handle = stream_.handle + 1;
    WriteString(stream_, "line");
    EndWriteLine(stream_);
    CloseStream(stream_);
    EXPECT_EQ(PendingIoError(), row.expected);
    EXPECT_EQ(calls, row.calls);
    EXPECT_EQ(FakeFiles()["VNINSTAL.BAT"].bytes, row.expected == 0 ? "line\r\n" : "");
    EXPECT_EQ(FakeFiles().count("VNINSTAL.BAT.new"), 0u) << "the replacement is left";
    EXPECT_EQ(stream_.mode, kModeClosed);
  }
  FakeFileSystemFailures() = {};
  // A stream that only read is closed without a cut or a sync, and its
  // close is not looked at.
  FakeFiles()["IN.TXT"].bytes = "x";
  close_error = EIO;
  calls.clear();
  SetPendingIoError(0);
  NameStream(stream_, "IN.TXT");
  OpenForReading(stream_);
  replacement_handle = stream_.handle;
  CloseStream(stream_);
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(calls, Calls{"close"});
}

}  // namespace
