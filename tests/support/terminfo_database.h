// A terminfo database of a test's own: entries compiled by tic from source text into a fresh
// directory, for TERMINFO, and compiled files written byte by byte. Removed at the end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;  // NOLINT(readability-redundant-declaration): for posix_spawnp

class TerminfoDatabase {
 public:
  TerminfoDatabase() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vn-terminfo-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TerminfoDatabase() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TerminfoDatabase(const TerminfoDatabase&) = delete;
  TerminfoDatabase& operator=(const TerminfoDatabase&) = delete;

  [[nodiscard]] const std::string& Path() const { return path_; }

  // Compiles terminfo source with tic (-x: extended names kept); "" when it went well, else
  // what went wrong. tic gets 20 s and is killed and reaped past them.
  std::string Compile(std::string_view source) const {
    if (path_.empty()) return "no directory";
    const std::string file = path_ + "/entries.src";
    const std::string log = path_ + "/tic.log";
    {
      std::ofstream out(file, std::ios::binary);
      out << source;
      if (!out) return "cannot write " + file;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args = {"tic", "-x", "-o", path_, file};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "tic", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return "tic did not start (ncurses-bin)";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return "tic did not end";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "tic failed: " + Read(log);
    return {};
  }

  // The compiled file of an entry, as the database lays it out.
  [[nodiscard]] std::string EntryFile(std::string_view name) const {
    return path_ + "/" + std::string(1, name[0]) + "/" + std::string(name);
  }
  [[nodiscard]] std::string ReadEntry(std::string_view name) const { return Read(EntryFile(name)); }
  bool WriteEntry(std::string_view name, std::string_view bytes) const {
    std::ofstream out(EntryFile(name), std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
  }

 private:
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string path_;
};
