// A test fixture that starts the run-time on the fake file system with the
// throwing process end, and puts back the previous ones afterwards.
#pragma once
#include <gtest/gtest.h>

#include "file_system.h"
#include "io_error.h"
#include "termination.h"
#include "test_platform.h"

class RuntimeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_file_system_ = ExchangeFileSystem(CurrentFileSystem());
    ResetFakeFileSystem();
    SetFakeFileSystem();
    previous_end_ = ExchangeProcessEnd({HostEndProcess});
    SetThrowingProcessEnd();
    StartRuntime();
  }
  void TearDown() override {
    SetPendingIoError(0);
    ExchangeProcessEnd(previous_end_);
    ExchangeFileSystem(previous_file_system_);
  }

 private:
  FileSystem previous_file_system_{};
  ProcessEnd previous_end_{};
};
