// The table of checked source files that the installer hands the run-time
// must name exactly the installer's files that hold I/O checks: a file left
// out would report its checks as file 0000.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "startup.h"

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(CheckedSourceFilesTest, TheTableNamesEveryInstallerFileThatChecksAndNothingElse) {
  const std::filesystem::path folder = VN_INSTALLER_SOURCE_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  std::set<std::string> in_table;
  for (const std::string_view name : CheckedSourceFiles()) {
    EXPECT_TRUE(in_table.insert(std::string(name)).second) << name << " stands twice";
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / name))
        << name << " is in the table but is no file of " << folder;
  }
  int checking_files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".cpp") continue;
    if (ReadAll(entry.path()).find("CheckIo(") == std::string::npos) continue;
    ++checking_files;
    EXPECT_TRUE(in_table.count(entry.path().filename().string()) == 1)
        << entry.path().filename() << " calls CheckIo but is not in the table";
  }
  EXPECT_GT(checking_files, 0) << "no file of " << folder << " calls CheckIo";
}

}  // namespace
