// One connection of TWebServer::Net on its worker: reading its request,
// waiting for its client's turn, running its request, sending the reply and
// closing (see http/listener_net.h).
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio.hpp>
#include <cerrno>
#include <memory>
#include <string>

#include "core/request_metrics.h"
#include "db/engine/connection.h"
#include "http/forwarded_client.h"
#include "http/listener_net.h"
#include "platform/clock.h"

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

}  // namespace

void TWebServer::Net::Start(const ConnPtr& c) {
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

bool TWebServer::Net::AwaitHeader(const ConnPtr& c) {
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

void TWebServer::Net::LogDrop(const std::string& ip, const std::string& reason,
                              size_t bytes) {
  Clock* clock = owner_->ctx_->clock;
  auto now = clock != nullptr ? clock->Now() : std::chrono::system_clock::now();
  if (slots_->ShouldLogDrop(ip + " " + reason, now)) {
    owner_->LogTo("0descartadas.txt",
                  {"conexion cerrada: " + reason, ip, std::to_string(bytes)});
  }
}

void TWebServer::Net::Drop(const ConnPtr& c, const std::string& reason) {
  LogDrop(c->client, reason, c->buffer.size());
  Finish(c);
}

void TWebServer::Net::Arm(const ConnPtr& c, std::chrono::milliseconds after,
                          const char* reason) {
  unsigned generation = ++c->timer_generation;
  c->timer.expires_after(after);
  c->timer.async_wait([this, c, generation, reason](asio::error_code ec) {
    if (ec || c->finished || generation != c->timer_generation) return;
    const char* why = reason;
    if (c->reading) {
      // The data may have arrived while this worker ran a request, its
      // readiness queued behind this deadline.
      Pull(c);
      if (c->finished || !c->reading) return;
      // The header came within the limit, its body did not.
      if (c->framing.header_read()) why = "cuerpo incompleto";
    }
    if (why != nullptr) {
      Drop(c, why);
    } else {
      Finish(c);
    }
  });
}

void TWebServer::Net::AwaitData(const ConnPtr& c) {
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

void TWebServer::Net::Pull(const ConnPtr& c) {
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
    c->buffer.append(c->chunk.data(), n);
    if (!Frame(c)) return;
  }
}

bool TWebServer::Net::Frame(const ConnPtr& c) {
  for (;;) {
    switch (c->framing.Next(c->buffer)) {
      case RequestFraming::Step::kNeedMore:
        return true;
      case RequestFraming::Step::kSendContinue:
        if (!SendContinue(c)) return false;
        break;  // and ask again: the body may be there already
      case RequestFraming::Step::kComplete:
        RequestComplete(c);
        return false;
      case RequestFraming::Step::kRefuse:
        Refuse(c);
        return false;
    }
  }
}

bool TWebServer::Net::SendContinue(const ConnPtr& c) {
  size_t sent = 0;
  while (sent < kContinue.size()) {
    asio::error_code ec;
    size_t n = c->socket.write_some(
        asio::buffer(kContinue.data() + sent, kContinue.size() - sent), ec);
    if (ec == asio::error::interrupted) continue;
    if (ec) {
      Drop(c, "100 Continue no enviado");
      return false;
    }
    sent += n;
  }
  return true;
}

void TWebServer::Net::Refuse(const ConnPtr& c) {
  LogDrop(c->client, c->framing.reason(), c->buffer.size());
  c->reading = false;
  c->buffer.clear();
  c->buffer.shrink_to_fit();
  // The slot stays taken until the close: a client refused again and
  // again holds no more connections than one sending slowly.
  Arm(c, owner_->settings_.idle_timeout, "envio detenido");
  c->out.push_back(c->framing.refusal());
  Write(c);
}

void TWebServer::Net::RequestComplete(const ConnPtr& c) {
  c->reading = false;
  c->buffer = c->framing.TakeRequest(std::move(c->buffer));
  c->framing.Reset();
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

void TWebServer::Net::Dispatch(const ConnPtr& c) {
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
    ctx.metrics->NoteConnection(&ctx, ctx.odbc != nullptr && ctx.odbc->Lost());
  }
  switch (reply.action) {
    case HttpReply::Action::kLeaveOpen:
      // Unanswered (empty parameters, proxy requests...): the client may still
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

void TWebServer::Net::Write(const ConnPtr& c) {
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

void TWebServer::Net::SendFile(const ConnPtr& c) {
  size_t want =
      static_cast<size_t>(std::min<uint64_t>(kFilePiece, c->file_left));
  ssize_t n;
  do {
    n = ::sendfile(c->socket.native_handle(), c->file.get(), &c->file_at, want);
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

void TWebServer::Net::Shutdown(const ConnPtr& c) {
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

void TWebServer::Net::Drain(const ConnPtr& c) {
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

void TWebServer::Net::Answered(const ConnPtr& c) {
  if (!c->answering) return;
  c->answering = false;
  if (answering_.fetch_sub(1) == 1 && draining_.load()) {
    std::lock_guard<std::mutex> lock(drain_mu_);
    drain_cv_.notify_all();
  }
}

void TWebServer::Net::Finish(const ConnPtr& c) {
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

}  // namespace kelmar
