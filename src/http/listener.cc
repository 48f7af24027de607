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
//
// A complete request runs only when its client has a turn (ClientTurns):
// otherwise it waits, holding no worker, until the client's earlier request
// ends and its Done posts it to its connection's worker.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "core/request_metrics.h"
#include "db/engine/connection.h"
#include "http/client_turns.h"
#include "http/forwarded_client.h"
#include "http/framing.h"
#include "http/secrets.h"
#include "http/web_server.h"
#include "platform/clock.h"
#include "platform/host.h"

namespace kelmar {

namespace {

// An answer that failed: none at all, or a status line of 400 or above.
bool FailedReply(const HttpReply& reply) {
  if (reply.action != HttpReply::Action::kSend) return true;
  const std::string& d = reply.data;
  size_t blank = d.find(' ');
  if (d.compare(0, 5, "HTTP/") != 0 || blank == std::string::npos ||
      blank + 1 >= d.size()) {
    return false;
  }
  return d[blank + 1] >= '4';
}

// How long a closing connection may take to drain what the client still
// sends, so that closing never resets a reply the client has not read.
constexpr std::chrono::milliseconds kLingerTimeout{5000};
constexpr size_t kReadChunk = 8192;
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

class TWebServer::Net {
 public:
  Net(TWebServer* owner, asio::io_context& io)
      : owner_(owner),
        acceptor_(io),
        retry_timer_(io),
        slots_(owner->settings_.slots),
        turns_(owner->settings_.requests_per_client) {
    if (!slots_) {
      slots_ = std::make_shared<ConnectionSlots>(owner->settings_.per_client);
    }
  }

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

  int port() const { return port_; }

  // Stops accepting, closes the connections with no request read and
  // waits until every request read has been answered, at most `limit`.
  // Returns one line per request still running then. Called on the thread
  // that owns the server, while the accepting io_context is not running.
  std::vector<std::string> FinishRequests(std::chrono::milliseconds limit) {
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
        left.push_back("solicitud en curso: " + MaskSignInText(w->current));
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
    bool draining = false;  // no new request is read
    // The request being run ("<client> <request line>"), for the stop's
    // report; written by the worker, read by the stopping thread.
    std::mutex current_mu;
    std::string current;
  };

  struct Conn {
    explicit Conn(Worker* w) : worker(w), socket(w->io), timer(w->io) {}
    Worker* worker;
    asio::ip::tcp::socket socket;
    asio::steady_timer timer;
    std::string buffer;
    std::array<char, kReadChunk> chunk;
    std::string client_ip;
    // Who the request is counted under: the peer, or the address a listed
    // proxy forwarded (set when a header is complete).
    std::string client;
    int64_t handle = 0;
    bool finished = false;
    // Collecting a request header; a deadline then first reads what has
    // arrived, so a header that came whole while the worker was busy is
    // not taken for an incomplete one.
    bool reading = false;
    bool read_pending = false;  // an async_wait for data is outstanding
    // Waiting for the client's turn, under this id in turns_.
    bool waiting_turn = false;
    ClientTurns::Id turn_id = 0;
    // A request was read and its answer is not finished; counted in
    // answering_.
    bool answering = false;
    // Registered in the slots while a header is being read.
    ConnectionSlots::Id slot = 0;
    std::deque<std::string> out;
    size_t out_sent = 0;  // bytes of out.front() already sent
    UniqueFd file;
    off_t file_at = 0;
    uint64_t file_left = 0;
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
          retry_timer_.expires_after(
              std::chrono::milliseconds(gave_up ? 5 : 100));
          retry_timer_.async_wait([this](asio::error_code wait_ec) {
            if (!wait_ec && acceptor_.is_open()) Accept();
          });
        });
  }

  // Takes the sockets waiting now, each already non-blocking and closed on
  // exec, with the peer's address (one call, where accept would take
  // three). Returns 0, kPauseAccepting, or the errno that stopped
  // accepting.
  int AcceptBurst() {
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
      auto c = std::make_shared<Conn>(w);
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
        c->socket.assign(v6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(),
                         owned.fd, ec);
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

  // True when the descriptor just handed out leaves less than the reserve
  // below the process's limit (descriptors are handed out lowest first, so
  // all below it are in use).
  bool ShortOfDescriptors(int fd) const {
    return descriptor_limit_ != 0 &&
           static_cast<uint64_t>(fd) + kDescriptorReserve >= descriptor_limit_;
  }

  void Start(const ConnPtr& c) {
    c->handle = static_cast<int64_t>(c->socket.native_handle());
    c->worker->conns.insert(c);
    // Reads are tried when the socket says it is readable, and at a
    // header deadline, and never block.
    asio::error_code ec;
    c->socket.non_blocking(true, ec);
    c->reading = true;
    Arm(c, owner_->settings_.header_timeout, "cabecera incompleta");
    AwaitData(c);
  }

  // Registers `c` as reading a header; false when its client already
  // holds its share. The register may ask from any thread to close `c`:
  // the close goes to the worker that owns it, after its start.
  bool AwaitHeader(const ConnPtr& c) {
    std::weak_ptr<Conn> weak = c;
    asio::io_context& io = c->worker->io;
    c->slot = slots_->Admit(c->client, [this, weak, &io] {
      asio::post(io, [this, weak] {
        ConnPtr conn = weak.lock();
        // A header completed meanwhile is being answered: let it be.
        if (!conn || conn->finished || conn->slot == 0) return;
        conn->slot = 0;  // already out of the register
        // Logged before the close: the reserve of descriptors leaves room
        // for the log file.
        Drop(conn, "descriptores agotados, la cabecera mas antigua");
      });
    });
    return c->slot != 0;
  }

  // Logs a dropped connection, at most once a minute per client and
  // reason. Any thread.
  void LogDrop(const std::string& ip, const std::string& reason, size_t bytes) {
    Clock* clock = owner_->ctx_->clock;
    auto now =
        clock != nullptr ? clock->Now() : std::chrono::system_clock::now();
    if (slots_->ShouldLogDrop(ip + " " + reason, now)) {
      owner_->LogTo("0descartadas.txt",
                    {"conexion cerrada: " + reason, ip, std::to_string(bytes)});
    }
  }

  // Closes `c` and logs why; the line is written before the close, so a
  // client that sees the close finds it.
  void Drop(const ConnPtr& c, const std::string& reason) {
    LogDrop(c->client, reason, c->buffer.size());
    Finish(c);
  }

  // One deadline per connection; a new one replaces the old. A drop with a
  // `reason` is logged.
  void Arm(const ConnPtr& c, std::chrono::milliseconds after,
           const char* reason) {
    unsigned generation = ++c->timer_generation;
    c->timer.expires_after(after);
    c->timer.async_wait([this, c, generation, reason](asio::error_code ec) {
      if (ec || c->finished || generation != c->timer_generation) return;
      if (c->reading) {
        // The data may have arrived while this worker ran a request, its
        // readiness queued behind this deadline.
        Pull(c);
        if (c->finished || !c->reading) return;
      }
      if (reason != nullptr) {
        Drop(c, reason);
      } else {
        Finish(c);
      }
    });
  }

  // Waits until the socket has data, then reads it (at most one wait
  // outstanding).
  void AwaitData(const ConnPtr& c) {
    if (c->read_pending) return;
    c->read_pending = true;
    c->socket.async_wait(asio::socket_base::wait_read,
                         [this, c](asio::error_code ec) {
                           c->read_pending = false;
                           if (c->finished || !c->reading) return;
                           if (ec) {
                             Finish(c);
                             return;
                           }
                           Pull(c);
                         });
  }

  // Reads what the socket holds now, a chunk at a time, until the header
  // is complete (then hands it on), nothing more is there (then waits for
  // more), the header is too large, or the client closed.
  void Pull(const ConnPtr& c) {
    while (c->reading && !c->finished) {
      asio::error_code ec;
      size_t n = c->socket.read_some(asio::buffer(c->chunk), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        AwaitData(c);
        return;
      }
      if (ec == asio::error::interrupted) continue;
      if (ec) {
        // The client closed (or the socket failed): close our side.
        Finish(c);
        return;
      }
      size_t before = c->buffer.size();
      c->buffer.append(c->chunk.data(), n);
      // Only the new bytes (and the three before them) can complete the
      // blank line.
      size_t end = c->buffer.find("\r\n\r\n", before < 3 ? 0 : before - 3);
      size_t header = end == std::string::npos ? c->buffer.size() : end + 4;
      if (header > owner_->settings_.header_limit) {
        Drop(c, "cabecera demasiado larga");
        return;
      }
      if (end != std::string::npos) {
        HeaderComplete(c);
        return;
      }
    }
  }

  // The header is whole: its time limit stops, it no longer counts as an
  // incomplete header, and it runs when its client has a turn.
  void HeaderComplete(const ConnPtr& c) {
    c->reading = false;
    ++c->timer_generation;
    c->timer.cancel();
    slots_->Release(c->slot);
    c->slot = 0;
    c->answering = true;
    answering_.fetch_add(1);
    c->client =
        ForwardedClient(c->buffer, c->client_ip, owner_->settings_.proxies);
    std::weak_ptr<Conn> weak = c;
    asio::io_context& io = c->worker->io;
    std::string client = c->client;
    ClientTurns::Id id = 0;
    ClientTurns::Turn turn = turns_.Enter(
        client,
        [this, weak, &io, client] {
          asio::post(io, [this, weak, client] {
            ConnPtr conn = weak.lock();
            if (!conn || conn->finished) {
              turns_.Done(client);  // pass the turn on
              return;
            }
            conn->waiting_turn = false;
            conn->turn_id = 0;
            Dispatch(conn);
          });
        },
        &id);
    switch (turn) {
      case ClientTurns::Turn::kNow:
        Dispatch(c);
        break;
      case ClientTurns::Turn::kWaiting:
        c->waiting_turn = true;
        c->turn_id = id;
        break;
      case ClientTurns::Turn::kRefused:
        Drop(c, "demasiadas solicitudes del cliente");
        break;
    }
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
    {
      size_t line = request.text.find("\r\n");
      std::lock_guard<std::mutex> lock(c->worker->current_mu);
      std::string& current = c->worker->current;
      current = c->client_ip;
      current += ' ';
      current.append(request.text, 0, line);
    }
    Context& ctx = owner_->Ctx(request);
    RequestKind kind = KindOfRequest(request.text);
    auto started = std::chrono::steady_clock::now();
    bool failed = false;
    try {
      reply = owner_->OnRead(request);
    } catch (const std::exception& e) {
      owner_->LogTo(
          "0descartadas.txt",
          {std::string("error al procesar: ") + e.what(), c->client_ip});
      reply.action = HttpReply::Action::kClose;
      failed = true;
    } catch (...) {
      owner_->LogTo("0descartadas.txt",
                    {std::string("error al procesar"), c->client_ip});
      reply.action = HttpReply::Action::kClose;
      failed = true;
    }
    c->worker->busy.store(false, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> lock(c->worker->current_mu);
      c->worker->current.clear();
    }
    // The turn is for running, not for sending: a big reply going out to
    // a slow client does not hold up the client's next request.
    turns_.Done(c->client);
    if (ctx.metrics != nullptr) {
      ctx.metrics->Record(kind, std::chrono::steady_clock::now() - started,
                          failed || FailedReply(reply));
      ctx.metrics->NoteConnection(&ctx,
                                  ctx.odbc != nullptr && ctx.odbc->Lost());
    }
    switch (reply.action) {
      case HttpReply::Action::kLeaveOpen:
        // Unanswered (OPTIONS, empty parameters...): the client may still
        // send a new request, so it waits for a header again and counts as
        // one, but the connection does not stay forever. A stopping
        // server reads no more requests.
        Answered(c);
        if (c->worker->draining) {
          Finish(c);
          return;
        }
        if (!AwaitHeader(c)) {
          Drop(c, "demasiadas conexiones del cliente");
          return;
        }
        c->reading = true;
        Arm(c, owner_->settings_.idle_timeout, "sin respuesta");
        // Through the event loop, not at once: a client sending request
        // after request must not deepen this call stack.
        AwaitData(c);
        break;
      case HttpReply::Action::kClose:
        Finish(c);
        break;
      case HttpReply::Action::kSend:
        Arm(c, owner_->settings_.idle_timeout, "envio detenido");
        if (!reply.data.empty()) c->out.push_back(std::move(reply.data));
        if (reply.file.valid() && reply.file_size > 0) {
          c->file = std::move(reply.file);
          c->file_at = 0;
          c->file_left = reply.file_size;
        }
        Write(c);
        break;
    }
  }

  // Sends the queued text, then the file; every step forward re-arms the
  // idle limit, so a slow but steady client is never cut off.
  void Write(const ConnPtr& c) {
    if (c->out.empty()) {
      if (c->file.valid()) {
        SendFile(c);
      } else {
        Shutdown(c);
      }
      return;
    }
    const std::string& front = c->out.front();
    c->socket.async_write_some(
        asio::buffer(front.data() + c->out_sent, front.size() - c->out_sent),
        [this, c](asio::error_code ec, size_t n) {
          if (c->finished) return;
          if (ec) {
            Finish(c);
            return;
          }
          Arm(c, owner_->settings_.idle_timeout, "envio detenido");
          c->out_sent += n;
          if (c->out_sent >= c->out.front().size()) {
            c->out.pop_front();
            c->out_sent = 0;
          }
          Write(c);
        });
  }

  // One piece of the file straight from its descriptor to the socket, then
  // back to the event loop until the socket can take the next.
  void SendFile(const ConnPtr& c) {
    size_t want =
        static_cast<size_t>(std::min<uint64_t>(kFilePiece, c->file_left));
    ssize_t n;
    do {
      n = ::sendfile(c->socket.native_handle(), c->file.get(), &c->file_at,
                     want);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      c->file_left -= static_cast<uint64_t>(n);
      Arm(c, owner_->settings_.idle_timeout, "envio detenido");
      if (c->file_left == 0) {
        c->file.reset();
        Shutdown(c);
        return;
      }
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      // The file came short of its announced size, or the client is gone:
      // the client sees the reply end early.
      Finish(c);
      return;
    }
    c->socket.async_wait(asio::socket_base::wait_write,
                         [this, c](asio::error_code wait_ec) {
                           if (c->finished) return;
                           if (wait_ec) {
                             Finish(c);
                             return;
                           }
                           SendFile(c);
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

  // The request of `c` needs nothing more; a stop waiting for the last
  // one is told.
  void Answered(const ConnPtr& c) {
    if (!c->answering) return;
    c->answering = false;
    if (answering_.fetch_sub(1) == 1 && draining_.load()) {
      std::lock_guard<std::mutex> lock(drain_mu_);
      drain_cv_.notify_all();
    }
  }

  void Finish(const ConnPtr& c) {
    if (c->finished) return;
    Answered(c);
    c->finished = true;
    // A request still queued leaves the queue; one whose turn has come
    // already has its start posted, which finds it finished and passes the
    // turn on.
    if (c->waiting_turn) turns_.Cancel(c->client, c->turn_id);
    c->waiting_turn = false;
    slots_->Release(c->slot);
    c->slot = 0;
    ++c->timer_generation;
    c->timer.cancel();
    asio::error_code ec;
    c->socket.close(ec);
    c->file.reset();
    c->worker->conns.erase(c);
    c->worker->sockets.fetch_sub(1, std::memory_order_relaxed);
  }

  TWebServer* owner_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retry_timer_;
  std::shared_ptr<ConnectionSlots> slots_;
  // Every worker's requests, so that a client's limit holds for the process.
  ClientTurns turns_;
  std::vector<std::unique_ptr<Worker>> workers_;
  size_t next_ = 0;  // the acceptor's thread only
  int port_ = 0;
  uint64_t descriptor_limit_ = 0;  // 0: unknown or unlimited
  // Requests read and not yet answered, on every worker.
  std::atomic<int> answering_{0};
  std::atomic<bool> draining_{false};
  std::mutex drain_mu_;
  std::condition_variable drain_cv_;
  size_t workers_draining_ = 0;  // guarded by drain_mu_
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

std::vector<std::string> TWebServer::FinishRequests(
    std::chrono::milliseconds limit) {
  if (!net_) return {};
  return net_->FinishRequests(limit);
}

TWebServer::~TWebServer() { Close(); }

}  // namespace kelmar
