// TWebServer and the accepting side of its Net: listening, handing sockets
// to workers, stopping (see http/listener_net.h).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "http/framing.h"
#include "http/listener_net.h"
#include "http/secrets.h"
#include "http/web_server.h"
#include "platform/host.h"

namespace kelmar {

namespace {

// Sockets taken per wake-up of the acceptor, so that a flood of connections
// cannot keep its thread from the stop signal.
constexpr int kAcceptBurst = 64;
// Descriptors kept free for what a request opens (the file it is sent, the
// logs, the database's journal): below this many left, the oldest
// incomplete header is given up for each new connection.
constexpr uint64_t kDescriptorReserve = 16;
// What AcceptBurst answers, besides 0 and an errno, when it stopped to let
// a worker close the connection it gave up.
constexpr int kPauseAccepting = -1;

// The peer's address as text; an IPv4 address mapped into IPv6 is shown
// as IPv4, as clients and the gateway's allowed list write it.
std::string PeerText(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = {0};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text));
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
      ::inet_ntop(AF_INET, &a->sin6_addr.s6_addr[12], text, sizeof(text));
    } else {
      ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text));
    }
  }
  return text;
}

// A descriptor on its way to a worker; closed if the worker stops before
// taking it.
struct OwnedFd {
  explicit OwnedFd(int f) : fd(f) {}
  OwnedFd(OwnedFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  OwnedFd& operator=(OwnedFd&& o) noexcept {
    if (this != &o) {
      if (fd >= 0) ::close(fd);
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

}  // namespace

Status TWebServer::Net::Listen(const std::string& address, int port,
                               const std::vector<Context*>& contexts) {
  asio::error_code ec;
  asio::ip::address ip = asio::ip::address_v4::any();
  if (!address.empty()) {
    ip = asio::ip::make_address(address, ec);
    if (ec) return Status::Error("direccion de escucha invalida: " + address);
  }
  asio::ip::tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  // Bursts of devices connecting at once must not be refused, so the
  // queue is as long as the system allows.
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) acceptor_.native_non_blocking(true, ec);
  if (ec) {
    acceptor_.close();
    return Status::Error("no se pudo escuchar en el puerto " +
                         std::to_string(port) + ": " + ec.message());
  }
  port_ = acceptor_.local_endpoint(ec).port();
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY) {
    descriptor_limit_ = static_cast<uint64_t>(limit.rlim_cur);
  }
  for (Context* ctx : contexts) {
    workers_.push_back(std::make_unique<Worker>(ctx));
  }
  for (size_t i = 0; i < workers_.size(); ++i) {
    Worker* w = workers_[i].get();
    w->thread = std::thread([w, i] { RunWorker(w, i); });
  }
  Accept();
  return Status::OK();
}

std::vector<std::string> TWebServer::Net::FinishRequests(
    std::chrono::milliseconds limit) {
  asio::error_code ec;
  acceptor_.close(ec);
  retry_timer_.cancel();
  draining_.store(true);
  for (auto& w : workers_) {
    asio::post(w->io, [this, w = w.get()] {
      w->draining = true;
      auto open = w->conns;
      for (const auto& c : open) {
        if (!c->answering) Finish(c);
      }
      std::lock_guard<std::mutex> lock(drain_mu_);
      ++workers_draining_;
      drain_cv_.notify_all();
    });
  }
  std::unique_lock<std::mutex> lock(drain_mu_);
  bool done = drain_cv_.wait_for(lock, limit, [this] {
    return workers_draining_ == workers_.size() && answering_.load() == 0;
  });
  std::vector<std::string> left;
  if (done) return left;
  int running = 0;
  for (auto& w : workers_) {
    std::lock_guard<std::mutex> current(w->current_mu);
    if (!w->current.empty()) {
      // The request line may carry a sign-in password.
      left.push_back("solicitud en curso: " + MaskSecrets(w->current));
      ++running;
    }
  }
  int waiting = static_cast<int>(turns_.Waiting());
  if (waiting > 0) {
    left.push_back("solicitudes en espera de turno: " +
                   std::to_string(waiting));
  }
  int sending = answering_.load() - running - waiting;
  if (sending > 0) {
    left.push_back("respuestas sin terminar de enviar: " +
                   std::to_string(sending));
  }
  if (left.empty()) left.push_back("trabajadores sin detenerse");
  for (const std::string& line : left) {
    owner_->LogTo("0descartadas.txt", {"parada con " + line});
  }
  return left;
}

void TWebServer::Net::Close() {
  asio::error_code ec;
  acceptor_.close(ec);
  retry_timer_.cancel();
  for (auto& w : workers_) {
    w->work.reset();
    w->io.stop();
    if (w->thread.joinable()) w->thread.join();
    // The worker's thread is gone: its sockets are this thread's now.
    auto open = w->conns;
    for (const auto& c : open) Finish(c);
  }
}

void TWebServer::Net::RunWorker(Worker* w, size_t index) {
  std::string name = "kelmar-w" + std::to_string(index + 1);
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
  // A handler never lets an exception out (Dispatch catches what a
  // request throws); the loop is the last guard that keeps a worker
  // serving.
  for (;;) {
    try {
      w->io.run();
      return;
    } catch (...) {
    }
  }
}

TWebServer::Net::Worker* TWebServer::Net::Pick() {
  size_t n = workers_.size();
  size_t start = next_++ % n;
  Worker* best = nullptr;
  long best_score = 0;
  for (size_t k = 0; k < n; ++k) {
    Worker* w = workers_[(start + k) % n].get();
    long score = w->sockets.load(std::memory_order_relaxed);
    if (w->busy.load(std::memory_order_relaxed)) score += 1L << 30;
    if (best == nullptr || score < best_score) {
      best = w;
      best_score = score;
    }
  }
  return best;
}

void TWebServer::Net::Accept() {
  acceptor_.async_wait(asio::socket_base::wait_read, [this](
                                                         asio::error_code ec) {
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) {
      return;
    }
    int error = ec ? ec.value() : AcceptBurst();
    if (error == 0) {
      Accept();
      return;
    }
    if (error == kPauseAccepting) {
      retry_timer_.expires_after(std::chrono::milliseconds(2));
      retry_timer_.async_wait([this](asio::error_code wait_ec) {
        if (!wait_ec && acceptor_.is_open()) Accept();
      });
      return;
    }
    // Out of descriptors: give up the oldest incomplete header (its
    // worker closes it) and accept again shortly. With nothing to
    // give up, or another error, try again a little later rather than
    // spinning on the same error.
    bool short_of_fds = error == EMFILE || error == ENFILE;
    bool gave_up = short_of_fds && !slots_->CloseOldest().empty();
    retry_timer_.expires_after(std::chrono::milliseconds(gave_up ? 5 : 100));
    retry_timer_.async_wait([this](asio::error_code wait_ec) {
      if (!wait_ec && acceptor_.is_open()) Accept();
    });
  });
}

int TWebServer::Net::AcceptBurst() {
  for (int i = 0; i < kAcceptBurst; ++i) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    int fd =
        ::accept4(acceptor_.native_handle(), reinterpret_cast<sockaddr*>(&addr),
                  &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) {
        continue;
      }
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
    }
    OwnedFd owned(fd);
    std::string ip = PeerText(addr);
    bool short_of_fds = ShortOfDescriptors(fd);
    if (short_of_fds && slots_->CloseOldest().empty()) {
      owned = OwnedFd(-1);  // closed here: the log needs its descriptor
      LogDrop(ip, "descriptores agotados", 0);
      continue;
    }
    // The register counts the socket from the moment it is accepted, in
    // the order sockets arrive, whichever worker takes it.
    Worker* w = Pick();
    auto c = std::make_shared<Conn>(
        w, RequestFraming::Limits{owner_->settings_.header_limit,
                                  owner_->settings_.body_limit});
    c->client_ip = std::move(ip);
    // A proxy's connection counts under the proxy until its header names
    // the client.
    c->client = c->client_ip;
    if (!AwaitHeader(c)) {
      LogDrop(c->client_ip, "demasiadas conexiones del cliente", 0);
      continue;  // closed as `owned` goes
    }
    w->sockets.fetch_add(1, std::memory_order_relaxed);
    bool v6 = addr.ss_family == AF_INET6;
    asio::post(w->io, [this, c, owned = std::move(owned), v6]() mutable {
      asio::error_code ec;
      c->socket.assign(v6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), owned.fd,
                       ec);
      if (ec) {
        slots_->Release(c->slot);
        c->slot = 0;
        c->worker->sockets.fetch_sub(1, std::memory_order_relaxed);
        return;
      }
      owned.fd = -1;
      Start(c);
    });
    // The oldest header's worker closes it: give it the time to, rather
    // than taking the descriptors it is about to free (and the one its
    // log line needs) first.
    if (short_of_fds) return kPauseAccepting;
  }
  return 0;
}

bool TWebServer::Net::ShortOfDescriptors(int fd) const {
  return descriptor_limit_ != 0 &&
         static_cast<uint64_t>(fd) + kDescriptorReserve >= descriptor_limit_;
}

TWebServer::TWebServer(Context* ctx, const Processors* processors, int port,
                       WebServerSettings settings,
                       std::vector<Context*> workers)
    : wait([](int seconds) {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
      }),
      server_ip([] { return HostIpAddress(); }),
      cHtmlError(kHtmlError),
      cHeaderEstandar(kHeaderEstandar),
      cHeaderTxt(kHeaderTxt),
      cHeaderJson(kHeaderJson),
      cHeaderJsonGZip(kHeaderJsonGZip),
      ctx_(ctx),
      processors_(processors),
      requested_port_(port),
      settings_(std::move(settings)),
      workers_(std::move(workers)) {
  if (workers_.empty()) workers_.push_back(ctx_);
}

Status TWebServer::Activate(asio::io_context& io) {
  net_ = std::make_unique<Net>(this, io);
  return net_->Listen(settings_.bind_address, requested_port_, workers_);
}

int TWebServer::port() const { return net_ ? net_->port() : 0; }

void TWebServer::Close() {
  if (net_) net_->Close();
}

std::vector<std::string> TWebServer::FinishRequests(
    std::chrono::milliseconds limit) {
  if (!net_) return {};
  return net_->FinishRequests(limit);
}

TWebServer::~TWebServer() { Close(); }

}  // namespace kelmar
