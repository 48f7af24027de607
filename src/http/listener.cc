// The socket side of TWebServer: accept, collect a header, hand it to the
// router, send what it answers, close.
//
// Threads. The io_context handed to Activate only accepts: its thread never
// runs a request, so a connection is always taken at once. Each accepted
// socket goes to one of the workers, each a thread with an io_context, a
// context and a database connection of its own; the socket stays on that
// worker until it closes. The worker reads headers asynchronously, so a
// slow client costs it nothing, and runs each complete request from routing
// to reply on its thread.
//
// A new socket goes to the worker with the fewest open sockets among those
// not running a request at that moment. Handing sockets out from one
// acceptor (rather than an acceptor per worker with SO_REUSEPORT, where the
// kernel picks by address hash) is what keeps a quick request from queueing
// behind a slow one: the kernel cannot know which worker is busy.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <deque>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "http/framing.h"
#include "http/web_server.h"
#include "platform/host.h"

namespace kelmar {

namespace {

// How long a closing connection may take to drain what the client still
// sends, so that closing never resets a reply the client has not read.
constexpr std::chrono::milliseconds kLingerTimeout{5000};
constexpr size_t kReadChunk = 8192;
// Sockets taken per wake-up of the acceptor, so that a flood of connections
// cannot keep its thread from the stop signal.
constexpr int kAcceptBurst = 64;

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
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

}  // namespace

class TWebServer::Net {
 public:
  Net(TWebServer* owner, asio::io_context& io)
      : owner_(owner), acceptor_(io), retry_timer_(io) {}

  ~Net() { Close(); }

  Status Listen(const std::string& address, int port,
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

  int port() const { return port_; }

  // Stops accepting, stops every worker and closes its sockets. Called on
  // the thread that owns the server, never on a worker.
  void Close() {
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

 private:
  struct Conn;
  using ConnPtr = std::shared_ptr<Conn>;

  struct Worker {
    explicit Worker(Context* c) : ctx(c) {}
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work =
        asio::make_work_guard(io);
    std::thread thread;
    Context* ctx;
    // Written by the worker, read by the acceptor to pick a worker.
    std::atomic<int> sockets{0};
    std::atomic<bool> busy{false};
    // Touched on the worker's thread only.
    std::set<ConnPtr> conns;
  };

  struct Conn {
    explicit Conn(Worker* w) : worker(w), socket(w->io), timer(w->io) {}
    Worker* worker;
    asio::ip::tcp::socket socket;
    asio::steady_timer timer;
    std::string buffer;
    std::array<char, kReadChunk> chunk;
    std::string client_ip;
    int64_t handle = 0;
    bool finished = false;
    std::deque<std::string> out;
    std::ifstream file;
    unsigned timer_generation = 0;
  };

  static void RunWorker(Worker* w, size_t index) {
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

  // The worker to take a new socket: among the idle ones the one with the
  // fewest sockets; only when every worker is running a request, the one
  // with the fewest sockets. Ties go round, so load spreads when all are
  // idle.
  Worker* Pick() {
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

  void Accept() {
    acceptor_.async_wait(
        asio::socket_base::wait_read, [this](asio::error_code ec) {
          if (ec == asio::error::operation_aborted || !acceptor_.is_open()) {
            return;
          }
          if (!ec && AcceptBurst()) {
            Accept();
            return;
          }
          // Out of descriptors or similar: try again shortly rather than
          // spinning on the same error.
          retry_timer_.expires_after(std::chrono::milliseconds(100));
          retry_timer_.async_wait([this](asio::error_code wait_ec) {
            if (!wait_ec && acceptor_.is_open()) Accept();
          });
        });
  }

  // Takes the sockets waiting now, each already non-blocking and closed on
  // exec (one call, where accept would take three). False when accepting
  // fails for want of resources.
  bool AcceptBurst() {
    for (int i = 0; i < kAcceptBurst; ++i) {
      sockaddr_storage addr{};
      socklen_t len = sizeof(addr);
      int fd = ::accept4(acceptor_.native_handle(),
                         reinterpret_cast<sockaddr*>(&addr), &len,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) {
          continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      Worker* w = Pick();
      w->sockets.fetch_add(1, std::memory_order_relaxed);
      std::string ip = PeerText(addr);
      bool v6 = addr.ss_family == AF_INET6;
      asio::post(w->io, [this, w, owned = OwnedFd(fd), v6,
                         ip = std::move(ip)]() mutable {
        auto c = std::make_shared<Conn>(w);
        asio::error_code ec;
        c->socket.assign(v6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(),
                         owned.fd, ec);
        if (ec) {
          w->sockets.fetch_sub(1, std::memory_order_relaxed);
          return;
        }
        owned.fd = -1;
        c->client_ip = std::move(ip);
        Start(c);
      });
    }
    return true;
  }

  void Start(const ConnPtr& c) {
    c->handle = static_cast<int64_t>(c->socket.native_handle());
    c->worker->conns.insert(c);
    Arm(c, owner_->settings_.header_timeout, "cabecera incompleta");
    Read(c);
  }

  // One deadline per connection; a new one replaces the old. A drop with a
  // `reason` is logged.
  void Arm(const ConnPtr& c, std::chrono::milliseconds after,
           const char* reason) {
    unsigned generation = ++c->timer_generation;
    c->timer.expires_after(after);
    c->timer.async_wait([this, c, generation, reason](asio::error_code ec) {
      if (ec || c->finished || generation != c->timer_generation) return;
      if (reason != nullptr) {
        owner_->LogTo("0descartadas.txt",
                      {std::string("conexion cerrada: ") + reason, c->client_ip,
                       std::to_string(c->buffer.size())});
      }
      Finish(c);
    });
  }

  void Read(const ConnPtr& c) {
    c->socket.async_read_some(
        asio::buffer(c->chunk), [this, c](asio::error_code ec, size_t n) {
          if (c->finished) return;
          if (ec) {
            // The client closed (or the socket failed): close our side.
            Finish(c);
            return;
          }
          c->buffer.append(c->chunk.data(), n);
          if (c->buffer.find("\r\n\r\n") != std::string::npos) {
            Dispatch(c);
            return;
          }
          if (c->buffer.size() > owner_->settings_.header_limit) {
            owner_->LogTo("0descartadas.txt",
                          {std::string("cabecera demasiado larga"),
                           c->client_ip, std::to_string(c->buffer.size())});
            Finish(c);
            return;
          }
          Read(c);
        });
  }

  void Dispatch(const ConnPtr& c) {
    HttpRequest request;
    request.text = std::move(c->buffer);
    c->buffer.clear();
    request.client_ip = c->client_ip;
    request.socket = c->handle;
    request.ctx = c->worker->ctx;
    HttpReply reply;
    c->worker->busy.store(true, std::memory_order_relaxed);
    try {
      reply = owner_->OnRead(request);
    } catch (const std::exception& e) {
      owner_->LogTo(
          "0descartadas.txt",
          {std::string("error al procesar: ") + e.what(), c->client_ip});
      reply.action = HttpReply::Action::kClose;
    } catch (...) {
      owner_->LogTo("0descartadas.txt",
                    {std::string("error al procesar"), c->client_ip});
      reply.action = HttpReply::Action::kClose;
    }
    c->worker->busy.store(false, std::memory_order_relaxed);
    switch (reply.action) {
      case HttpReply::Action::kLeaveOpen:
        // Unanswered (OPTIONS, empty parameters...): the client may still
        // send a new request, but the connection does not stay forever.
        Arm(c, owner_->settings_.idle_timeout, "sin respuesta");
        Read(c);
        break;
      case HttpReply::Action::kClose:
        Finish(c);
        break;
      case HttpReply::Action::kSend:
        Arm(c, owner_->settings_.idle_timeout, "envio detenido");
        if (!reply.file.empty()) {
          c->file.open(reply.file, std::ios::binary);
          if (c->file && reply.file_offset != 0) {
            c->file.seekg(static_cast<std::streamoff>(reply.file_offset));
          }
          // The header goes out together with the file's first piece.
          reply.data += NextPiece(c);
        }
        if (!reply.data.empty()) c->out.push_back(std::move(reply.data));
        Write(c);
        break;
    }
  }

  // The next piece of the file being sent; the file is closed after a
  // piece that comes short.
  std::string NextPiece(const ConnPtr& c) {
    std::string piece(kFilePiece, '\0');
    if (!c->file.is_open()) return std::string();
    c->file.read(piece.data(), static_cast<std::streamsize>(kFilePiece));
    size_t got =
        static_cast<size_t>(std::max<std::streamsize>(0, c->file.gcount()));
    piece.resize(got);
    if (got < kFilePiece) c->file.close();
    return piece;
  }

  // Sends queued text, then the file in pieces until a read comes short.
  void Write(const ConnPtr& c) {
    if (c->out.empty() && c->file.is_open()) {
      std::string piece = NextPiece(c);
      if (!piece.empty()) c->out.push_back(std::move(piece));
    }
    if (c->out.empty()) {
      Shutdown(c);
      return;
    }
    asio::async_write(c->socket, asio::buffer(c->out.front()),
                      [this, c](asio::error_code ec, size_t) {
                        if (c->finished) return;
                        if (ec) {
                          Finish(c);
                          return;
                        }
                        c->out.pop_front();
                        Write(c);
                      });
  }

  // Ends the reply. When the client has sent nothing beyond its request
  // the socket is closed at once: the kernel delivers what is queued and
  // ends with a FIN. When unread bytes are waiting (a late body), closing
  // would reset the connection and could destroy the reply before the
  // client reads it, so the socket stops sending and drains until the
  // client closes.
  void Shutdown(const ConnPtr& c) {
    asio::error_code ec;
    asio::socket_base::bytes_readable unread;
    c->socket.io_control(unread, ec);
    if (!ec && unread.get() == 0) {
      Finish(c);
      return;
    }
    c->socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    if (ec) {
      Finish(c);
      return;
    }
    Arm(c, kLingerTimeout, nullptr);
    Drain(c);
  }

  void Drain(const ConnPtr& c) {
    c->socket.async_read_some(asio::buffer(c->chunk),
                              [this, c](asio::error_code ec, size_t) {
                                if (c->finished) return;
                                if (ec) {
                                  Finish(c);
                                  return;
                                }
                                Drain(c);
                              });
  }

  void Finish(const ConnPtr& c) {
    if (c->finished) return;
    c->finished = true;
    ++c->timer_generation;
    c->timer.cancel();
    asio::error_code ec;
    c->socket.close(ec);
    c->file.close();
    c->worker->conns.erase(c);
    c->worker->sockets.fetch_sub(1, std::memory_order_relaxed);
  }

  TWebServer* owner_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retry_timer_;
  std::vector<std::unique_ptr<Worker>> workers_;
  size_t next_ = 0;  // the acceptor's thread only
  int port_ = 0;
};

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

TWebServer::~TWebServer() { Close(); }

}  // namespace kelmar
