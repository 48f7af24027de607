// The mail worker: one thread that sends queued mails over SMTP (libcurl),
// so a request only enqueues and never waits for a mail server.
//
// Threads: Enqueue may be called from every worker at once; it takes the
// queue's lock only to push. The worker thread sends one mail at a time,
// outside the lock. Stop (also run by the destructor) is bounded: mails
// still queued after the grace period, and a send still running then, are
// given up and logged.
//
// A mail that cannot go out is written to "Correos_con_error.txt" (LOGFILE):
// recipient, subject and the reason. Bodies never reach a log: they may
// hand a user a password.
#ifndef KELMAR_CORE_MAILER_H_
#define KELMAR_CORE_MAILER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "core/mail_message.h"

namespace kelmar {

class Clock;
class Logs;

// What is known of a mail when it is handed over.
enum class MailStatus {
  kQueued,           // the worker will try to send it
  kQueueFull,        // the queue holds its maximum; not sent
  kNoHost,           // no mail server set; not sent
  kBadRecipient,     // not one valid address; not sent
  kMissingTemplate,  // the named template has no file; not sent
  kStopped,          // the process is shutting down; not sent
};

// The log text of a status other than kQueued.
const char* MailStatusText(MailStatus status);

inline constexpr char kMailErrorLog[] = "Correos_con_error.txt";

struct OutgoingMail {
  MailSettings settings;
  std::string recipient;  // trimmed
  std::string subject;    // trimmed
  std::string body;
  bool html = false;
};

class Mailer {
 public:
  static constexpr size_t kQueueLimit = 1000;

  // `logs` and `clock` are not owned and must outlive the object. The
  // worker thread starts with the first mail.
  Mailer(Logs* logs, Clock* clock, size_t queue_limit = kQueueLimit);
  ~Mailer();
  Mailer(const Mailer&) = delete;
  Mailer& operator=(const Mailer&) = delete;

  // Checks the host and recipient, then queues the mail. Anything but
  // kQueued has been logged as not sent. Any thread; never waits for the
  // network.
  MailStatus Enqueue(OutgoingMail mail);

  // Stops taking mails, lets the worker send for up to `grace`, then gives
  // up what is left (logged) and joins the thread. Idempotent.
  void Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

  // Waits up to `limit` until no mail is queued or being sent; true when
  // idle. For tests and for an orderly shutdown.
  bool WaitIdle(std::chrono::milliseconds limit);

  // Sends `mail` at once on the calling thread, outside the queue, for a
  // caller that waits for the outcome (the settings page's test mail).
  // Returns empty text when the mail server took the mail, else the reason.
  // Nothing is logged. Any thread; bounded by the timeouts below.
  std::string SendNow(const OutgoingMail& mail);

  // Writes one line to the mail error log.
  void LogFailure(const std::string& recipient, const std::string& subject,
                  const std::string& reason);

  // Limits of one send, in seconds; defaults 30 to connect, 120 in all.
  // Set before the first mail.
  void set_timeouts(long connect_seconds, long total_seconds) {
    connect_seconds_ = connect_seconds;
    total_seconds_ = total_seconds;
  }

 private:
  void Run();
  // Sends one mail; returns the empty text or the reason it failed.
  std::string Send(const OutgoingMail& mail);

  Logs* logs_;
  Clock* clock_;
  size_t limit_;
  long connect_seconds_ = 30;
  long total_seconds_ = 120;

  std::mutex mu_;
  std::condition_variable wake_;    // the worker: a mail or stop
  std::condition_variable idle_;    // WaitIdle: queue empty and nothing sent
  std::deque<OutgoingMail> queue_;  // guarded by mu_
  bool stopping_ = false;           // guarded by mu_
  bool sending_ = false;            // guarded by mu_
  std::thread worker_;              // started under mu_ by Enqueue
  std::atomic<bool> abort_{false};  // tells a running send to give up
  uint64_t sequence_ = 0;           // guarded by mu_; Message-ID part
};

}  // namespace kelmar

#endif  // KELMAR_CORE_MAILER_H_
