// The stream record's state machine, the entry checks and the write and read
// steps, over a recording driver and over the handle driver on the in-memory
// file system.
#include "text_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_system.h"
#include "handle_driver.h"
#include "io_error.h"
#include "runtime_fixture.h"
#include "termination.h"
#include "test_platform.h"

namespace {

// Any number that is none of the three kMode constants serves here, because the checks compare the
// mode field and treat everything else as a record NameStream has not set up. The rows also try 0
// for the same purpose.
constexpr std::uint16_t kNeverNamed = 0x1234;

// A driver that logs its calls. Writing, the transfer routine collects the
// bytes held; reading, it refills from `source` in buffer-size pieces.
std::vector<std::string> driver_log;
// Gathers bytes over all transfers until BringInto or SetUp clears it, so a test sees one joined
// text however many pieces it arrived in.
std::string delivered;
// Consumed from the front by each refill. What is left in it shows how much the stream has taken.
std::string source;
// The four results are returned after the routine has done its work, and a nonzero one is the
// error number the stream has to store. They outlive a row and a test, so table loops and SetUp
// put them back to 0.
std::uint16_t open_result = 0;
std::uint16_t transfer_result = 0;
std::uint16_t flush_result = 0;
std::uint16_t close_result = 0;

// One routine serves both directions and picks by mode, so the mode must already be set when the
// stream calls it. The buffer is emptied or refilled even when transfer_result is nonzero, which
// the tests of failing transfers count on.
std::uint16_t RecordTransfer(TextStream& stream) {
  if (stream.mode == kModeWriting) {
    driver_log.push_back("transfer " + std::to_string(stream.buffer_position));
    delivered.append(stream.buffer, stream.buffer_position);
    // The stream leaves resetting the position to its transfer routine. Without this the buffer
    // would still count as full after a hand-over.
    stream.buffer_position = 0;
  } else {
    driver_log.push_back("refill");
    // The smaller of the two keeps the copy inside the buffer and makes the count fit the 16-bit
    // buffer_end. An empty source gives 0, so position and end are equal and the reader sees the
    // end of the data.
    const std::size_t count = std::min<std::size_t>(source.size(), stream.buffer_size);
    std::memcpy(stream.buffer, source.data(), count);
    source.erase(0, count);
    stream.buffer_position = 0;
    stream.buffer_end = static_cast<std::uint16_t>(count);
  }
  return transfer_result;
}

// Leaves the buffer alone, as a driver for files may, so a test can still inspect the bytes after
// a statement has ended.
std::uint16_t RecordFlush(TextStream& /*stream*/) {
  driver_log.push_back("flush");
  return flush_result;
}

std::uint16_t RecordClose(TextStream& /*stream*/) {
  driver_log.push_back("close");
  return close_result;
}

// The other three routines are installed by the open itself, even when open_result makes it fail.
// A stream that is only named therefore has the recorder's open routine and nothing else of it.
std::uint16_t RecordOpen(TextStream& stream) {
  driver_log.push_back("open");
  stream.transfer_routine = RecordTransfer;
  stream.flush_routine = RecordFlush;
  stream.close_routine = RecordClose;
  return open_result;
}

// A closed stream served by the recording driver.
void NameRecorded(TextStream& stream) {
  // Naming has to come first: NameStream puts the handle driver's open routine into the record and
  // would undo the next assignment.
  NameStream(stream, "REC");
  stream.open_routine = RecordOpen;
}

// Brings a recorded stream into `mode` and forgets the driver calls made.
void BringInto(TextStream& stream, std::uint16_t mode) {
  // Reaches reading and writing through the real open calls, so open_result must be 0 here or the
  // stream stays closed. The pending error number is not cleared, so callers set it afterwards.
  NameRecorded(stream);
  if (mode == kModeReading) OpenForReading(stream);
  if (mode == kModeWriting) OpenForWriting(stream);
  // No stream call produces such a mode, so it is written straight into the record.
  if (mode != kModeClosed && mode != kModeReading && mode != kModeWriting) stream.mode = mode;
  // Drops the "open" entry made by the setup, so that the log a test compares holds just the calls
  // of the operation under test.
  driver_log.clear();
  delivered.clear();
}

class TextStreamTest : public RuntimeFixture {
 protected:
  // The recorder's variables are globals and survive from one test to the next, unlike the fixture
  // object, so they are reset here.
  void SetUp() override {
    RuntimeFixture::SetUp();
    driver_log.clear();
    delivered.clear();
    source.clear();
    open_result = transfer_result = flush_result = close_result = 0;
  }

  // A new one for each test, as GoogleTest builds a new fixture object every time. Table tests
  // declare a stream per row instead, so that no row inherits buffer state from the one before.
  TextStream stream_;
};

using Log = std::vector<std::string>;

// ---- Mode transitions ----------------------------------------------------

struct ModeCase {
  const char* name;
  std::uint16_t mode_before;
  std::uint16_t pending_before;
  // Applies to the open made by the operation, not to the one that brings the stream into
  // mode_before.
  std::uint16_t open_result;
  void (*operation)(TextStream&);
  std::uint16_t mode_after;
  std::uint16_t pending_after;
  // The driver calls in exact order. An empty list means the driver must not be reached at all.
  Log calls;
};

// Gives NameStream the one-argument shape that the operation column needs.
void NameAgain(TextStream& stream) {
  NameStream(stream, "OTHER");
}

// Each row runs one operation from a given mode and pending number. Open and close are the calls
// that still act while a number is pending: an open that fails replaces it, while a success leaves
// it, so 7 stays 7 after a good open and becomes 5 after an open that returns 5.
TEST_F(TextStreamTest, ModeTransitions) {
  const ModeCase cases[] = {
      {"closed, open for writing succeeds",
       kModeClosed,
       0,
       0,
       OpenForWriting,
       kModeWriting,
       0,
       {"open"}},
      {"closed, open for reading succeeds",
       kModeClosed,
       0,
       0,
       OpenForReading,
       kModeReading,
       0,
       {"open"}},
      {"closed, open fails: stays closed with the number",
       kModeClosed,
       0,
       3,
       OpenForWriting,
       kModeClosed,
       3,
       {"open"}},
      {"a failed open replaces a pending number",
       kModeClosed,
       7,
       5,
       OpenForReading,
       kModeClosed,
       5,
       {"open"}},
      {"a successful open keeps a pending number",
       kModeClosed,
       7,
       0,
       OpenForWriting,
       kModeWriting,
       7,
       {"open"}},
      {"writing, reopen for reading closes first",
       kModeWriting,
       0,
       0,
       OpenForReading,
       kModeReading,
       0,
       {"transfer 0", "close", "open"}},
      {"reading, reopen for writing closes first",
       kModeReading,
       0,
       0,
       OpenForWriting,
       kModeWriting,
       0,
       {"close", "open"}},
      {"writing, reopen whose open fails ends closed",
       kModeWriting,
       0,
       4,
       OpenForWriting,
       kModeClosed,
       4,
       {"transfer 0", "close", "open"}},
      {"never named, open for writing is 102",
       kNeverNamed,
       0,
       0,
       OpenForWriting,
       kNeverNamed,
       102,
       {}},
      {"never named (mode 0), open for reading replaces a pending number with 102",
       0,
       7,
       0,
       OpenForReading,
       0,
       102,
       {}},
      {"closed, close is 103", kModeClosed, 0, 0, CloseStream, kModeClosed, 103, {}},
      {"never named, close is 103 and the mode stays",
       kNeverNamed,
       7,
       0,
       CloseStream,
       kNeverNamed,
       103,
       {}},
      {"writing, close hands over then closes",
       kModeWriting,
       0,
       0,
       CloseStream,
       kModeClosed,
       0,
       {"transfer 0", "close"}},
      {"reading, close only closes", kModeReading, 0, 0, CloseStream, kModeClosed, 0, {"close"}},
      {"close acts while an error is pending and keeps it",
       kModeWriting,
       7,
       0,
       CloseStream,
       kModeClosed,
       7,
       {"transfer 0", "close"}},
      {"NameStream on an open stream: closed, nothing closed",
       kModeWriting,
       0,
       0,
       NameAgain,
       kModeClosed,
       0,
       {}},
  };
  for (const ModeCase& row : cases) {
    SCOPED_TRACE(row.name);
    TextStream stream;
    BringInto(stream, row.mode_before);
    // Set after BringInto, so the setup cannot change the number the row starts with.
    SetPendingIoError(row.pending_before);
    // Must follow BringInto. Set earlier, the 4 of the failing reopen row would already fail the
    // setup's open, and the row would start closed rather than writing.
    open_result = row.open_result;
    row.operation(stream);
    EXPECT_EQ(stream.mode, row.mode_after);
    EXPECT_EQ(PendingIoError(), row.pending_after);
    // Closing a writing stream hands over even an empty buffer, hence "transfer 0". Closing a
    // reading stream makes no transfer, since unread bytes are simply dropped.
    EXPECT_EQ(driver_log, row.calls);
    // Lets the next row's BringInto open its stream successfully.
    open_result = 0;
  }
}

TEST_F(TextStreamTest, OpeningEmptiesTheBuffer) {
  TextStream stream;
  BringInto(stream, kModeReading);
  // Positions 3 and 9 stand for six unread bytes. If opening kept them, the first read would
  // return old buffer contents instead of asking the driver.
  stream.buffer_position = 3;
  stream.buffer_end = 9;
  OpenForReading(stream);
  EXPECT_EQ(stream.buffer_position, 0);
  EXPECT_EQ(stream.buffer_end, 0);
}

// A failing hand-over must not keep the close routine from running, or the driver's resource would
// stay open. Each failure is stored as it happens, so with 101 and then 6 the number left is 6.
TEST_F(TextStreamTest, CloseStoresFailuresOfEachStepAndStillEndsClosed) {
  struct Row {
    const char* name;
    std::uint16_t transfer;
    std::uint16_t close;
    std::uint16_t expected;
  };
  const Row rows[] = {
      {"hand-over fails", 101, 0, 101},
      {"close routine fails", 0, 6, 6},
      {"both fail: the later one stays", 101, 6, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TextStream stream;
    BringInto(stream, kModeWriting);
    // The row before leaves its number pending, and WriteString would then write nothing.
    SetPendingIoError(0);
    // Two bytes fit in the buffer, so the transfer happens at the close and not during this write.
    WriteString(stream, "ab");
    transfer_result = row.transfer;
    close_result = row.close;
    CloseStream(stream);
    EXPECT_EQ(PendingIoError(), row.expected);
    EXPECT_EQ(stream.mode, kModeClosed);
    // The "close" entry is expected in the hand-over failure rows too.
    EXPECT_EQ(driver_log, (Log{"transfer 2", "close"}));
    EXPECT_EQ(delivered, "ab");
    transfer_result = close_result = 0;
  }
}

// ---- Entry checks ----------------------------------------------------------

void WriteAbc(TextStream& stream) {
  WriteString(stream, "abc");
}
// Meant for reads that are refused. The destination starts as "old", so finding it empty proves
// that ReadString clears it even when it takes no data.
void ReadInto(TextStream& stream) {
  BoundedString text(80, "old");
  ReadString(stream, text);
  EXPECT_TRUE(text.Empty()) << "destination left as " << text.View();
}

// The mode is checked before the pending number. A step in the wrong mode therefore overwrites
// what is pending: 5 becomes 105 for a write step, and 3 becomes 104 for a read step.
TEST_F(TextStreamTest, EntryChecksReplaceAPendingNumber) {
  struct Row {
    const char* name;
    std::uint16_t mode;
    std::uint16_t pending_before;
    void (*step)(TextStream&);
    std::uint16_t expected;
  };
  const Row rows[] = {
      {"WriteString on a reading stream, 5 pending", kModeReading, 5, WriteAbc, 105},
      {"WriteString on a closed stream", kModeClosed, 0, WriteAbc, 105},
      {"EndWrite on a closed stream, 101 pending", kModeClosed, 101, EndWrite, 105},
      {"EndWriteLine on a never-named record", kNeverNamed, 0, EndWriteLine, 105},
      {"EndWriteLine on a reading stream, 150 pending", kModeReading, 150, EndWriteLine, 105},
      {"ReadString on a writing stream, 3 pending", kModeWriting, 3, ReadInto, 104},
      {"ReadString on a never-named record", kNeverNamed, 0, ReadInto, 104},
      {"EndReadLine on a closed stream", kModeClosed, 0, EndReadLine, 104},
      {"EndReadLine on a writing stream, 105 pending", kModeWriting, 105, EndReadLine, 104},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TextStream stream;
    BringInto(stream, row.mode);
    // Gives a read that wrongly goes ahead something to take, so it would show in the log and in
    // the destination.
    source = "data\r\n";
    SetPendingIoError(row.pending_before);
    row.step(stream);
    EXPECT_EQ(PendingIoError(), row.expected);
    EXPECT_EQ(stream.mode, row.mode);
    // Shows that a refused write put no characters into the buffer, not even a line end.
    EXPECT_EQ(stream.buffer_position, 0);
    // The message is evaluated only when the check fails, which means the log has an entry, so
    // front() is never called on an empty vector.
    EXPECT_TRUE(driver_log.empty()) << "first call: " << driver_log.front();
  }
}

// The counterpart with the right mode in each row: the number already pending is kept, and the
// step leaves buffer, driver and source as they were.
TEST_F(TextStreamTest, StepsDoNothingWhileAnErrorIsPending) {
  struct Row {
    const char* name;
    std::uint16_t mode;
    void (*step)(TextStream&);
  };
  const Row rows[] = {
      {"WriteString", kModeWriting, WriteAbc},
      {"EndWriteLine", kModeWriting, EndWriteLine},
      {"EndWrite calls no flush", kModeWriting, EndWrite},
      {"ReadString takes nothing", kModeReading, ReadInto},
      {"EndReadLine skips nothing, no flush", kModeReading, EndReadLine},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TextStream stream;
    BringInto(stream, row.mode);
    source = "data\r\n";
    SetPendingIoError(7);
    row.step(stream);
    EXPECT_EQ(PendingIoError(), 7);
    EXPECT_EQ(stream.buffer_position, 0);
    EXPECT_TRUE(driver_log.empty()) << "first call: " << driver_log.front();
    // A refill would have removed these six bytes, as they fit in one buffer.
    EXPECT_EQ(source, "data\r\n");
  }
}

// ---- Write steps -----------------------------------------------------------

TEST_F(TextStreamTest, AFailedHandOverStopsOnlyTheFollowingSteps) {
  TextStream stream;
  BringInto(stream, kModeWriting);
  transfer_result = 101;
  // The buffer holds 128 bytes. The first 128 characters fill it and cause the failing transfer,
  // and the other 2 follow within the same call, because the pending number is looked at when a
  // step begins and not for each character.
  WriteString(stream, std::string(130, 'x'));
  EXPECT_EQ(PendingIoError(), 101);
  EXPECT_EQ(stream.buffer_position, 2) << "the rest of the step lands in the emptied buffer";
  WriteString(stream, "more");
  EndWriteLine(stream);
  // Neither the four characters of "more" nor the CR LF were added.
  EXPECT_EQ(stream.buffer_position, 2);
  EXPECT_EQ(driver_log, (Log{"transfer 128"})) << "no flush while the error is pending";
}

// WriteString alone calls no flush; ending the statement does, once. The position becomes 4 from
// two characters plus CR LF, and the bytes stay because the recorder's flush does not empty the
// buffer.
TEST_F(TextStreamTest, EndWriteFlushesOnceAndStoresItsFailure) {
  TextStream stream;
  BringInto(stream, kModeWriting);
  WriteString(stream, "ab");
  EndWriteLine(stream);
  EXPECT_EQ(driver_log, (Log{"flush"}));
  EXPECT_EQ(stream.buffer_position, 4);
  EXPECT_EQ(std::string(stream.buffer, 4), "ab\r\n");
  flush_result = 160;
  // A result from the flush routine becomes the pending number just as one from a transfer does.
  EndWrite(stream);
  EXPECT_EQ(PendingIoError(), 160);
}

TEST_F(TextStreamTest, WidthPadsOnTheLeft) {
  struct Row {
    const char* name;
    std::string text;
    // Signed, so that a negative width can be passed. The padding is width minus length when that
    // is above 0: width 5 with "abc" gives 2 blanks, while -5 gives none.
    std::int16_t width;
    std::string expected;
  };
  const Row rows[] = {
      {"wider field", "abc", 5, "  abc"},
      {"field of the text's length", "abc", 3, "abc"},
      {"narrower field does not cut", "abc", 2, "abc"},
      {"width 0", "abc", 0, "abc"},
      {"negative width", "abc", -5, "abc"},
      {"empty text, width 0 writes nothing", "", 0, ""},
      {"empty text, width 2", "", 2, "  "},
      {"text with its own blanks", " a", 3, "  a"},
      {"padding across a hand-over", "x", 200, std::string(199, ' ') + "x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TextStream stream;
    BringInto(stream, kModeWriting);
    WriteString(stream, row.text, row.width);
    // Hands over what is still in the buffer. Of the 200 bytes in the last row, 128 go out during
    // the write and 72 only here.
    CloseStream(stream);
    EXPECT_EQ(delivered, row.expected);
    EXPECT_EQ(PendingIoError(), 0);
  }
}

// The record is filled with values that differ from a fresh one, by normal calls and by hand, so
// each field checked below must have been reset by NameStream itself.
TEST_F(TextStreamTest, NameStreamResetsTheRecord) {
  char outside[16];
  NameRecorded(stream_);
  SetStreamBuffer(stream_, outside, sizeof outside);
  OpenForWriting(stream_);
  WriteString(stream_, "abc");
  stream_.handle = 9;
  stream_.buffer_end = 3;

  // The stream is still open for writing with "abc" in its buffer. Naming neither hands these
  // bytes over nor closes anything; they are lost, and the new file later holds just "xyz".
  NameStream(stream_, "NEXT.TXT");
  EXPECT_EQ(stream_.handle, 0);
  EXPECT_EQ(stream_.mode, kModeClosed);
  EXPECT_EQ(stream_.buffer_size, 128);
  EXPECT_EQ(stream_.buffer_position, 0);
  EXPECT_EQ(stream_.buffer_end, 0);
  EXPECT_EQ(stream_.buffer, stream_.internal_buffer) << "the internal buffer comes back";
  EXPECT_STREQ(stream_.name, "NEXT.TXT");
  // Naming only fills in the record. The file is first touched when the stream is opened.
  EXPECT_EQ(FakeFileOpenCalls(), 0);
  // From now on the handle driver serves it, and the recording driver's
  // routines are called no more.
  driver_log.clear();
  OpenForWriting(stream_);
  WriteString(stream_, "xyz");
  CloseStream(stream_);
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(FakeFiles()["NEXT.TXT"].bytes, "xyz");
  EXPECT_EQ(driver_log, Log{});
}

TEST_F(TextStreamTest, NameIsCutTo79CharactersAndAZeroByte) {
  // The lengths sit on both sides of the limit: 79 is the longest name kept whole, and 80 is the
  // first that loses a character.
  const std::size_t lengths[] = {0, 1, 78, 79, 80, 100};
  for (const std::size_t length : lengths) {
    SCOPED_TRACE("name of " + std::to_string(length) + " characters");
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('A' + i % 26);
    TextStream stream;
    // Filled with a nonzero character, so the terminating zero found below must have been written
    // by NameStream.
    std::memset(stream.name, 'Z', sizeof stream.name);
    NameStream(stream, name);
    const std::size_t kept = std::min<std::size_t>(length, 79);
    EXPECT_EQ(std::string(stream.name, kept), name.substr(0, kept));
    EXPECT_EQ(stream.name[kept], '\0');
  }
}

TEST_F(TextStreamTest, ALongNameCreatesTheFileOfItsFirst79Characters) {
  const std::string name(100, 'N');
  NameStream(stream_, name);
  OpenForWriting(stream_);
  EXPECT_EQ(PendingIoError(), 0);
  ASSERT_EQ(FakeFiles().size(), 1u);
  EXPECT_EQ(FakeFiles().begin()->first, std::string(79, 'N'));
}

// With no name, opening picks handle 1 for writing and 0 for reading without a file open. Such
// handles belong to the process, so closing the stream must leave them open, which the empty list
// of closed handles confirms.
TEST_F(TextStreamTest, AnEmptyNameUsesTheStandardHandlesAndTouchesNoFile) {
  NameStream(stream_, "");
  OpenForWriting(stream_);
  EXPECT_EQ(stream_.handle, 1);
  WriteString(stream_, "to the screen");
  EndWriteLine(stream_);
  CloseStream(stream_);
  EXPECT_EQ(StandardOutputBytes(), "to the screen\r\n");

  StandardInputBytes() = "typed\r\n";
  NameStream(stream_, "");
  OpenForReading(stream_);
  EXPECT_EQ(stream_.handle, 0);
  BoundedString text(80);
  ReadString(stream_, text);
  EndReadLine(stream_);
  CloseStream(stream_);
  EXPECT_EQ(text.View(), "typed");

  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(FakeFileOpenCalls(), 0);
  EXPECT_TRUE(FakeFiles().empty());
  EXPECT_TRUE(FakeClosedHandles().empty());
}

TEST_F(TextStreamTest, ThreeCharactersAndALineEndAreFiveBytesAfterClose) {
  NameStream(stream_, "OUT.TXT");
  OpenForWriting(stream_);
  WriteString(stream_, "abc");
  EndWriteLine(stream_);
  EXPECT_EQ(FakeFiles()["OUT.TXT"].bytes, "") << "a file gets its bytes only at close";
  CloseStream(stream_);
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(FakeFiles()["OUT.TXT"].bytes, "abc\r\n");
  // Closing adds no Ctrl-Z end mark to the file.
  EXPECT_EQ(FakeFiles()["OUT.TXT"].bytes.find('\x1A'), std::string::npos);
}

// Runs through '!' to 'z' and repeats every 90 characters, so it holds no blanks, control
// characters or line ends. As 90 does not divide 128, a lost, doubled or swapped buffer piece
// changes the text.
std::string Pattern(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('!' + i % 90);
  return text;
}

// Joins the logged writes of one handle in the order they were made, which checks content
// separately from piece sizes.
std::string WrittenTo(int handle) {
  std::string bytes;
  for (const FakeWriteRecord& write : FakeWriteLog()) {
    if (write.handle == handle) bytes += write.bytes;
  }
  return bytes;
}

// On a device the flush at the end of a statement writes the rest at once. Of 300 characters, 128
// and 128 go out while writing and 44 at EndWrite.
TEST_F(TextStreamTest, ADeviceGetsAStatementWholeInBufferPieces) {
  struct Row {
    std::size_t length;
    std::vector<std::size_t> during_write;  // write sizes before the statement ends
    std::vector<std::size_t> after_end;
  };
  const Row rows[] = {
      {1, {}, {1}},
      {127, {}, {127}},
      {128, {128}, {128}},  // handed over at exactly 128; the flush has nothing left
      {129, {128}, {128, 1}},
      {256, {128, 128}, {128, 128}},
      {300, {128, 128}, {128, 128, 44}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.length) + "-character statement");
    // Empties the write log, which would otherwise still hold the writes of the earlier rows.
    ResetFakeFileSystem();
    TextStream stream;
    NameStream(stream, "");
    OpenForWriting(stream);
    const std::string text = Pattern(row.length);
    WriteString(stream, text);
    std::vector<std::size_t> sizes;
    for (const FakeWriteRecord& write : FakeWriteLog()) sizes.push_back(write.bytes.size());
    EXPECT_EQ(sizes, row.during_write);
    EndWrite(stream);
    sizes.clear();
    // The whole log is read again, so after_end lists all writes so far and not just the one added
    // by the end of the statement.
    for (const FakeWriteRecord& write : FakeWriteLog()) sizes.push_back(write.bytes.size());
    EXPECT_EQ(sizes, row.after_end);
    EXPECT_EQ(WrittenTo(1), text);
    EXPECT_EQ(PendingIoError(), 0);
  }
}

// On a file the end of a statement writes nothing, so 127 characters give no write until the
// close. With exactly 128 the full buffer goes out during the write, and the close, having nothing
// left, adds no second write.
TEST_F(TextStreamTest, AFileGetsWholeBuffersAndTheRestAtClose) {
  struct Row {
    std::size_t length;
    int writes_before_close;
    // The total including the writes before the close: 300 characters give 2 while writing and a
    // third, of 44 bytes, at the close.
    int writes_after_close;
  };
  const Row rows[] = {{0, 0, 0}, {127, 0, 1}, {128, 1, 1}, {129, 1, 2}, {300, 2, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.length) + " characters to a file");
    ResetFakeFileSystem();
    TextStream stream;
    NameStream(stream, "F.TXT");
    OpenForWriting(stream);
    const std::string text = Pattern(row.length);
    WriteString(stream, text);
    EndWrite(stream);
    EXPECT_EQ(FakeWriteCalls(), row.writes_before_close);
    CloseStream(stream);
    EXPECT_EQ(FakeWriteCalls(), row.writes_after_close);
    EXPECT_EQ(FakeFiles()["F.TXT"].bytes, text);
  }
}

TEST_F(TextStreamTest, AnOutsideBufferOf4096GivesTheBatchLineOneWriteAtClose) {
  static char batch_buffer[4096];
  NameStream(stream_, "VNINSTAL.BAT");
  // Has to come after NameStream, which puts the internal buffer back, and before the open, so the
  // stream uses the larger buffer from its first byte.
  SetStreamBuffer(stream_, batch_buffer, sizeof batch_buffer);
  OpenForWriting(stream_);
  const std::string line = "install A C VARNICLE FIRST";
  WriteString(stream_, line);
  EndWriteLine(stream_);
  // The 26 characters and CR LF make 28 bytes, far below 4096, so nothing has left the buffer yet.
  EXPECT_EQ(FakeWriteCalls(), 0);
  CloseStream(stream_);
  EXPECT_EQ(FakeWriteCalls(), 1);
  EXPECT_EQ(FakeFiles()["VNINSTAL.BAT"].bytes, line + "\r\n");
  EXPECT_EQ(PendingIoError(), 0);
}

// The hand-over limit follows the buffer in use and not the internal 128 bytes: 5000 characters go
// out as 4096 during the write and 904 at the close.
TEST_F(TextStreamTest, AnOutsideBufferHandsOverWhenItIsFull) {
  static char batch_buffer[4096];
  NameStream(stream_, "BIG.TXT");
  SetStreamBuffer(stream_, batch_buffer, sizeof batch_buffer);
  OpenForWriting(stream_);
  const std::string text = Pattern(5000);
  WriteString(stream_, text);
  CloseStream(stream_);
  ASSERT_EQ(FakeWriteLog().size(), 2u);
  EXPECT_EQ(FakeWriteLog()[0].bytes.size(), 4096u);
  EXPECT_EQ(FakeWriteLog()[1].bytes.size(), 904u);
  EXPECT_EQ(FakeFiles()["BIG.TXT"].bytes, text);
}

TEST_F(TextStreamTest, SetStreamBufferEmptiesTheBuffer) {
  char outside[32];
  NameRecorded(stream_);
  // Positions set for the old buffer mean nothing in the new one, so they must not be carried
  // over.
  stream_.buffer_position = 5;
  stream_.buffer_end = 7;
  SetStreamBuffer(stream_, outside, sizeof outside);
  EXPECT_EQ(stream_.buffer, outside);
  EXPECT_EQ(stream_.buffer_size, 32);
  EXPECT_EQ(stream_.buffer_position, 0);
  EXPECT_EQ(stream_.buffer_end, 0);
}

// ---- Read steps over a file ----------------------------------------------

struct ReadStep {
  // Zero works as the marker because no row reads into a string of capacity 0. In such a step the
  // expected text is not looked at.
  int capacity;  // 0: EndReadLine
  std::string expected;
};
ReadStep Read(int capacity, std::string expected) {
  return {capacity, std::move(expected)};
}
const ReadStep kEndLine = {0, ""};

// Each row runs its steps on one stream, so a step starts where the one before stopped. ReadString
// stops before the line end and leaves it for EndReadLine, which is why rows alternate the two;
// two reads in a row continue within the same line.
TEST_F(TextStreamTest, ReadStepsOverAFile) {
  struct Row {
    const char* name;
    std::string data;
    std::vector<ReadStep> steps;
  };
  // With 127 characters in front, the CR is byte 128 and the last of the first piece. EndReadLine
  // must then refill before it can tell whether an LF follows.
  const std::string a127(127, 'a');
  const Row rows[] = {
      {"capacity 1 of a three-character line; the next read starts on the next line",
       "abc\r\ndef\r\n",
       {Read(1, "a"), kEndLine, Read(1, "d"), kEndLine, Read(80, "")}},
      {"a line that is only its end gives the empty string",
       "\r\nxy\r\n",
       {Read(80, ""), kEndLine, Read(80, "xy")}},
      {"a lone LF is part of the string",
       "ab\ncd\r\nef",
       {Read(80, "ab\ncd"), kEndLine, Read(80, "ef")}},
      {"only one LF after the CR belongs to the line end",
       "a\r\n\nb\r\n",
       {Read(80, "a"), kEndLine, Read(80, "\nb")}},
      {"data without a final line end",
       "abc",
       {Read(80, "abc"), kEndLine, Read(80, ""), kEndLine, Read(80, "")}},
      {"CR without LF ends the line", "ab\rcd\r\n", {Read(80, "ab"), kEndLine, Read(80, "cd")}},
      {"CR CR LF: the second CR ends an empty line",
       "ab\r\r\ncd",
       {Read(80, "ab"), kEndLine, Read(80, ""), kEndLine, Read(80, "cd")}},
      {"Ctrl-Z ends the string and is never consumed",
       "ab\x1A"
       "cd\r\n",
       {Read(80, "ab"), kEndLine, Read(80, ""), kEndLine, Read(80, "")}},
      {"Ctrl-Z in the rest of a line stops EndReadLine",
       "abc\x1A"
       "def\r\n",
       {Read(1, "a"), kEndLine, Read(80, "")}},
      {"a full string leaves the rest of the line for the next read",
       "abcdef\r\nz",
       {Read(2, "ab"), Read(2, "cd"), Read(80, "ef"), kEndLine, Read(80, "z")}},
      {"CR LF split across the 128-byte refill",
       a127 + "\r\nnext\r\n",
       {Read(255, a127), kEndLine, Read(80, "next")}},
      {"CR last in a piece, no LF after it",
       a127 + "\rnext\r\n",
       {Read(255, a127), kEndLine, Read(80, "next")}},
      {"a line longer than the buffer",
       std::string(200, 'b') + "\r\nz",
       {Read(255, std::string(200, 'b')), kEndLine, Read(80, "z")}},
      {"a line longer than capacity 255",
       std::string(300, 'c') + "\r\nz",
       {Read(255, std::string(255, 'c')), kEndLine, Read(80, "z")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetFakeFileSystem();
    FakeFiles()["IN.TXT"].bytes = row.data;
    TextStream stream;
    NameStream(stream, "IN.TXT");
    OpenForReading(stream);
    ASSERT_EQ(PendingIoError(), 0);
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const ReadStep& step = row.steps[i];
      if (step.capacity == 0) {
        EndReadLine(stream);
      } else {
        BoundedString text(step.capacity);
        ReadString(stream, text);
        EXPECT_EQ(text.View(), step.expected);
      }
      // Reading at or past the end of the data is no error; it just gives an empty string.
      EXPECT_EQ(PendingIoError(), 0);
    }
    // These are the sizes asked for, not the bytes received, so short files and reads at the end
    // show 128 as well.
    for (const std::size_t size : FakeReadSizes()) EXPECT_EQ(size, 128u);
  }
}

TEST_F(TextStreamTest, ReadingStopsAtCtrlZWithoutConsumingIt) {
  FakeFiles()["IN.TXT"].bytes = "ab\x1A";
  NameStream(stream_, "IN.TXT");
  OpenForReading(stream_);
  BoundedString text(80);
  ReadString(stream_, text);
  EndReadLine(stream_);
  EXPECT_EQ(text.View(), "ab");
  // An unread byte is still in the buffer after both steps. Leaving the Ctrl-Z there makes later
  // reads meet it again and stay at the end.
  ASSERT_LT(stream_.buffer_position, stream_.buffer_end);
  EXPECT_EQ(stream_.buffer[stream_.buffer_position], '\x1A');
}

TEST_F(TextStreamTest, ReadsUseTheBufferSizeAsked) {
  static char small[16];
  FakeFiles()["IN.TXT"].bytes = std::string(40, 'q') + "\r\n";
  NameStream(stream_, "IN.TXT");
  SetStreamBuffer(stream_, small, sizeof small);
  OpenForReading(stream_);
  BoundedString text(255);
  // The data is 42 bytes, so reaching the CR at offset 40 takes three refills of 16, 16 and 10
  // bytes, each asking for 16.
  ReadString(stream_, text);
  EXPECT_EQ(text.View(), std::string(40, 'q'));
  ASSERT_FALSE(FakeReadSizes().empty());
  for (const std::size_t size : FakeReadSizes()) EXPECT_EQ(size, 16u);
}

// The first refill brings 128 bytes, of which the first read takes 100. The next read gets the
// remaining 28, then needs a refill, which fails: it keeps those 28 and leaves 161 pending.
TEST_F(TextStreamTest, AFailedRefillEndsTheStringWithWhatItHas) {
  FakeFiles()["IN.TXT"].bytes = std::string(200, 'r') + "\r\n";
  NameStream(stream_, "IN.TXT");
  OpenForReading(stream_);
  BoundedString text(100);
  ReadString(stream_, text);
  EXPECT_EQ(text.Length(), 100);

  // Set only now, because the first refill has to succeed.
  FakeFileSystemFailures().read_error = EIO;
  ReadString(stream_, text);
  EXPECT_EQ(text.View(), std::string(28, 'r')) << "the bytes of the first piece";
  EXPECT_EQ(PendingIoError(), 161);

  const std::size_t reads = FakeReadSizes().size();
  // The entry check still empties the destination, though nothing is read.
  ReadString(stream_, text);
  EndReadLine(stream_);
  EXPECT_TRUE(text.Empty());
  EXPECT_EQ(FakeReadSizes().size(), reads) << "no read while the error is pending";
}

// The single refill brings both lines, as their 8 bytes fit in the buffer. The second EndReadLine
// finds its line there and calls only the flush, whose result 162 becomes pending.
TEST_F(TextStreamTest, EndReadLineFlushesWhenNoErrorIsPending) {
  TextStream stream;
  BringInto(stream, kModeReading);
  source = "ab\r\ncd\r\n";
  EndReadLine(stream);
  EXPECT_EQ(driver_log, (Log{"refill", "flush"}));
  driver_log.clear();
  flush_result = 162;
  EndReadLine(stream);
  EXPECT_EQ(driver_log, (Log{"flush"}));
  EXPECT_EQ(PendingIoError(), 162);
}

// The flush depends on the number pending after the skipping and not just at entry: the refill
// made here stores 161, so the flush is left out and cannot replace it.
TEST_F(TextStreamTest, EndReadLineAfterAFailedRefillCallsNoFlush) {
  TextStream stream;
  BringInto(stream, kModeReading);
  transfer_result = 161;
  EndReadLine(stream);
  EXPECT_EQ(PendingIoError(), 161);
  EXPECT_EQ(driver_log, (Log{"refill"}));
}

}  // namespace
