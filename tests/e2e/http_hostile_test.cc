// The real binary against a hostile client: names that try to leave the web
// folder, headers over the limit, floods of idle connections, codes that
// try to add to a JSON or HTML reply.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/company_db.h"
#include "e2e/server_fixture.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using namespace std::chrono_literals;
using testing::Body;
using testing::LoopbackClient;

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

class HttpHostileTest : public testing::ServedFolderTest {
 protected:
  // Settings for the company database, listening on loopback, with
  // `conexion` added to [Conexion].
  void WriteSettings(const std::string& conexion) {
    dir_.Write("WebSrv32.ini", testing::CompanyDatabase(dir_) +
                                   "IP.ESCUCHA=127.0.0.1\r\n" + conexion +
                                   "[SESION]\r\nSESION.MULTIPLE=SI\r\n");
    std::filesystem::create_directories(dir_.File("www"));
    dir_.Write("www/error.HTM", "<p>no existe</p>");
  }

  // Sends `request` and, after it, the end of the stream; returns all the
  // server wrote before closing.
  std::string AskAndFinish(const std::string& request) {
    LoopbackClient c(port_);
    c.Send(request);
    c.Finish();
    return c.ReadAll();
  }
};

const char kMissing[] =
    "HTTP/1.0 200 OK\r\nServer: Kelmar WebServer (v24.02.01.716)\r\n"
    "Content-type: text/html\r\nContent-length:         16\r\n\r\n"
    "<p>no existe</p>";

TEST_F(HttpHostileTest, NothingOutsideTheWebFolderIsServed) {
  WriteSettings("");
  namespace fs = std::filesystem;
  dir_.Write("secret.html", "<p>fuera</p>");
  dir_.Write("secreto.png", "fuera");
  dir_.Write("www/docs.png", "dentro");
  fs::create_symlink(dir_.File("secreto.png"), dir_.File("www/fuera.png"));
  fs::create_symlink("../secret.html", dir_.File("www/fuera.html"));
  fs::create_symlink(dir_.File("www/docs.png"), dir_.File("www/enlace.png"));
  StartServer("2024-03-05 12:00:00");

  for (const char* target : {
           "/%252e%252e/WebSrv32.ini%2500",
           "/..%252fsecret.html",
           "/..%2fsecret.html",
           "/%2e%2e/secret.html",
           "/secret.html%00.png",
           "/%2Fetc%2Fpasswd%00.html",
           "/fuera.png",
           "/fuera.html",
       }) {
    EXPECT_EQ(testing::Get(port_, target), kMissing) << target;
  }
  // A link inside the folder to a file inside it is served.
  EXPECT_EQ(Body(testing::Get(port_, "/enlace.png")), "dentro");
}

TEST_F(HttpHostileTest, SlowDownloadOfABigFileIsNotCut) {
  // The idle limit is one second; the download takes several.
  WriteSettings("INACTIVIDAD.SEGUNDOS=1\r\n");
  std::string content(8 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  }
  dir_.Write("www/grande.png", content);
  StartServer("2024-03-05 12:00:00");

  // A small receive window, read in small steps at a steady pace, so the
  // server can only send as fast as this client takes it.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  int window = 16 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof(window));
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port_));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  std::string request = "GET /grande.png HTTP/1.0\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[16 * 1024];
  // Bounded: at most this many steps, ending when the server closes.
  for (int step = 0; step < 4096; ++step) {
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
    std::this_thread::sleep_for(5ms);
  }
  ::close(fd);
  const std::string header =
      "HTTP/1.0 200 OK\r\nServer: Kelmar WebServer (v24.02.01.716)\r\n"
      "Content-type: image\r\nContent-length:    8388608\r\n\r\n";
  ASSERT_EQ(reply.size(), header.size() + content.size());
  EXPECT_EQ(reply.substr(0, header.size()), header);
  EXPECT_TRUE(reply.compare(header.size(), content.size(), content) == 0);
}

TEST_F(HttpHostileTest, HeaderOneByteOverTheLimitIsRefused) {
  WriteSettings("CABECERA.BYTES=1024\r\n");
  StartServer("2024-03-05 12:00:00");
  auto request = [](size_t size) {
    std::string head =
        "GET /getSQL?cursor=select+1+as+N HTTP/1.0\r\nX-Relleno: ";
    return head + std::string(size - head.size() - 4, 'a') + "\r\n\r\n";
  };
  ASSERT_EQ(request(1024).size(), 1024u);
  // Each arrives in one write, and so in one read.
  EXPECT_EQ(Body(testing::Ask(port_, request(1024))),
            "N|\r\n1.000000|\r\n\r\n");
  // The client learns why before the close.
  EXPECT_EQ(testing::Ask(port_, request(1025)),
            "HTTP/1.0 431 Request Header Fields Too Large\r\n"
            "Content-length:          0\r\n\r\n");
  EXPECT_NE(dir_.Read("0descartadas.txt").find("cabecera demasiado larga"),
            std::string::npos);
}

TEST_F(HttpHostileTest, OneClientHoldsAtMost32IncompleteHeaders) {
  WriteSettings("");
  StartServer("2024-03-05 12:00:00");
  // From an address of their own: the fixture's readiness probe from
  // 127.0.0.1 may still be counted while they connect. Not 127.0.0.2,
  // where another test listens: a client bound there could hold its port.
  const char* from = "127.0.0.3";
  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (int i = 0; i < 32; ++i) {
    idle.push_back(std::make_unique<LoopbackClient>(port_, from));
    ASSERT_TRUE(idle.back()->connected());
    idle.back()->Send("GET /getSQL?cursor=select+");
  }
  // The newest beyond the share is closed, every time.
  for (int i = 0; i < 2; ++i) {
    LoopbackClient extra(port_, from);
    extra.Send("GET /getSQL?cursor=select+1+as+N HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(extra.ClosedByServer());
  }
  // The first ones are still served.
  idle.front()->Send("1+as+N HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Body(idle.front()->ReadAll()), "N|\r\n1.000000|\r\n\r\n");
  // That freed a place.
  LoopbackClient next(port_, from);
  next.Send("GET /getSQL?cursor=select+2+as+N HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Body(next.ReadAll()), "N|\r\n2.000000|\r\n\r\n");
  // Logged once a minute per client, not once per drop.
  EXPECT_EQ(Occurrences(dir_.Read("0descartadas.txt"),
                        "demasiadas conexiones del cliente"),
            1u);
}

TEST_F(HttpHostileTest, ShortOfDescriptorsTheOldestIncompleteHeaderGoes) {
  WriteSettings("CONEXIONES.POR.CLIENTE=1000\r\n");
  // A process limit of 48 descriptors, which the server raises to the hard
  // limit of 64 and no further.
  port_ = testing::FreeLoopbackPort();
  testing::ServerProcess::Options o =
      testing::ServerIn(dir_.path(), port_, "2024-03-05 12:00:00");
  o.args.insert(o.args.begin(), {"--nofile=48:64", o.path});
  o.path = "/usr/bin/prlimit";
  if (!std::filesystem::exists(o.path)) GTEST_SKIP() << "no prlimit";
  server_ = std::make_unique<testing::ServerProcess>(o);
  ASSERT_TRUE(server_->Start());
  ASSERT_TRUE(server_->WaitForPort(port_)) << server_->err();
  {
    std::ifstream in("/proc/" + std::to_string(server_->pid()) + "/limits");
    std::string line;
    while (std::getline(in, line) && line.rfind("Max open files", 0) != 0) {
    }
    std::istringstream fields(line.substr(std::min<size_t>(14, line.size())));
    std::string soft, hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, "64") << line;
    EXPECT_EQ(hard, "64") << line;
  }

  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (int i = 0; i < 80; ++i) {
    idle.push_back(std::make_unique<LoopbackClient>(port_));
    idle.back()->Send("GET /getSQL?cursor=select+");
  }
  // Service goes on: a complete request is answered.
  LoopbackClient c(port_);
  c.Send("GET /getSQL?cursor=select+1+as+N HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Body(c.ReadAll()), "N|\r\n1.000000|\r\n\r\n");
  // The oldest gave way; the newest is still waiting for its header.
  EXPECT_TRUE(idle.front()->ClosedByServer());
  EXPECT_FALSE(idle.back()->Readable(0));
  idle.back()->Send("2+as+N HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Body(idle.back()->ReadAll()), "N|\r\n2.000000|\r\n\r\n");
  EXPECT_EQ(Occurrences(dir_.Read("0descartadas.txt"), "descriptores agotados"),
            1u)
      << dir_.Read("0descartadas.txt") << server_->err();
}

TEST_F(HttpHostileTest, EchoedCodesCannotAddToJsonOrHtml) {
  WriteSettings("");
  StartServer("2024-03-05 12:00:00");
  std::string json =
      testing::Get(port_, "/getJSON?validator=X%22,%22admin%22:%22si%3Cb%3E");
  EXPECT_EQ(Body(json),
            "[{ \"campo001\": \"0\",  \"campo002\": \"validator=X&#x22;,"
            "&#x22;admin&#x22;:&#x22;si&#x3c;b&#x3e; no contemplado\" }]\r\n");
  // The W100 family's answer is an HTML page.
  EXPECT_EQ(Body(testing::Get(port_, "/getSQL?validator=W100%3Cscript%3E|1|")),
            "0| validator=W100&#x3c;script&#x3e; no contemplado|\r\n");
}

TEST_F(HttpHostileTest, ProxyRequestsPagesAndUnservedKinds) {
  WriteSettings("");
  dir_.Write("www/volver.htm", "<p><<parameters>></p>");
  dir_.Write("www/img.PNG", "png!");
  dir_.Write("www/leeme.txt", "texto");
  StartServer("2024-03-05 12:00:00");
  // An absolute address is a proxy request: no answer, logged.
  EXPECT_EQ(AskAndFinish("GET http://127.0.0.1/getSQL?validator=PING "
                         "HTTP/1.0\r\n\r\n"),
            "");
  EXPECT_NE(dir_.Read("0nosedonde_html.txt")
                .find("onproxirequest() GET http://127.0.0.1/getSQL?"),
            std::string::npos);
  // Only the path /getSQL is the device processor's.
  EXPECT_EQ(
      Body(testing::Get(port_, "/volver.htm?next=/getSQL?validator=PING")),
      "<p>next=/getSQL?validator=PING</p>");
  // The kind is the request's: "%2E" is no dot. Logged by the folder as
  // configured.
  EXPECT_EQ(AskAndFinish("GET /img%2EPNG HTTP/1.0\r\n\r\n"), "");
  EXPECT_EQ(AskAndFinish("GET /leeme.txt HTTP/1.0\r\n\r\n"), "");
  std::string log = dir_.Read("0unsoported.txt");
  EXPECT_NE(log.find("archivo no existe : www/img%2EPNG\t"), std::string::npos)
      << log;
  EXPECT_NE(log.find("archivo no existe : www/leeme.txt\t"), std::string::npos)
      << log;
}

}  // namespace
}  // namespace kelmar
