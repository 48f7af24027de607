// TWebServer::Net, the socket side of TWebServer, shared by the two files
// that implement it: http/listener.cc (accepting, the workers, stopping)
// and http/listener_connection.cc (one connection: its header, its turn,
// its request and its reply). Internal to the listener.
//
// Threads. The io_context handed to Activate only accepts: its thread never
// runs a request, so a connection is always taken at once. Each accepted
// socket goes to one of the workers, each a thread with an io_context, a
// context and a database connection of its own; the socket stays on that
// worker until it closes. The worker reads requests (header and body, as
// http/request_framing.h frames them) asynchronously, so a slow client
// costs it nothing, and runs each complete request from routing to reply
// on its thread.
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
#ifndef KELMAR_HTTP_LISTENER_NET_H_
#define KELMAR_HTTP_LISTENER_NET_H_

#include <sys/types.h>

#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/client_turns.h"
#include "http/connection_slots.h"
#include "http/request_framing.h"
#include "http/web_server.h"

namespace kelmar {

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
                const std::vector<Context*>& contexts);

  int port() const { return port_; }

  // Stops accepting, closes the connections with no request read and
  // waits until every request read has been answered, at most `limit`.
  // Returns one line per request still running then. Called on the thread
  // that owns the server, while the accepting io_context is not running.
  std::vector<std::string> FinishRequests(std::chrono::milliseconds limit);

  // Stops accepting, stops every worker and closes its sockets. Called on
  // the thread that owns the server, never on a worker.
  void Close();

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

  // Bytes read from a socket at a time.
  static constexpr size_t kReadChunk = 8192;

  struct Conn {
    Conn(Worker* w, RequestFraming::Limits limits)
        : worker(w), socket(w->io), timer(w->io), framing(limits) {}
    Worker* worker;
    asio::ip::tcp::socket socket;
    asio::steady_timer timer;
    // What has been read of the request; once it is complete, the request
    // as framed (header and decoded body).
    std::string buffer;
    RequestFraming framing;
    std::array<char, kReadChunk> chunk;
    std::string client_ip;
    // Who the request is counted under: the peer, or the address a listed
    // proxy forwarded (set when a header is complete).
    std::string client;
    int64_t handle = 0;
    bool finished = false;
    // Collecting a request, header then body; a deadline then first reads
    // what has arrived, so a request that came whole while the worker was
    // busy is not taken for an incomplete one.
    bool reading = false;
    bool read_pending = false;  // an async_wait for data is outstanding
    // Waiting for the client's turn, under this id in turns_.
    bool waiting_turn = false;
    ClientTurns::Id turn_id = 0;
    // A request was read and its answer is not finished; counted in
    // answering_.
    bool answering = false;
    // Registered in the slots while a request is being read.
    ConnectionSlots::Id slot = 0;
    std::deque<std::string> out;
    size_t out_sent = 0;  // bytes of out.front() already sent
    UniqueFd file;
    off_t file_at = 0;
    uint64_t file_left = 0;
    unsigned timer_generation = 0;
  };

  static void RunWorker(Worker* w, size_t index);

  // The worker to take a new socket: among the idle ones the one with the
  // fewest sockets; only when every worker is running a request, the one
  // with the fewest sockets. Ties go round, so load spreads when all are
  // idle.
  Worker* Pick();

  void Accept();

  // Takes the sockets waiting now, each already non-blocking and closed on
  // exec, with the peer's address (one call, where accept would take
  // three). Returns 0, kPauseAccepting, or the errno that stopped
  // accepting.
  int AcceptBurst();

  // True when the descriptor just handed out leaves less than the reserve
  // below the process's limit (descriptors are handed out lowest first, so
  // all below it are in use).
  bool ShortOfDescriptors(int fd) const;

  void Start(const ConnPtr& c);

  // Registers `c` as reading a header; false when its client already
  // holds its share. The register may ask from any thread to close `c`:
  // the close goes to the worker that owns it, after its start.
  bool AwaitHeader(const ConnPtr& c);

  // Logs a dropped connection, at most once a minute per client and
  // reason. Any thread.
  void LogDrop(const std::string& ip, const std::string& reason, size_t bytes);

  // Closes `c` and logs why; the line is written before the close, so a
  // client that sees the close finds it.
  void Drop(const ConnPtr& c, const std::string& reason);

  // One deadline per connection; a new one replaces the old. A drop with a
  // `reason` is logged.
  void Arm(const ConnPtr& c, std::chrono::milliseconds after,
           const char* reason);

  // Waits until the socket has data, then reads it (at most one wait
  // outstanding).
  void AwaitData(const ConnPtr& c);

  // Reads what the socket holds now, a chunk at a time, until the request
  // is complete (then hands it on), nothing more is there (then waits for
  // more), the framing refuses it, or the client closed.
  void Pull(const ConnPtr& c);

  // Asks the framing about what has been read and acts on its answer.
  // False when `c` stopped reading (complete, refused or closed).
  bool Frame(const ConnPtr& c);

  // The interim "100 Continue", written at once: on a connection that has
  // sent only its header the socket's buffer is empty, so the few bytes
  // always fit; when they do not, the client is gone or stuck and the
  // connection is dropped.
  bool SendContinue(const ConnPtr& c);

  // The framing refused the request: its reply goes out, the drop is
  // logged first, and the connection closes. Nothing runs.
  void Refuse(const ConnPtr& c);

  // The request is whole: its time limit stops, it no longer counts as an
  // incomplete request, and it runs when its client has a turn.
  void RequestComplete(const ConnPtr& c);

  void Dispatch(const ConnPtr& c);

  // Sends the queued text, then the file; every step forward re-arms the
  // idle limit, so a slow but steady client is never cut off.
  void Write(const ConnPtr& c);

  // One piece of the file straight from its descriptor to the socket, then
  // back to the event loop until the socket can take the next.
  void SendFile(const ConnPtr& c);

  // Ends the reply. When the client has sent nothing beyond its request
  // the socket is closed at once: the kernel delivers what is queued and
  // ends with a FIN. When unread bytes are waiting (a late body), closing
  // would reset the connection and could destroy the reply before the
  // client reads it, so the socket stops sending and drains until the
  // client closes.
  void Shutdown(const ConnPtr& c);

  void Drain(const ConnPtr& c);

  // The request of `c` needs nothing more; a stop waiting for the last
  // one is told.
  void Answered(const ConnPtr& c);

  void Finish(const ConnPtr& c);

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

}  // namespace kelmar

#endif  // KELMAR_HTTP_LISTENER_NET_H_
