// The console's sockets: one acceptor and its connections on the console's
// own io_context and thread, plain or TLS. A connection reads one request
// (header within the header limits and time, then a Content-Length body
// up to 1 MiB), answers it and closes.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <atomic>
#include <memory>
#include <thread>

#include "admin/console_server.h"

namespace kelmar {

// Everything on the socket side of ConsoleServer. Open binds, queues the first accept and starts
// the one thread that runs io_. Accept hands each socket to a Conn, and Close stops io_ and joins
// the thread. Every handler runs on that thread, which is why open_ is a plain int.
class ConsoleServer::Net {
 public:
  // Connections served at once; more wait in the backlog.
  static constexpr int kMaxConnections = 64;

  // tls_ is built even for plain HTTP; it is only loaded in Open and used when tls() is true.
  explicit Net(ConsoleServer* owner)
      : owner_(owner), tls_(asio::ssl::context::tls_server), acceptor_(io_) {}

  Status Open() {
    const ConsoleSettings& s = owner_->settings_;
    // Certificate and key are loaded before anything is bound, so a bad file fails Start with no
    // listening socket left behind.
    if (s.tls()) {
      asio::error_code ec;
      tls_.set_options(
          asio::ssl::context::default_workarounds |
              asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
              asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1,
          ec);
      tls_.use_certificate_chain_file(s.certificate, ec);
      if (ec)
        return Status::Error("certificado " + s.certificate + ": " +
                             ec.message());
      tls_.use_private_key_file(s.key, asio::ssl::context::pem, ec);
      if (ec) return Status::Error("llave " + s.key + ": " + ec.message());
    }
    asio::error_code ec;
    // make_address takes only literals, so "localhost" is mapped by hand; any other name fails as
    // an invalid address.
    std::string host = s.address == "localhost" ? "127.0.0.1" : s.address;
    asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec) return Status::Error("direcci\xF3n " + s.address + " no v\xE1lida");
    asio::ip::tcp::endpoint endpoint(address, static_cast<uint16_t>(s.port));
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      return Status::Error(s.address + ":" + std::to_string(s.port) + ": " +
                           ec.message());
    }
    // Read back from the socket, so a configured port of 0 reports the port the system picked,
    // which url() then uses.
    owner_->port_ = acceptor_.local_endpoint().port();
    // The first accept is queued before the thread starts, so io_.run has work and does not return
    // at once.
    Accept();
    thread_ = std::thread([this] {
      // Requests to stop the process come as signals to the main thread.
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      io_.run();
    });
    return Status::OK();
  }

  void Close() {
    // stop() makes run() return even with handlers still queued; those handlers and the Conn
    // objects they hold are destroyed later, together with io_.
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // One request and its answer over `Stream`, a plain socket or a TLS stream over one. Every
  // pending handler holds a shared_ptr to it, so it lives until its last handler has run or been
  // dropped. The destructor gives its slot back to open_.
  template <class Stream>
  class Conn : public std::enable_shared_from_this<Conn<Stream>> {
   public:
    template <class... Args>
    Conn(Net* net, std::string client_ip, Args&&... args)
        : net_(net),
          stream_(std::forward<Args>(args)...),
          timer_(net->io_),
          client_ip_(std::move(client_ip)) {}
    ~Conn() { --net_->open_; }

    void Start() {
      auto self = this->shared_from_this();
      // The header timer starts before the TLS handshake and is only cancelled in Done or Abandon.
      // It therefore bounds the handshake, head, body and handler together. Closing the lowest
      // socket makes the pending read fail, which ends in Abandon.
      timer_.expires_after(net_->owner_->settings_.header_timeout);
      timer_.async_wait([self](asio::error_code ec) {
        if (!ec) self->Lowest().close(ec);
      });
      if constexpr (std::is_same_v<Stream, asio::ip::tcp::socket>) {
        Read();
      } else {
        stream_.async_handshake(asio::ssl::stream_base::server,
                                [self](asio::error_code ec) {
                                  if (ec) return self->Abandon();
                                  self->Read();
                                });
      }
    }

   private:
    // The TCP socket under either stream; close and shutdown act here so they work the same with
    // TLS.
    asio::ip::tcp::socket& Lowest() {
      if constexpr (std::is_same_v<Stream, asio::ip::tcp::socket>) {
        return stream_;
      } else {
        return stream_.next_layer();
      }
    }

    void Read() {
      auto self = this->shared_from_this();
      stream_.async_read_some(asio::buffer(chunk_),
                              [self](asio::error_code ec, size_t n) {
                                if (ec) return self->Abandon();
                                // Bytes pile up in buffer_ until the head and then the whole body
                                // are in.
                                self->buffer_.append(self->chunk_.data(), n);
                                self->Progress();
                              });
    }

    void Progress() {
      const ConsoleSettings& s = net_->owner_->settings_;
      if (!have_head_) {
        size_t end = buffer_.find("\r\n\r\n");
        if (end == std::string::npos) {
          // Checked on every read so a head without a blank line cannot grow buffer_ without
          // bound. The check below counts the four bytes of the blank line.
          if (buffer_.size() > s.header_limit)
            return Reply(ConsoleError(431, "Cabecera demasiado larga."));
          return Read();
        }
        if (end + 4 > s.header_limit)
          return Reply(ConsoleError(431, "Cabecera demasiado larga."));
        int status =
            ParseConsoleHead(std::string_view(buffer_).substr(0, end), &head_);
        if (status != 0)
          return Reply(
              ConsoleError(status, "Petici\xC3\xB3n no v\xC3\xA1lida."));
        have_head_ = true;
        // From here on buffer_ holds only body bytes.
        buffer_.erase(0, end + 4);
      }
      // Example: with Content-Length 10, having 4 body bytes reads again. Having 12, the extra 2
      // are cut off by the resize and never handled.
      if (buffer_.size() < head_.content_length) return Read();
      buffer_.resize(head_.content_length);
      bool stop = false;
      ConsoleResponse response;
      // An exception from a page answers 500 instead of leaving the connection without an answer.
      try {
        response = net_->owner_->Handle(head_, buffer_, client_ip_, &stop);
      } catch (const std::exception&) {
        response = ConsoleError(500, "Error interno.");
      }
      // Kept for Done, which sends the signal only after the answer has been written.
      stop_ = stop;
      Reply(response);
    }

    // The peer went away or spoke no TLS: close at once rather than hold
    // the socket until the header time runs out.
    void Abandon() {
      asio::error_code ec;
      timer_.cancel();
      Lowest().close(ec);
    }

    void Reply(const ConsoleResponse& response) {
      out_ = SerializeConsoleResponse(response, head_.method == "HEAD");
      auto self = this->shared_from_this();
      // out_ is a member so the buffer outlives the asynchronous write. A failed write also goes
      // on to Done.
      asio::async_write(stream_, asio::buffer(out_),
                        [self](asio::error_code, size_t) { self->Done(); });
    }

    // The answer has left: stop sending, then read and drop what the
    // client still sends (an answer given before its request was read
    // whole) until it closes or 2 s pass, so closing never resets an
    // answer it has not read.
    void Done() {
      // "Salir...": stop as SIGTERM does, once the answer has left.
      if (stop_) ::kill(::getpid(), SIGTERM);
      asio::error_code ec;
      // Half-close: the client sees the end of the answer while its leftover request bytes can
      // still be read.
      Lowest().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
      // cancel makes the pending header-timer handler run with an error, so it does not close the
      // socket; the 2 s wait takes its place.
      timer_.cancel();
      timer_.expires_after(std::chrono::seconds(2));
      auto self = this->shared_from_this();
      timer_.async_wait([self](asio::error_code e) {
        if (!e) self->Abandon();
      });
      Drain();
    }

    void Drain() {
      auto self = this->shared_from_this();
      // Reads the bare TCP socket even under TLS, so leftover bytes are dropped without TLS
      // processing.
      Lowest().async_read_some(asio::buffer(chunk_),
                               [self](asio::error_code ec, size_t) {
                                 if (ec) return self->Abandon();
                                 self->Drain();
                               });
    }

    Net* net_;
    Stream stream_;
    asio::steady_timer timer_;
    std::string client_ip_;
    std::array<char, 8192> chunk_;
    std::string buffer_;
    bool have_head_ = false;
    ConsoleHttpHead head_;
    std::string out_;
    bool stop_ = false;
  };

  // Each accepted socket is either served or closed, and the next accept is queued either way. The
  // only exception is an accept cancelled by Close (operation_aborted), which ends the loop.
  void Accept() {
    acceptor_.async_accept([this](asio::error_code ec,
                                  asio::ip::tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec) {
        // At kMaxConnections a new socket is closed at once. open_ goes up here and back down in
        // ~Conn.
        if (open_ >= kMaxConnections) {
          socket.close(ec);
        } else {
          ++open_;
          asio::error_code peer_ec;
          std::string ip =
              socket.remote_endpoint(peer_ec).address().to_string();
          if (owner_->settings_.tls()) {
            // Every TLS connection shares the one context loaded in Open.
            std::make_shared<Conn<asio::ssl::stream<asio::ip::tcp::socket>>>(
                this, ip, std::move(socket), tls_)
                ->Start();
          } else {
            std::make_shared<Conn<asio::ip::tcp::socket>>(this, ip,
                                                          std::move(socket))
                ->Start();
          }
        }
      }
      Accept();
    });
  }

  // Declared before io_: connections still queued in io_ when it goes use
  // them from their destructors.
  ConsoleServer* owner_;
  int open_ = 0;  // the console's thread only
  asio::ssl::context tls_;
  // A concurrency hint of 1 matches the single thread that runs it.
  asio::io_context io_{1};
  // Built from io_ in the constructor, so it must be declared after io_.
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

// The session table and the sign-in delay take their time from the context's clock.
ConsoleServer::ConsoleServer(ConsoleEnv env, ConsoleSettings settings)
    : env_(std::move(env)),
      settings_(std::move(settings)),
      sessions_(env_.ctx->clock),
      sign_in_delay_(env_.ctx->clock),
      started_(std::chrono::steady_clock::now()) {}

// Stop does nothing when nothing was started or it already ran, so destruction ends the console's
// thread.
ConsoleServer::~ConsoleServer() { Stop(); }

Status ConsoleServer::Start(std::vector<std::string>* warnings) {
  // Settings are checked before any socket opens. A console reachable from off the machine must
  // have a password; lacking TLS there only adds a warning.
  if (settings_.port < 0) {
    return Status::Error("CONSOLA.PUERTO no es un puerto");
  }
  if (!settings_.loopback() && settings_.password_hash.empty()) {
    return Status::Error("CONSOLA.ESCUCHA " + settings_.address +
                         " no es local y CONSOLA.CLAVE est\xE1 vac\xED"
                         "a");
  }
  if (!settings_.loopback() && !settings_.tls()) {
    warnings->push_back("La consola escucha en " + settings_.address +
                        " sin TLS (CONSOLA.CERTIFICADO, CONSOLA.LLAVE)");
  }
  net_ = std::make_unique<Net>(this);
  Status s = net_->Open();
  // On failure net_ is dropped, so a later Stop finds nothing to close.
  if (!s.ok()) net_.reset();
  return s;
}

void ConsoleServer::Stop() {
  if (net_) {
    net_->Close();
    net_.reset();
  }
}

std::string ConsoleServer::url() const {
  std::string host = settings_.address;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return std::string(settings_.tls() ? "https://" : "http://") + host + ":" +
         std::to_string(port_) + "/";
}

}  // namespace kelmar
