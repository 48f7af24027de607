/*
 * Tests the web server's startup settings: the port taken from the start text, the listener
 * settings read from the settings file, and the default worker count. The settings test writes an
 * ini file into a temporary folder, builds a TInicio over it with a fixed clock and hangs it on a
 * Context, since ReadWebServerSettings reads through ctx.inicio. It then rewrites the file with
 * only an empty [Conexion] section and reads again, so each default can be seen.
 */
#include "http/server.h"

#include <gtest/gtest.h>

#include "core/context.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

// Blanks before the digits are skipped and text after them is ignored ("443x" gives 443). Empty
// text, text with no digits, and numbers past the port range ("99999/") all give 0.
TEST(ServerSettingsTest, PortIsTheLeadingNumber) {
  struct {
    const char* text;
    int port;
  } cases[] = {{"8080/", 8080}, {" 80/ ", 80}, {"", 0},
               {"abc", 0},      {"99999/", 0}, {"443x", 443}};
  for (const auto& c : cases) EXPECT_EQ(PortOf(c.text), c.port) << c.text;
}

TEST(ServerSettingsTest, ListenerSettingsFromTheSettingsFile) {
  testing::TempDir dir;
  FixedClock clock(LocalTime{2024, 3, 5, 10, 0, 0});
  // Lines end in CRLF. SQL.CLIENTES mixes commas, semicolons and blanks as separators, and all of
  // them split it, giving four addresses.
  dir.Write("WebSrv32.ini",
            "[Conexion]\r\nIP.ESCUCHA= 127.0.0.1 \r\n"
            "SQL.CLIENTES=10.0.0.1, 10.0.0.2;10.0.0.3  10.0.0.4\r\n"
            "CABECERA.SEGUNDOS=5\r\nCABECERA.BYTES=abc\r\n"
            "INACTIVIDAD.SEGUNDOS=-3\r\nCONEXIONES.POR.CLIENTE=8\r\n"
            "SOLICITUDES.POR.CLIENTE=3\r\nCUERPO.BYTES=20000000\r\n"
            "PROXIES=10.0.0.7; ::FFFF:10.0.0.8 nginx 2001:DB8::0:1\r\n"
            "ROOT DIR=web\r\n"
            "[PRUEBAS]\r\nTiempo INKEY=2\r\n");
  TInicio inicio("8080/", dir.path(), "WebSrv32.ini", &clock, "10.9.9.9");
  Context ctx;
  ctx.inicio = &inicio;
  WebServerSettings s = ReadWebServerSettings(ctx);
  EXPECT_EQ(s.bind_address, "127.0.0.1");
  EXPECT_EQ(s.sql_clients, (std::vector<std::string>{"10.0.0.1", "10.0.0.2",
                                                     "10.0.0.3", "10.0.0.4"}));
  EXPECT_EQ(s.header_timeout, std::chrono::seconds(5));
  EXPECT_EQ(s.per_client, 8u);
  EXPECT_EQ(s.requests_per_client, 3u);
  EXPECT_EQ(s.body_limit, 20000000u);
  // In the text peers are written in; what is not an address is ignored.
  EXPECT_EQ(s.proxies,
            (std::vector<std::string>{"10.0.0.7", "10.0.0.8", "2001:db8::1"}));
  // Values that are not positive whole numbers keep their defaults.
  EXPECT_EQ(s.header_limit, 1024u * 1024u);
  EXPECT_EQ(s.idle_timeout, std::chrono::seconds(60));
  EXPECT_EQ(s.root, "web");
  EXPECT_EQ(s.tiempo_espera, 2);

  dir.Write("WebSrv32.ini", "[Conexion]\r\n");
  // ctx must point at the new TInicio, because the settings are read through it from the rewritten
  // file.
  TInicio plain("8080/", dir.path(), "WebSrv32.ini", &clock, "10.9.9.9");
  ctx.inicio = &plain;
  s = ReadWebServerSettings(ctx);
  EXPECT_EQ(s.bind_address, "");  // every local address
  EXPECT_TRUE(s.sql_clients.empty());
  EXPECT_EQ(s.header_timeout, std::chrono::seconds(30));
  EXPECT_EQ(s.body_limit, 8u * 1024u * 1024u);
  EXPECT_EQ(s.per_client, 32u);
  EXPECT_EQ(s.requests_per_client, 2u);
  EXPECT_TRUE(s.proxies.empty());
}

TEST(ServerSettingsTest, WorkersDefaultToFourPerCoreAtLeastEight) {
  struct {
    unsigned cores;
    int workers;
  } cases[] = {{0, 8}, {1, 8}, {2, 8}, {3, 12}, {16, 64}, {64, kMaxWorkers}};
  for (const auto& c : cases) {
    EXPECT_EQ(DefaultWorkers(c.cores), c.workers) << c.cores;
  }
}

}  // namespace
}  // namespace kelmar
