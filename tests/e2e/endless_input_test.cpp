// A break under input that never stops: answers that keep the dialog asking
// again (a pass answered No at the confirmation, repeated by `yes`), then
// SIGINT. The break drops only what is waiting, so the program ends at once
// with 255.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_screen.h"

namespace e2e {
namespace {

// Waits up to `timeout` for `pid` to end; past it, kills and reaps it.
// Returns the wait status, or -1 when it had to be killed.
int WaitOrKill(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// The bytes `pid` has read so far (rchar of /proc/PID/io); -1 when /proc cannot tell.
long BytesRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string line;
  while (std::getline(io, line)) {
    if (line.rfind("rchar:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Waits up to `timeout` until `pid` is in the dialog, reading input all the while: the batch
// file is there, and the program has read `bytes` more since. False past the timeout or once
// it has ended.
bool WaitReadingInput(pid_t pid, const std::string& batch_file, long bytes,
                      std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  long start = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadProcStat(pid).state == 'Z') return false;
    if (start < 0 && ::access(batch_file.c_str(), F_OK) == 0) start = BytesRead(pid);
    if (start >= 0 && BytesRead(pid) - start >= bytes) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

pid_t Spawn(std::vector<const char*> argv, int input, int output, const char* directory) {
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGPIPE, SIG_DFL);
  if (directory != nullptr && ::chdir(directory) != 0) ::_exit(126);
  ::dup2(input, 0);
  ::dup2(output, 1);
  ::execv(argv[0], const_cast<char* const*>(argv.data()));
  ::_exit(127);
}

TEST(EndlessInput, ABreakEndsTheProgramAtOnce) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const int null_fd = ::open("/dev/null", O_RDWR);
  ASSERT_GE(null_fd, 0);
  // Piped answers are checked, so the endless input must be answers the dialog takes: Yes to
  // proceed, then the pass "y, A, C, VN, No" again and again.
  const pid_t yes = Spawn({"/bin/sh", "-c", "printf 'y\\n'; exec yes 'y\nA\nC\n\nn'"}, null_fd,
                          pipe_fds[1], nullptr);
  const pid_t program = Spawn({kVninstalPath}, pipe_fds[0], null_fd, dir.Path().c_str());
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  ::close(null_fd);
  ASSERT_GT(yes, 0);
  ASSERT_GT(program, 0);

  // Both are ended below whatever the wait finds.
  const bool reading =
      WaitReadingInput(program, dir.File(kBatchName), 16 * 1024, std::chrono::milliseconds(5000));
  ::kill(program, SIGINT);
  const int status = WaitOrKill(program, std::chrono::milliseconds(3000));
  ::kill(yes, SIGKILL);
  (void)WaitOrKill(yes, std::chrono::milliseconds(3000));

  EXPECT_TRUE(reading) << "not reading input in the dialog";
  ASSERT_NE(status, -1) << "still running 3 s after SIGINT";
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(ReadFile(dir.File(kBatchName)), "");
}

}  // namespace
}  // namespace e2e
