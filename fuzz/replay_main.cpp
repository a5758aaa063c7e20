// Plays saved inputs through a fuzz target without libFuzzer, so that its
// corpus, findings included, runs as a test built with any compiler. Each
// file named, and each file of each directory named, runs once in a process
// of its own: a target's broken rule aborts that process, and the replay
// names the input and fails. What an input left running (the target may
// start programs) is killed and reaped before the next input.
//
// Usage: <target>_replay FILE_OR_DIRECTORY...
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The inputs named, a directory's files in name order so that runs compare.
bool CollectInputs(int argc, char** argv, std::vector<fs::path>* inputs) {
  for (int i = 1; i < argc; ++i) {
    const fs::path named(argv[i]);
    std::error_code error;
    if (fs::is_directory(named, error)) {
      std::vector<fs::path> files;
      for (const fs::directory_entry& entry : fs::directory_iterator(named, error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
      inputs->insert(inputs->end(), files.begin(), files.end());
    } else if (fs::is_regular_file(named, error)) {
      inputs->push_back(named);
    } else {
      (void)std::fprintf(stderr, "replay: %s: no such file or directory\n", argv[i]);
      return false;
    }
  }
  return true;
}

[[noreturn]] void RunOne(const fs::path& input) {
  std::ifstream file(input, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.good() && !file.eof()) {
    (void)std::fprintf(stderr, "replay: %s: cannot read\n", input.c_str());
    std::exit(1);
  }
  (void)LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::exit(0);
}

// The processes that were left to this one: children of its own, and the
// descendants of an ended input, which come to it as their subreaper.
std::vector<pid_t> Children() {
  std::ifstream list("/proc/self/task/" + std::to_string(getpid()) + "/children");
  std::vector<pid_t> pids;
  pid_t pid = 0;
  while (list >> pid) pids.push_back(pid);
  return pids;
}

void EndWhatWasLeft() {
  for (;;) {
    const std::vector<pid_t> left = Children();
    if (left.empty()) return;
    for (pid_t pid : left) {
      (void)kill(pid, SIGKILL);
      (void)waitpid(pid, nullptr, 0);
    }
  }
}

std::string Describe(int status) {
  std::ostringstream text;
  if (WIFEXITED(status)) {
    text << "exit status " << WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    text << "signal " << WTERMSIG(status) << " (" << strsignal(WTERMSIG(status)) << ")";
  } else {
    text << "status " << status;
  }
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  if (argc < 2) {
    (void)std::fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...\n", argv[0]);
    return 2;
  }
  if (!CollectInputs(argc, argv, &inputs)) return 2;
  if (inputs.empty()) {
    (void)std::fprintf(stderr, "replay: no inputs\n");
    return 2;
  }
  // The orphans of an input that aborted come here, where they can be ended.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("replay: prctl(PR_SET_CHILD_SUBREAPER)");
    return 2;
  }
  int failed = 0;
  for (const fs::path& input : inputs) {
    (void)std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("replay: fork");
      return 2;
    }
    if (pid == 0) RunOne(input);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EndWhatWasLeft();
    const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!passed) ++failed;
    (void)std::fprintf(stderr, "replay: %s: %s\n", input.c_str(),
                       passed ? "passed" : ("FAILED, " + Describe(status)).c_str());
  }
  (void)std::fprintf(stderr, "replay: %zu inputs, %d failed\n", inputs.size(), failed);
  return failed == 0 ? 0 : 1;
}
