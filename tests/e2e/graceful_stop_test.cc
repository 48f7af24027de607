// The stop: at SIGTERM the server stops accepting, finishes the requests it
// has read (a slow one still gets its whole reply), reports one running
// past the stop limit, and a second signal ends it at once. It also tells
// a service manager when it is ready and when it stops.
//
// A request is made slow with the pause the settings can add to every
// answer ("Tiempo INKEY"); the test knows the request has been read when
// the event log shows it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/demo_db.h"
#include "e2e/server_fixture.h"
#include "support/http_client.h"

namespace kelmar {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackClient;
using testing::TextReply;

constexpr char kRegister[] =
    "GET /getJSON?validator=000|PDA-7|V01 HTTP/1.0\r\n\r\n";

const std::string kRegisterReply =
    "HTTP/1.0 200 OK\r\nServer: Kelmar WebServer 1.0\r\n"
    "Content-type: application/json; charset=iso-8859-1\r\n"
    "Expires: Mon, 26 Jul 1997 05:00:00 GMT\r\n"
    "Cache-Control: \tno-cache, max-age=2592000, must-revalidate\r\n"
    "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
    "Access-Control-Allow-Origin: *\r\nPragma: no-cache\r\n"
    "Content-length:         69\r\n\r\n"
    "[{ \"campo001\": \"1\",  \"campo002\": \"M\xE1quina exitosamente "
    "registrada\" }]\r\n";

// Waits (bounded) until nothing accepts connections on `port`.
bool PortRefuses(int port) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!testing::PortAccepts(port)) return true;
    std::this_thread::sleep_for(10ms);  // polling interval
  }
  return false;
}

class GracefulStopTest : public testing::ServedFolderTest {
 protected:
  // `extra` goes into [Conexion]; `pause` is the seconds every answer
  // waits.
  void Start(int pause, const std::string& extra = "") {
    dir_.Write("WebSrv32.ini",
               "[Conexion]\r\nODBC.DSN=sqlite:erp.db\r\n"
               "IP.ESCUCHA=127.0.0.1\r\nTRABAJADORES=2\r\n" +
                   extra +
                   "[SESION]\r\nEMPRESA=01\r\nSESION.LOGAUTOMATICO=SI\r\n"
                   "[PRUEBAS]\r\nTiempo INKEY=" +
                   std::to_string(pause) + "\r\n");
    ASSERT_TRUE(testsupport::CreateDemoDatabase(
                    dir_.File("erp.db"), testsupport::DemoData::kSeed, "")
                    .ok());
    StartServer("2026-12-11 09:00:00");
  }

  // Waits (bounded) until the event log shows the registration request:
  // from then on it is being run.
  bool RequestRead() {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (dir_.Read("web.txt").find("getJSON?validator=000|PDA-7") !=
          std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(10ms);  // polling interval
    }
    return false;
  }

  void TearDown() override {
    // Each test stops the server itself.
  }
};

TEST_F(GracefulStopTest, RequestInFlightGetsItsWholeReply) {
  Start(3);
  LoopbackClient idle(port_);  // connected, never sends a request
  LoopbackClient slow(port_);
  ASSERT_TRUE(idle.connected() && slow.connected());
  slow.Send(kRegister);
  ASSERT_TRUE(RequestRead()) << server_->err();

  ::kill(server_->pid(), SIGTERM);
  ASSERT_TRUE(server_->WaitForOutput("Deteniendo")) << server_->err();
  // No new connection is taken while the slow request finishes, and the
  // connection that sent nothing is closed.
  EXPECT_TRUE(PortRefuses(port_));
  EXPECT_TRUE(idle.ClosedByServer());
  EXPECT_EQ(slow.ReadAll(), kRegisterReply);
  EXPECT_EQ(server_->WaitForExit(), 0) << server_->err();
  EXPECT_EQ(server_->err().find("Parada sin esperar"), std::string::npos);
}

TEST_F(GracefulStopTest, RequestPastTheLimitIsLoggedAndTheServerEnds) {
  Start(60, "PARADA.SEGUNDOS=1\r\n");
  LoopbackClient slow(port_);
  slow.Send(kRegister);
  ASSERT_TRUE(RequestRead()) << server_->err();

  EXPECT_EQ(server_->Stop(SIGTERM, 20s), 0) << server_->err();
  const std::string line =
      "solicitud en curso: 127.0.0.1 GET /getJSON?validator=000|PDA-7|V01 "
      "HTTP/1.0";
  EXPECT_NE(server_->err().find("ATENCION: Parada sin esperar mas: " + line),
            std::string::npos)
      << server_->err();
  EXPECT_NE(dir_.Read("0descartadas.txt").find("parada con " + line),
            std::string::npos);
  EXPECT_TRUE(slow.ClosedByServer());
}

TEST_F(GracefulStopTest, SecondSignalStopsAtOnce) {
  Start(60);
  LoopbackClient slow(port_);
  slow.Send(kRegister);
  ASSERT_TRUE(RequestRead()) << server_->err();

  ::kill(server_->pid(), SIGTERM);
  ASSERT_TRUE(server_->WaitForOutput("Deteniendo")) << server_->err();
  // Well inside the stop limit (10 s by default) and the request's pause.
  EXPECT_EQ(server_->Stop(SIGINT, 5s), 1) << server_->err();
  EXPECT_NE(server_->err().find("Parada inmediata"), std::string::npos);
}

// A datagram socket standing in for systemd's notification socket.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  ~NotifySocket() { ::close(fd_); }
  bool bound() const { return bound_; }
  // The next message, or "" after 10 s without one.
  std::string Next() {
    char buf[512];
    ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

TEST(ServiceNotifyTest, ReadyOnceListeningAndStoppingAtTheSignal) {
  testing::TempDir dir;
  dir.Write("WebSrv32.ini",
            "[Conexion]\r\nODBC.DSN=sqlite:erp.db\r\nIP.ESCUCHA=127.0.0.1\r\n"
            "[SESION]\r\nEMPRESA=01\r\n");
  ASSERT_TRUE(testsupport::CreateDemoDatabase(dir.File("erp.db"),
                                              testsupport::DemoData::kSeed, "")
                  .ok());
  NotifySocket notify(dir.File("notify"));
  ASSERT_TRUE(notify.bound());
  int port = testing::FreeLoopbackPort();
  testing::ServerProcess::Options options =
      testing::ServerIn(dir.path(), port, "2026-12-11 09:00:00");
  options.env.emplace_back("NOTIFY_SOCKET", dir.File("notify"));
  testing::ServerProcess server(options);
  ASSERT_TRUE(server.Start());

  EXPECT_EQ(notify.Next(), "READY=1");
  // Ready means answering.
  EXPECT_EQ(testing::Get(port, "/getSQL?validator=000|PDA-7|V01"),
            TextReply("1|M\xE1quina exitosamente registrada|"));
  ::kill(server.pid(), SIGTERM);
  EXPECT_EQ(notify.Next(), "STOPPING=1");
  EXPECT_EQ(server.WaitForExit(), 0) << server.err();
}

}  // namespace
}  // namespace kelmar
