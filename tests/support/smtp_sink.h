// A local SMTP server for mail tests: tests/support/smtp_sink.py under the
// system's Python (with aiosmtpd) on a free loopback port, writing every
// mail it accepts into a temporary folder. Stopped when the object goes.
#ifndef KELMAR_TESTS_SUPPORT_SMTP_SINK_H_
#define KELMAR_TESTS_SUPPORT_SMTP_SINK_H_

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/server_process.h"
#include "support/temp_dir.h"

namespace kelmar::testing {

// One mail as the sink received it.
struct SunkMail {
  std::string raw;       // the message bytes
  std::string envelope;  // "sender\nrecipient\n"
  std::string headers;   // up to the blank line
  std::string body;      // quoted-printable decoded, CR LF kept

  // The value of header `name` ("Subject"), empty when absent.
  std::string Header(const std::string& name) const {
    std::string key = "\r\n" + name + ": ";
    std::string h = "\r\n" + headers;
    size_t at = h.find(key);
    if (at == std::string::npos) return std::string();
    size_t end = h.find("\r\n", at + key.size());
    std::string value = h.substr(at + key.size(), end - at - key.size());
    // Folded lines continue with a blank.
    while (end != std::string::npos && end + 2 < h.size() &&
           h[end + 2] == ' ') {
      size_t next = h.find("\r\n", end + 2);
      value += h.substr(end + 2, next - end - 2);
      end = next;
    }
    return value;
  }
};

inline std::string DecodeQuotedPrintable(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=' && i + 2 < text.size() && text[i + 1] == '\r' &&
        text[i + 2] == '\n') {
      i += 2;
      continue;
    }
    if (text[i] == '=' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

class SmtpSink {
 public:
  // Starts the sink; with `user` it asks for AUTH with `pass`.
  explicit SmtpSink(const std::string& user = "", const std::string& pass = "")
      : port_(FreeLoopbackPort()) {
    ServerProcess::Options o;
    o.path = "/usr/bin/python3";
    o.args = {std::string(KELMAR_SOURCE_DIR) + "/tests/support/smtp_sink.py",
              std::to_string(port_), dir_.path()};
    if (!user.empty()) {
      o.args.push_back(user);
      o.args.push_back(pass);
    }
    process_ = std::make_unique<ServerProcess>(o);
    ok_ = process_->Start() && process_->WaitForOutput("ready");
  }
  ~SmtpSink() { process_->Stop(); }

  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string err() { return process_->err(); }

  // The mails received so far, in the order they arrived.
  std::vector<SunkMail> Mails() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      std::string n = e.path().filename().string();
      if (n.size() > 4 && n.substr(n.size() - 4) == ".eml") names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    std::vector<SunkMail> mails;
    for (const std::string& n : names) {
      SunkMail m;
      m.raw = dir_.Read(n);
      m.envelope = dir_.Read(n.substr(0, n.size() - 4) + ".env");
      size_t blank = m.raw.find("\r\n\r\n");
      m.headers = m.raw.substr(0, blank);
      if (blank != std::string::npos) {
        m.body = DecodeQuotedPrintable(m.raw.substr(blank + 4));
      }
      mails.push_back(std::move(m));
    }
    return mails;
  }

  // Waits (bounded) until at least `count` mails have arrived.
  bool WaitForMails(size_t count, std::chrono::milliseconds timeout =
                                      std::chrono::seconds(20)) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Mails().size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  TempDir dir_;
  int port_;
  std::unique_ptr<ServerProcess> process_;
  bool ok_ = false;
};

}  // namespace kelmar::testing

#endif  // KELMAR_TESTS_SUPPORT_SMTP_SINK_H_
