// A web order is recorded exactly once by the shop's key, whatever the key
// looks like: a resend gets the first answer byte for byte, whatever
// happened since; the same key with another order is refused and writes
// nothing; copies sent at once give one order.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "e2e/web_orders_test.h"

namespace kelmar {
namespace {

using testing::WebLine;

// Stock policy "2": a short line is accepted and named in the answer, so
// the answer changes with every order that takes the same stock.
class WebOrderKeyTest : public testing::WebShopTest {
 protected:
  void SetUp() override { Start(Settings("Problemas de Stock", "2")); }

  // LEC001: 24 in the listed warehouses.
  const std::vector<WebLine> short_lines_ = {{"ARR001", 2, 1000},
                                             {"LEC001", 30, 900}};
};

std::string Replace(std::string text, const std::string& from,
                    const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST_F(WebOrderKeyTest, AnyKeyRecordsOnceAndRefusesAnotherOrderUnderIt) {
  struct Case {
    std::string uuid;  // as written inside the JSON string
    std::string key;   // the trimmed key, as a SQL literal holds it
  };
  const std::vector<Case> cases = {
      {"ORD-2026-000123", "ORD-2026-000123"},
      {"3f2b8c1e-9a4d-4e7b-8c2f-1a2b3c4d5e6f",
       "3f2b8c1e-9a4d-4e7b-8c2f-1a2b3c4d5e6f"},
      {std::string(64, 'K'), std::string(64, 'K')},
      // Blanks around the key are echoed but do not count.
      {"  ORD-7  ", "ORD-7"},
      // A quote, an apostrophe and a backslash: echoed escaped, stored
      // with the apostrophe doubled.
      {"O'Brien \\\"1\\\\2", "O''Brien \"1\\2"},
  };
  std::string first_answer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uuid);
    const std::string order = Order(c.uuid, short_lines_);
    const std::string answer = Json(order);
    EXPECT_TRUE(answer.starts_with("{\"consulta\":\"ENVIANVV\",\"uuid\":\"" +
                                   c.uuid + "\",\"numero\":\"0"))
        << answer;
    EXPECT_NE(answer.find("\"codigo\":\"1\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("LEC001"), std::string::npos) << answer;
    if (first_answer.empty()) first_answer = answer;
    const std::string written = Written();
    EXPECT_EQ(Count("PDAUUID WHERE UUID='" + c.key + "'"), "1");

    // Sent again, with another count of sendings (outside "datos"): the
    // first answer, although the stock left is less now.
    EXPECT_EQ(Json(Replace(order, "\"num_envios\":1", "\"num_envios\":2")),
              answer);
    // Another order under the same key: refused, nothing written.
    std::vector<WebLine> other = short_lines_;
    other[0].quantity = 3;
    EXPECT_EQ(Json(Order(c.uuid, other)),
              Reply(c.uuid, "", "0", "uuid ya utilizado con otro pedido"));
    EXPECT_EQ(Written(), written);
  }

  // The customer is blocked since: a new order says so, the first one's
  // resend still answers as the first time.
  ASSERT_EQ(Exec("UPDATE MAEEN SET BLOQUEADO=1 WHERE KOEN='76111111'"), "");
  std::string blocked = Json(Order("ORD-NEW", {{"ARR001", 1, 1000}}));
  EXPECT_NE(blocked.find("( CLIENTE BLOQUEADO )"), std::string::npos)
      << blocked;
  EXPECT_EQ(Json(Order(cases[0].uuid, short_lines_)), first_answer);
}

TEST_F(WebOrderKeyTest, RowFromBeforeRepliesWereKeptAnswersAsThen) {
  // An accepted order and its request's row, recorded by an older version:
  // no digest, no reply.
  ASSERT_EQ(Exec("INSERT INTO PDAENCA (TIDO, NUDO, ENDO, SUENDO, KOFUDO, "
                 "LINEAS, VALIDO, EMPRESA) VALUES ('NVV', '0000000600', "
                 "'76111111', '', 'V01', 1, 'S', '01')\n"
                 "INSERT INTO PDAUUID (KOFU, UUID, FECHA, HORA, NUDO) VALUES "
                 "('V01', '777', getdate(), '08:00:00', '0000000600')"),
            "");
  const std::string before = Written();
  EXPECT_EQ(Json(Order("777", short_lines_)),
            Reply("777", "0000000600", "1", "Grabacion exitosa 0000000600 "));
  EXPECT_EQ(Written(), before);
}

TEST_F(WebOrderKeyTest, KeyOverSixtyFourCharactersIsRefused) {
  const std::string uuid = "  " + std::string(65, 'K') + "  ";
  const std::string before = Written();
  EXPECT_EQ(Json(Order(uuid, short_lines_)),
            Reply(uuid, "", "0", "Dato requerido ausente o invalido: uuid"));
  EXPECT_EQ(Written(), before);
  // Sixty-four once trimmed is a key.
  EXPECT_NE(Json(Order("  " + std::string(64, 'K') + "  ", short_lines_))
                .find("\"codigo\":\"1\""),
            std::string::npos);
}

TEST_F(WebOrderKeyTest, KeysCompareAsWrittenAndDatosByValue) {
  const std::vector<WebLine> lines = {{"ARR001", 2, 1000}};
  // Keys differing in letter case are two keys, each echoed as sent.
  const std::string lower = Json(Order("ord-case", lines));
  const std::string upper = Json(Order("ORD-CASE", lines));
  EXPECT_NE(lower.find("\"uuid\":\"ord-case\""), std::string::npos) << lower;
  EXPECT_NE(upper.find("\"uuid\":\"ORD-CASE\""), std::string::npos) << upper;
  EXPECT_EQ(Count("PDAENCA"), "2");
  // A whole number written as 1.0 on the retry is the same order.
  const std::string order = Order("ORD-FLOAT", lines);
  const std::string answer = Json(order);
  const std::string written = Written();
  EXPECT_EQ(Json(Replace(order, "\"cantidad\":2", "\"cantidad\":2.0")), answer);
  EXPECT_EQ(Written(), written);
  // A key whose characters have no form in the server's code page would
  // read as another such key ("uni-??"): refused, nothing written.
  const std::string utf8 = "uni-\xE6\x97\xA5\xE6\x9C\xAC";
  EXPECT_EQ(
      Json(Order(utf8, lines)),
      Reply("uni-??", "", "0", "Dato requerido ausente o invalido: uuid"));
  EXPECT_EQ(Written(), written);
}

TEST_F(WebOrderKeyTest, EightCopiesAtOnceGiveOneOrderAndOneAnswer) {
  const std::string order = Order("ORD-2026-0001", short_lines_);
  std::vector<std::string> answers(8);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < answers.size(); ++i) {
    clients.emplace_back([&, i] { answers[i] = Json(order); });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_NE(answers[0].find("\"codigo\":\"1\""), std::string::npos)
      << answers[0];
  for (const std::string& answer : answers) EXPECT_EQ(answer, answers[0]);
  EXPECT_EQ(Count("PDAENCA"), "1");
  EXPECT_EQ(Count("PDADETA"), "2");
  EXPECT_EQ(Count("PDAUUID"), "1");
  EXPECT_EQ(Count("VENDEDORYNOTA WHERE VENDEDOR='V01' AND "
                  "NUMERONVV='0000000504'"),
            "1");
}

}  // namespace
}  // namespace kelmar
