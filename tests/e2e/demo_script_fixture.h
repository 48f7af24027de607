// The demo script's test fixture: scripts/demo.sh run with the already built
// binaries in a temporary folder, and one-value queries of the database it
// leaves.
#ifndef KELMAR_TESTS_E2E_DEMO_SCRIPT_FIXTURE_H_
#define KELMAR_TESTS_E2E_DEMO_SCRIPT_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "db/engine/connection.h"
#include "e2e/demo_db.h"
#include "e2e/server_process.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

namespace kelmar::testing {

class DemoScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    run_dir_ = tmp_.File("run");
  }

  // demo.sh with the already built binaries, in a folder of this test;
  // with a mail server on `smtp_port`, or none when it is 0.
  std::unique_ptr<ServerProcess> Demo(int port, const std::string& bin_dir,
                                      int smtp_port = 0) {
    ServerProcess::Options options;
    options.path = "/bin/bash";
    options.args = {std::string(KELMAR_SOURCE_DIR) + "/scripts/demo.sh",
                    std::to_string(port)};
    options.env = {{"DEMO_SKIP_BUILD", "1"},
                   {"DEMO_DIR", run_dir_},
                   {"DEMO_BIN_DIR", bin_dir},
                   {"KELMAR_NOW", "2026-12-11 09:00:00"},
                   {"DEMO_SMTP", smtp_port == 0 ? "0" : "1"},
                   {"DEMO_SMTP_PORT", std::to_string(smtp_port)}};
    options.workdir = tmp_.path();
    return std::make_unique<ServerProcess>(options);
  }

  static std::string BinDir() {
    return std::filesystem::path(KELMAR_WEBSRV_PATH).parent_path().string();
  }

  // The first value of the first row of `sql` on the database the demo
  // left (testsupport::ScalarIn).
  std::string Scalar(const std::string& sql) {
    return testsupport::ScalarIn(run_dir_ + "/erp.db", sql);
  }

  // The mails the demo's mail server has delivered (files in mail/new).
  size_t Mails() const {
    size_t n = 0;
    std::error_code ec;
    for (auto it =
             std::filesystem::directory_iterator(run_dir_ + "/mail/new", ec);
         !ec && it != std::filesystem::directory_iterator(); ++it) {
      ++n;
    }
    return n;
  }

  // Mails() once `count` mails arrived, or after at most 20 s (bounded:
  // delivery runs on the server's own thread).
  size_t WaitForMails(ServerProcess& demo, size_t count) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Mails() < count && std::chrono::steady_clock::now() < deadline) {
      demo.WaitForOutput("\x01never", std::chrono::milliseconds(50));
    }
    return Mails();
  }

  testing::TempDir tmp_;
  std::string run_dir_;
};

}  // namespace kelmar::testing

#endif  // KELMAR_TESTS_E2E_DEMO_SCRIPT_FIXTURE_H_
