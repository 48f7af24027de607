// The listener over real loopback sockets, the io_context on its own thread.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "core/context.h"
#include "core/logs.h"
#include "http/web_server.h"
#include "platform/clock.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::Body;
using testing::LoopbackClient;

// Runs a real TWebServer on loopback with a fixed clock and logs written under a temp directory;
// the validator processor records each command and always answers "1|PONG|".
class ListenerTest : public ::testing::Test {
 protected:
  ListenerTest()
      : clock_(LocalTime{2024, 3, 5, 10, 0, 0, 0, 2}),
        logs_(&clock_, dir_.path()) {
    std::filesystem::create_directories(dir_.File("www"));
    ctx_.logs = &logs_;
    ctx_.clock = &clock_;
    processors_.validator = [this](Context&, const std::string& command,
                                   std::string* answer, bool, bool*) {
      commands_.push_back(command);
      *answer = "1|PONG|";
    };
  }
  // Stopping io_ makes run() return so the server thread can be joined; tests that already joined
  // skip the join.
  ~ListenerTest() override {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Binds loopback only; the requested number of worker contexts all point at ctx_.
  void Start(WebServerSettings s = WebServerSettings(), int workers = 1) {
    s.bind_address = "127.0.0.1";
    server_ = std::make_unique<TWebServer>(
        &ctx_, &processors_, 0, s, std::vector<Context*>(workers, &ctx_));
    server_->cDefPath = dir_.File("www");
    ASSERT_TRUE(server_->Activate(io_).ok());
    // The listening port is read back from the server after activation, and every client connects
    // to it.
    port_ = server_->port();
    // The io_context runs on its own thread so the test thread can block on sockets.
    thread_ = std::thread([this] { io_.run(); });
  }

  testing::TempDir dir_;
  FixedClock clock_;
  Logs logs_;
  Context ctx_;
  Processors processors_;
  std::vector<std::string> commands_;  // touched on the server thread only
  asio::io_context io_;
  // The work guard keeps io_.run() from returning while no connection is pending.
  asio::executor_work_guard<asio::io_context::executor_type> work_ =
      asio::make_work_guard(io_);
  std::unique_ptr<TWebServer> server_;
  std::thread thread_;
  int port_ = 0;
};

const char kPing[] = "GET /getSQL?validator=PING HTTP/1.0\r\n\r\n";
// Content-length 7 counts "1|PONG|" without the CRLF after it.
const char kPong[] =
    "HTTP/1.0 200 OK\r\nServer: Kelmar WebServer 1.0\r\n"
    "Content-type: text/plain\r\nContent-length:          7\r\n\r\n"
    "1|PONG|\r\n";

TEST_F(ListenerTest, HeaderInTwoWritesIsReadWhole) {
  Start();
  LoopbackClient c(port_);
  ASSERT_TRUE(c.connected());
  // The request line is split mid-command, so the server must keep reading until the blank line
  // ends the header.
  c.Send("GET /getSQL?validator=PI");
  // Half a header gets no answer.
  EXPECT_FALSE(c.Readable(100));
  c.Send("NG HTTP/1.0\r\n\r\n");
  EXPECT_EQ(c.ReadAll(), kPong);
}

TEST_F(ListenerTest, AnnouncedBodyIsAwaited) {
  Start();
  LoopbackClient c(port_);
  // The body is appended to the command taken from the query, giving W100|x|abcde.
  c.Send(
      "POST /getSQL?validator=W100|x| HTTP/1.0\r\nContent-length: 5\r\n\r\n");
  // Nothing runs without the announced body.
  EXPECT_FALSE(c.Readable(100));
  c.Send("ab");
  // Two of five announced bytes are still not enough to run.
  EXPECT_FALSE(c.Readable(50));
  c.Send("cde");
  EXPECT_EQ(Body(c.ReadAll()), "1|PONG|\r\n");
  // The server is stopped and its thread joined before commands_ is read, since only that thread
  // writes it.
  io_.stop();
  thread_.join();
  ASSERT_EQ(commands_.size(), 1u);
  EXPECT_EQ(commands_[0], "W100|x|abcde");
}

TEST_F(ListenerTest, ContinueIsAnsweredBeforeTheBody) {
  Start();
  LoopbackClient c(port_);
  // With Expect: 100-continue the interim reply must go out before the client sends any body.
  c.Send(
      "POST /getSQL HTTP/1.1\r\nExpect: 100-continue\r\n"
      "Transfer-Encoding: chunked\r\n\r\n");
  EXPECT_EQ(c.ReadSome(), "HTTP/1.1 100 Continue\r\n\r\n");
  // Chunk sizes are hex: a is the 10 bytes of "validator=", 4 is PING and 0 ends the body, which
  // is then read as a form giving the command PING.
  c.Send("a\r\nvalidator=\r\n4\r\nPING\r\n0\r\n\r\n");
  EXPECT_EQ(c.ReadAll(), kPong);
  io_.stop();
  thread_.join();
  EXPECT_TRUE(commands_ == std::vector<std::string>{"PING"});
}

TEST_F(ListenerTest, OversizedOrStalledRequestsAreRefusedOrDropped) {
  WebServerSettings s;
  // Small limits and 200 ms timeouts make each refusal or drop happen quickly.
  s.header_limit = 1024;
  s.body_limit = 100;
  s.header_timeout = std::chrono::milliseconds(200);
  s.idle_timeout = std::chrono::milliseconds(200);
  Start(s);
  // Too large: the client is told why.
  LoopbackClient big(port_);
  // 2000 bytes without a blank line exceed the 1024-byte header limit, answered with 431 and an
  // empty body.
  big.Send("GET /" + std::string(2000, 'a'));
  EXPECT_EQ(big.ReadAll(),
            "HTTP/1.0 431 Request Header Fields Too Large\r\n"
            "Content-length:          0\r\n\r\n");
  LoopbackClient long_body(port_);
  // 101 announced bytes are one over the body limit of 100, so 413 comes back and the command
  // never runs.
  long_body.Send(
      "POST /getSQL?validator=W100|x| HTTP/1.0\r\nContent-Length: 101\r\n"
      "\r\n" +
      std::string(101, 'b'));
  EXPECT_EQ(long_body.ReadAll(),
            "HTTP/1.0 413 Request Entity Too Large\r\n"
            "Content-length:          0\r\n\r\n");
  // Too slow: closed without a word, the header or the body.
  LoopbackClient stalled(port_);
  // The header never ends, so the header timeout closes the connection.
  stalled.Send("GET / HTTP/1.0\r\n");
  EXPECT_TRUE(stalled.ClosedByServer());
  LoopbackClient stalled_body(port_);
  // Only 3 of the 10 announced bytes arrive, so the body is dropped as incomplete.
  stalled_body.Send(
      "POST /getSQL?validator=W100|x| HTTP/1.0\r\nContent-Length: 10\r\n"
      "\r\nabc");
  EXPECT_TRUE(stalled_body.ClosedByServer());
  // The server goes on serving.
  LoopbackClient c(port_);
  c.Send(kPing);
  EXPECT_EQ(c.ReadAll(), kPong);
  io_.stop();
  thread_.join();
  // Only the final PING reached the processor; none of the refused or dropped requests did.
  EXPECT_TRUE(commands_ == std::vector<std::string>{"PING"});
  // Each of the four drops is logged with its reason.
  std::string log = dir_.Read("0descartadas.txt");
  for (const char* reason :
       {"cabecera demasiado larga", "cuerpo demasiado largo",
        "cabecera incompleta", "cuerpo incompleto"}) {
    EXPECT_NE(log.find(reason), std::string::npos) << reason << "\n" << log;
  }
}

TEST_F(ListenerTest, FilesAreSentWhole) {
  Start();
  // Sizes around 30000 bytes and one well beyond check that the body arrives byte for byte
  // whatever its length.
  for (size_t size :
       {size_t{29999}, size_t{30000}, size_t{30001}, size_t{90001}}) {
    std::string content;
    for (size_t i = 0; i < size; ++i)
      content += static_cast<char>('a' + i % 26);
    dir_.Write("www/f.png", content);
    LoopbackClient c(port_);
    c.Send("GET /f.png HTTP/1.0\r\n\r\n");
    std::string reply = c.ReadAll();
    std::string header = reply.substr(0, reply.find("\r\n\r\n") + 4);
    // .png is served with the content type image from the framing table.
    EXPECT_NE(header.find("Content-type: image\r\n"), std::string::npos);
    EXPECT_EQ(reply.substr(header.size()), content) << size;
  }
}

TEST_F(ListenerTest, EmptyConnectionAndLateDataAreHarmless) {
  Start();
  { LoopbackClient gone(port_); }
  LoopbackClient c(port_);
  c.Send(kPing);
  // Bytes after a complete request are left unread and do not change the answer.
  c.Send("trailing bytes the server never reads");
  EXPECT_EQ(c.ReadAll(), kPong);
}

// Requests whose command starts with "HOLD" run until the test opens the
// gate; every command is noted as it starts, on whichever worker runs it.
class TurnsTest : public ListenerTest {
 protected:
  // Notes every command under mu_ and wakes waiters, then holds HOLD commands until Open or 20
  // seconds pass.
  TurnsTest() {
    processors_.validator = [this](Context&, const std::string& command,
                                   std::string* answer, bool, bool*) {
      std::unique_lock<std::mutex> lock(mu_);
      started_.push_back(command);
      cv_.notify_all();
      if (command.compare(0, 4, "HOLD") == 0) {
        cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
      }
      *answer = "1|PONG|";
    };
  }
  // Opening the gate first lets held commands return before the base destructor stops io_ and
  // joins the server thread, instead of waiting out their 20 seconds.
  ~TurnsTest() override { Open(); }

  // Waits (bounded) until `n` commands have started.
  bool Started(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10),
                        [&] { return started_.size() >= n; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  std::vector<std::string> started() {
    std::lock_guard<std::mutex> lock(mu_);
    return started_;
  }
  // Waits (bounded) until the drop log mentions `text`.
  bool Logged(const std::string& text) {
    // The drop log is written by the server, so it is polled until a 10-second deadline.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (dir_.Read("0descartadas.txt").find(text) != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling
    }
    return false;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> started_;
  bool open_ = false;
};

std::string Request(const std::string& command, const std::string& header) {
  // Each header line passed in must end with CRLF; the extra CRLF closes the header.
  return "GET /getSQL?validator=" + command + " HTTP/1.0\r\n" + header + "\r\n";
}

// A client holding its two turns makes its third request wait, past the
// header time limit, while another client is served; the third runs once
// a turn is free. Behind a listed proxy the client is the forwarded
// address; from any other peer the header changes nothing.
TEST_F(TurnsTest, ThirdRequestWaitsWhileOtherClientsAreServed) {
  // Three cases: a different peer with no proxy listed; a listed proxy forwarding another address;
  // and an unlisted peer whose forwarded address is ignored, so the other request counts as the
  // same client as a1 to a3.
  struct {
    bool proxy_listed;
    const char* other_from;    // the other client's own address
    const char* other_header;  // and what its request says
    bool other_served_at_once;
  } cases[] = {
      {false, "127.0.0.2", "", true},
      {true, "127.0.0.1", "X-Forwarded-For: 10.0.0.2\r\n", true},
      {false, "127.0.0.1", "X-Forwarded-For: 10.0.0.2\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.other_from) + " " + c.other_header);
    WebServerSettings s;
    s.header_timeout = std::chrono::milliseconds(200);
    if (c.proxy_listed) s.proxies = {"127.0.0.1"};
    const std::string from = "X-Forwarded-For: 10.0.0.1\r\n";
    // Three workers: two held by HOLD1 and HOLD2, one left free for the other client.
    Start(s, 3);
    LoopbackClient a1(port_), a2(port_), a3(port_);
    a1.Send(Request("HOLD1", from));
    a2.Send(Request("HOLD2", from));
    ASSERT_TRUE(Started(2));
    // The third request of the same client finds both its turns held and must wait.
    a3.Send(Request("THIRD", from));
    // Neither answered nor dropped, well past the header time limit.
    EXPECT_FALSE(a3.Readable(500));
    LoopbackClient b(port_, c.other_from);
    b.Send(Request("OTHER", c.other_header));
    if (c.other_served_at_once) {
      EXPECT_EQ(Body(b.ReadAll()), "1|PONG|\r\n");
      EXPECT_FALSE(a3.Readable(0));
    } else {
      EXPECT_FALSE(b.Readable(300));
    }
    Open();
    for (LoopbackClient* client : {&a1, &a2, &a3}) {
      EXPECT_EQ(Body(client->ReadAll()), "1|PONG|\r\n");
    }
    if (!c.other_served_at_once) {
      EXPECT_EQ(Body(b.ReadAll()), "1|PONG|\r\n");
    }
    // started_ is read only after every reply came back, so all four commands have been noted.
    std::vector<std::string> order = started();
    ASSERT_EQ(order.size(), 4u);
    if (c.other_served_at_once) {
      EXPECT_EQ(order[2], "OTHER");
      EXPECT_EQ(order[3], "THIRD");
    } else {
      // Same client: its requests ran in the order they arrived.
      EXPECT_EQ(order[2], "THIRD");
      EXPECT_EQ(order[3], "OTHER");
    }
    // Each case needs a fresh server: stop and join, drop it, and restart io_, which asio requires
    // before run() can be called again; started_ and open_ are reset once the thread is gone.
    io_.stop();
    thread_.join();
    server_.reset();
    io_.restart();
    started_.clear();
    open_ = false;
  }
}

TEST_F(TurnsTest, BeyondSixtyFourWaitingTheRequestIsDropped) {
  // The third worker reads the waiting requests' headers; the cap of
  // incomplete headers is not what this is about.
  WebServerSettings s;
  // Set to 256 for the reason given above, well over the 67 connections this test opens.
  s.per_client = 256;
  Start(s, 3);
  LoopbackClient a1(port_), a2(port_);
  a1.Send(Request("HOLD1", ""));
  a2.Send(Request("HOLD2", ""));
  ASSERT_TRUE(Started(2));
  std::vector<std::unique_ptr<LoopbackClient>> waiting;
  // 65 requests of one client arrive while both its turns are held: 64 fill the waiting queue and
  // the last is refused.
  for (int i = 0; i < 65; ++i) {
    waiting.push_back(std::make_unique<LoopbackClient>(port_));
    waiting.back()->Send(Request("PING" + std::to_string(i), ""));
  }
  // Waiting for the refusal to be logged ensures all 65 were taken in before the gate opens.
  ASSERT_TRUE(Logged("demasiadas solicitudes del cliente"));
  Open();
  int answered = 0, dropped = 0;
  for (auto& c : waiting) {
    std::string reply = c->ReadAll();
    // An empty reply means the server closed the connection without answering.
    if (reply.empty()) {
      ++dropped;
    } else if (Body(reply) == "1|PONG|\r\n") {
      ++answered;
    }
  }
  // Exactly the 64 queued requests run once the turns free up.
  EXPECT_EQ(answered, 64);
  EXPECT_EQ(dropped, 1);
}

}  // namespace
}  // namespace kelmar
