/*
 * Sends mails over SMTP with libcurl, either from a queue drained by one lazily started worker
 * thread or directly on the caller's thread. Enqueue and SendNow check the host and recipient
 * first; Enqueue then pushes under mu_, starts the worker with the first mail and wakes it, while
 * Run pops one mail at a time, marks sending_ and calls Send outside the lock. Stop sets stopping_
 * and waits up to a grace period for idleness. It then raises abort_, which the progress callback
 * turns into an aborted transfer, joins the worker and logs whatever stayed queued.
 */
#include "core/mailer.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "core/logs.h"
#include "platform/clock.h"

namespace kelmar {
namespace {

// Shared by every Mailer, so curl_global_init runs once per process, before any handle is made.
std::once_flag curl_once;

// Read cursor over the built message for libcurl's read callback; data points to a string that
// must outlive the transfer.
struct Upload {
  const std::string* data;
  size_t offset = 0;
};

// Copies up to size*count bytes from the current offset and advances it; once the offset reaches
// the end it returns 0, which libcurl takes as the end of the upload. Example: a 10,000-byte
// message with 4,096 bytes of room goes out as 4,096, 4,096, 1,808, then 0.
size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
  Upload* up = static_cast<Upload*>(user);
  size_t room = size * count;
  size_t left = up->data->size() - up->offset;
  size_t n = left < room ? left : room;
  std::memcpy(buffer, up->data->data() + up->offset, n);
  up->offset += n;
  return n;
}

// A nonzero return makes libcurl abort the transfer, so raising abort_ stops a send at its next
// progress call.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

// Host names and addresses only: anything else could change the URL.
bool PlainHost(const std::string& host) {
  if (host.empty()) return false;
  // Letters, digits, '.', '-', '_', plus ':' and brackets for IPv6 literals pass; a '/', '@', '?'
  // or space fails the whole host.
  for (unsigned char c : host) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
              (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '_' ||
              c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

// Accepts one to five ASCII digits, e.g. "465" or "587"; "", "+25" and "123456" fail.
bool PlainPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

const char* MailStatusText(MailStatus status) {
  switch (status) {
    case MailStatus::kQueued:
      return "en cola";
    case MailStatus::kQueueFull:
      return "cola de correos llena";
    case MailStatus::kNoHost:
      return "servidor de correo no definido";
    case MailStatus::kBadRecipient:
      return "destinatario no valido";
    case MailStatus::kMissingTemplate:
      return "plantilla no existe";
    case MailStatus::kStopped:
      return "servidor deteniendose";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

Mailer::Mailer(Logs* logs, Clock* clock, size_t queue_limit)
    : logs_(logs), clock_(clock), limit_(queue_limit) {
  // call_once keeps concurrent constructions from initialising libcurl twice.
  std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Mailer::~Mailer() { Stop(); }

void Mailer::LogFailure(const std::string& recipient,
                        const std::string& subject, const std::string& reason) {
  if (logs_ == nullptr) return;
  // A refused recipient may hold line breaks; the log keeps one line each.
  auto line = [](std::string text) {
    for (char& c : text) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
  };
  logs_->LOGFILE(kMailErrorLog, {line(recipient), line(subject), line(reason)});
}

MailStatus Mailer::Enqueue(OutgoingMail mail) {
  MailStatus status = MailStatus::kQueued;
  // The checks run before the lock, so a rejected mail never touches the queue; each rejection
  // falls through to the log line below with its status text.
  if (mail.settings.host.empty()) {
    status = MailStatus::kNoHost;
  } else if (!ValidRecipient(mail.recipient)) {
    status = MailStatus::kBadRecipient;
  } else {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) {
      status = MailStatus::kStopped;
    } else if (queue_.size() >= limit_) {
      status = MailStatus::kQueueFull;
    } else {
      queue_.push_back(std::move(mail));
      // The worker is created with the first accepted mail, under mu_, so two callers cannot both
      // start it.
      if (!worker_.joinable()) worker_ = std::thread(&Mailer::Run, this);
      wake_.notify_one();
      return status;
    }
  }
  // mail is moved only on the accepted path, which returns above, so its recipient and subject are
  // intact here.
  LogFailure(mail.recipient, mail.subject, MailStatusText(status));
  return status;
}

void Mailer::Stop(std::chrono::milliseconds grace) {
  std::thread worker;
  {
    std::unique_lock<std::mutex> lock(mu_);
    stopping_ = true;
    wake_.notify_all();
    // Waits up to grace for the worker to drain the queue and finish its send; stopping_ already
    // makes Enqueue refuse new mails.
    idle_.wait_for(lock, grace, [this] { return queue_.empty() && !sending_; });
    // What is left is given up: the running send is told to stop at its
    // next progress call, the queue is logged below.
    abort_ = true;
    // Moved out under the lock and joined outside it, because Run needs mu_ to notice stopping_
    // and exit. A second Stop finds no thread and an empty queue.
    worker = std::move(worker_);
  }
  if (worker.joinable()) worker.join();
  std::deque<OutgoingMail> left;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Swapped out under the lock, so the logging below runs without holding mu_.
    left.swap(queue_);
  }
  for (const OutgoingMail& m : left) {
    LogFailure(m.recipient, m.subject, "no enviado al detener el servidor");
  }
}

bool Mailer::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mu_);
  return idle_.wait_for(lock, limit,
                        [this] { return queue_.empty() && !sending_; });
}

void Mailer::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Once abort_ is set the remaining queue is left for Stop to log, and the loop ends because
    // stopping_ is already set.
    if (queue_.empty() || abort_) {
      if (stopping_) break;
      continue;
    }
    OutgoingMail mail = std::move(queue_.front());
    queue_.pop_front();
    // Set before the lock is released, so WaitIdle and Stop never see an idle moment between the
    // pop and the send.
    sending_ = true;
    lock.unlock();
    std::string reason = Send(mail);
    if (!reason.empty()) LogFailure(mail.recipient, mail.subject, reason);
    lock.lock();
    sending_ = false;
    // Idle waiters are woken only when the queue has drained; the notify after the loop covers the
    // thread's exit.
    if (queue_.empty()) idle_.notify_all();
  }
  idle_.notify_all();
}

std::string Mailer::SendNow(const OutgoingMail& mail) {
  // Same checks as Enqueue, but returned instead of logged. Send also watches abort_, so a Stop
  // that gives up cuts a SendNow in progress too.
  if (mail.settings.host.empty()) return MailStatusText(MailStatus::kNoHost);
  if (!ValidRecipient(mail.recipient)) {
    return MailStatusText(MailStatus::kBadRecipient);
  }
  return Send(mail);
}

std::string Mailer::Send(const OutgoingMail& mail) {
  const MailSettings& s = mail.settings;
  // Host, port and sender go into the URL and the SMTP envelope, so characters that could alter
  // either are refused before libcurl sees them.
  if (!PlainHost(s.host)) return "servidor de correo no valido";
  if (!PlainPort(s.port)) return "puerto de correo no valido";
  if (s.from.find_first_of("\r\n<>") != std::string::npos) {
    return "remitente no valido";
  }
  uint64_t seq;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Taken under mu_ because the worker and SendNow callers may send at the same time.
    seq = ++sequence_;
  }
  Clock::TimePoint now = clock_->Now();
  char token[64];
  // Message-ID token: hex seconds, hex sequence and eight hex random digits; e.g. 255 seconds and
  // sequence 3 give "ff.3." followed by the random part.
  std::snprintf(token, sizeof token, "%llx.%llx.%08x",
                static_cast<unsigned long long>(
                    std::chrono::duration_cast<std::chrono::seconds>(
                        now.time_since_epoch())
                        .count()),
                static_cast<unsigned long long>(seq),
                static_cast<unsigned>(std::random_device()()));
  std::string message = BuildMailMessage(s, mail.recipient, mail.subject,
                                         mail.body, mail.html, now, token);

  CURL* curl = curl_easy_init();
  if (curl == nullptr) return "no se pudo iniciar el envio";
  // Port 465 speaks TLS from the first byte; any other port upgrades with
  // STARTTLS, which is then required.
  bool implicit_tls = s.starttls && s.port == "465";
  std::string url = std::string(implicit_tls ? "smtps://" : "smtp://") +
                    s.host + ":" + s.port;
  // The envelope addresses are wrapped in angle brackets; the sender check above refused any
  // bracket inside.
  std::string from = "<" + s.from + ">";
  std::string rcpt = "<" + mail.recipient + ">";
  curl_slist* rcpts = curl_slist_append(nullptr, rcpt.c_str());
  Upload upload{&message};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpts);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadBody);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // NOSIGNAL keeps libcurl from using signals for timeouts in this multithreaded process;
  // NOPROGRESS 0 is what enables the abort callback.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_seconds_);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, total_seconds_);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &abort_);
  // Only the SMTP schemes are allowed, a second bound on the URL besides the host check.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  if (s.starttls) {
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  }
  if (s.auth) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, s.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, s.pass.c_str());
  }
  CURLcode rc = curl_easy_perform(curl);
  std::string reason;
  if (rc != CURLE_OK) {
    long response = 0;
    // Example: a server refusal with reply 550 gives libcurl's error text plus " (SMTP 550)"; with
    // no reply code only the libcurl text.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    reason = curl_easy_strerror(rc);
    if (response != 0) reason += " (SMTP " + std::to_string(response) + ")";
  }
  // Freed on every path that reaches perform; the early returns above come before any handle or
  // list exists.
  curl_slist_free_all(rcpts);
  curl_easy_cleanup(curl);
  return reason;
}

}  // namespace kelmar
