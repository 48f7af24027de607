// The socket side of TWebServer: accept, collect a header, hand it to the
// router, send what it answers, close. All on the io_context's one thread,
// except the register of incomplete headers, which the process shares.
#include <sys/resource.h>
#include <sys/sendfile.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <cerrno>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "http/framing.h"
#include "http/web_server.h"
#include "platform/clock.h"
#include "platform/host.h"

namespace kelmar {

namespace {

// How long a closing connection may take to drain what the client still
// sends, so that closing never resets a reply the client has not read.
constexpr std::chrono::milliseconds kLingerTimeout{5000};
constexpr size_t kReadChunk = 8192;
// Descriptors kept free for what a request opens (the file it is sent, the
// logs, the database's journal): below this many left, the oldest
// incomplete header is given up for each new connection.
constexpr uint64_t kDescriptorReserve = 16;

}  // namespace

class TWebServer::Net {
 public:
  Net(TWebServer* owner, asio::io_context& io)
      : owner_(owner),
        io_(io),
        acceptor_(io),
        retry_timer_(io),
        slots_(owner->settings_.slots) {
    if (!slots_) {
      slots_ = std::make_shared<ConnectionSlots>(owner->settings_.per_client);
    }
  }

  ~Net() { Close(); }

  Status Listen(const std::string& address, int port) {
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
    Accept();
    return Status::OK();
  }

  int port() const { return port_; }

  void Close() {
    asio::error_code ec;
    acceptor_.close(ec);
    retry_timer_.cancel();
    auto open = conns_;
    for (const auto& c : open) Finish(c);
  }

 private:
  struct Conn {
    explicit Conn(asio::io_context& io) : socket(io), timer(io) {}
    asio::ip::tcp::socket socket;
    asio::steady_timer timer;
    std::string buffer;
    std::array<char, kReadChunk> chunk;
    std::string client_ip;
    int64_t handle = 0;
    bool finished = false;
    // Registered in the slots while a header is being read.
    ConnectionSlots::Id slot = 0;
    std::deque<std::string> out;
    size_t out_sent = 0;  // bytes of out.front() already sent
    UniqueFd file;
    off_t file_at = 0;
    uint64_t file_left = 0;
    unsigned timer_generation = 0;
  };
  using ConnPtr = std::shared_ptr<Conn>;

  void Accept() {
    auto conn = std::make_shared<Conn>(io_);
    acceptor_.async_accept(conn->socket, [this, conn](asio::error_code ec) {
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
      if (ec) {
        // Out of descriptors: give up the oldest incomplete header and
        // accept again once it is closed (the close is queued before the
        // retry). With nothing to give up, or another error, try again
        // shortly rather than spinning on the same error.
        bool short_of_fds =
            ec == asio::error::no_descriptors || ec.value() == ENFILE;
        if (short_of_fds && !slots_->CloseOldest().empty()) {
          asio::post(io_, [this] {
            if (acceptor_.is_open()) Accept();
          });
          return;
        }
        retry_timer_.expires_after(std::chrono::milliseconds(100));
        retry_timer_.async_wait([this](asio::error_code wait_ec) {
          if (!wait_ec && acceptor_.is_open()) Accept();
        });
        return;
      }
      Start(conn);
      Accept();
    });
  }

  // True when the descriptor just handed out leaves less than the reserve
  // below the process's limit (descriptors are handed out lowest first, so
  // all below it are in use).
  bool ShortOfDescriptors(int fd) const {
    return descriptor_limit_ != 0 &&
           static_cast<uint64_t>(fd) + kDescriptorReserve >= descriptor_limit_;
  }

  void Start(const ConnPtr& c) {
    asio::error_code ec;
    asio::ip::tcp::endpoint peer = c->socket.remote_endpoint(ec);
    if (!ec) {
      asio::ip::address a = peer.address();
      if (a.is_v6() && a.to_v6().is_v4_mapped()) {
        a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
      }
      c->client_ip = a.to_string();
    }
    c->handle = static_cast<int64_t>(c->socket.native_handle());
    conns_.insert(c);
    if (ShortOfDescriptors(c->socket.native_handle()) &&
        slots_->CloseOldest().empty()) {
      Drop(c, "descriptores agotados");
      return;
    }
    if (!AwaitHeader(c)) return;
    Arm(c, owner_->settings_.header_timeout, "cabecera incompleta");
    Read(c);
  }

  // Registers `c` as reading a header; a client that already holds its
  // share loses this newest connection. False when `c` was dropped.
  bool AwaitHeader(const ConnPtr& c) {
    std::weak_ptr<Conn> weak = c;
    c->slot = slots_->Admit(c->client_ip, [this, weak] {
      asio::post(io_, [this, weak] {
        ConnPtr conn = weak.lock();
        // A header completed meanwhile is being answered: let it be.
        if (!conn || conn->finished || conn->slot == 0) return;
        conn->slot = 0;  // already out of the register
        Drop(conn, "descriptores agotados, la cabecera mas antigua");
      });
    });
    if (c->slot == 0) {
      Drop(c, "demasiadas conexiones del cliente");
      return false;
    }
    return true;
  }

  // Closes `c` and logs why, at most once a minute per client and reason.
  void Drop(const ConnPtr& c, const std::string& reason) {
    Clock* clock = owner_->ctx_->clock;
    auto now =
        clock != nullptr ? clock->Now() : std::chrono::system_clock::now();
    if (slots_->ShouldLogDrop(c->client_ip + " " + reason, now)) {
      owner_->LogTo("0descartadas.txt",
                    {"conexion cerrada: " + reason, c->client_ip,
                     std::to_string(c->buffer.size())});
    }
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
      if (reason != nullptr) {
        Drop(c, reason);
      } else {
        Finish(c);
      }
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
          size_t before = c->buffer.size();
          c->buffer.append(c->chunk.data(), n);
          // Only the new bytes (and the three before them) can complete
          // the blank line.
          size_t end = c->buffer.find("\r\n\r\n", before < 3 ? 0 : before - 3);
          size_t header = end == std::string::npos ? c->buffer.size() : end + 4;
          if (header > owner_->settings_.header_limit) {
            Drop(c, "cabecera demasiado larga");
            return;
          }
          if (end != std::string::npos) {
            slots_->Release(c->slot);
            c->slot = 0;
            Dispatch(c);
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
    HttpReply reply;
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
    switch (reply.action) {
      case HttpReply::Action::kLeaveOpen:
        // Unanswered (OPTIONS, empty parameters...): the client may still
        // send a new request, so it waits for a header again and counts as
        // one, but the connection does not stay forever.
        if (!AwaitHeader(c)) return;
        Arm(c, owner_->settings_.idle_timeout, "sin respuesta");
        Read(c);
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
    asio::error_code ec;
    c->socket.native_non_blocking(true, ec);
    if (ec) {
      Finish(c);
      return;
    }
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
    } else if (n == 0 || errno != EAGAIN) {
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

  // Ends the reply: no more sending, then drain until the client closes so
  // that unread bytes it sent (a late body) do not reset the connection
  // before it has read the answer.
  void Shutdown(const ConnPtr& c) {
    asio::error_code ec;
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
    slots_->Release(c->slot);
    c->slot = 0;
    ++c->timer_generation;
    c->timer.cancel();
    asio::error_code ec;
    c->socket.close(ec);
    c->file.reset();
    conns_.erase(c);
  }

  TWebServer* owner_;
  asio::io_context& io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retry_timer_;
  std::shared_ptr<ConnectionSlots> slots_;
  std::set<ConnPtr> conns_;
  int port_ = 0;
  uint64_t descriptor_limit_ = 0;  // 0: unknown or unlimited
};

TWebServer::TWebServer(Context* ctx, const Processors* processors, int port,
                       WebServerSettings settings)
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
      settings_(std::move(settings)) {}

Status TWebServer::Activate(asio::io_context& io) {
  net_ = std::make_unique<Net>(this, io);
  return net_->Listen(settings_.bind_address, requested_port_);
}

int TWebServer::port() const { return net_ ? net_->port() : 0; }

void TWebServer::Close() {
  if (net_) net_->Close();
}

TWebServer::~TWebServer() = default;

}  // namespace kelmar
