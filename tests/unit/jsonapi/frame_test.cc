#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jsonapi/json_frame.h"
#include "jsonapi/json_text.h"
#include "jsonapi/members.h"
#include "platform/text1252.h"
#include "support/context_fixture.h"

namespace kelmar {
namespace {

nlohmann::json Parse(std::string_view cp1252) {
  return nlohmann::json::parse(Cp1252ToUtf8(cp1252), nullptr, false);
}

TEST(MemberReaderTest, TextsAndNumbersTakeEachOthersForms) {
  nlohmann::json doc =
      Parse(R"({"t":"abc","n":12.5,"w":7,"s":" 42 ","bad":"4x","arr":[1],)"
            R"("o":{"x":"1"},"nul":null})");
  MemberReader r(&doc);
  EXPECT_EQ(r.Text("t"), "abc");
  EXPECT_EQ(r.Text("w"), "7");  // a number as NACSB writes it
  EXPECT_EQ(r.Text("n"), "12.5");
  EXPECT_DOUBLE_EQ(r.Number("n"), 12.5);
  EXPECT_DOUBLE_EQ(r.Number("s"), 42);  // a numeric text, trimmed
  EXPECT_EQ(r.OptionalText("absent"), std::nullopt);
  EXPECT_EQ(r.OptionalText("nul"), std::nullopt);
  EXPECT_DOUBLE_EQ(r.OptionalNumber("absent", 3), 3);
  EXPECT_EQ(r.Object("o").Text("x"), "1");
  EXPECT_TRUE(r.ok());
}

TEST(MemberReaderTest, RecordsTheFirstBadPathAcrossNestedReaders) {
  struct Case {
    const char* json;
    const char* missing;
  };
  const Case cases[] = {
      {R"({"datos":{"cliente":"1","lineas":[{"cantidad":1},{"cantidad":2},)"
       R"({"cantidad":"x"}]}})",
       "datos.lineas[2].cantidad"},
      {R"({"datos":{"lineas":[{"cantidad":1}]}})", "datos.cliente"},
      {R"({"datos":{"cliente":"1","lineas":[]}})", "datos.lineas"},
      {R"({"datos":{"cliente":["1"],"lineas":[{"cantidad":1}]}})",
       "datos.cliente"},
      {R"({"datos":{"cliente":"1","lineas":[5]}})", "datos.lineas[0]"},
      {R"({"datos":"no"})", "datos"},
      {R"({"datos":{"cliente":"1","lineas":[{"cantidad":1}]}})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    nlohmann::json doc = Parse(c.json);
    MemberReader root(&doc);
    MemberReader datos = root.Object("datos");
    datos.Text("cliente");
    for (MemberReader& line : datos.List("lineas", true)) {
      line.Number("cantidad");
    }
    EXPECT_EQ(root.missing(), c.missing);
    EXPECT_EQ(root.ok(), std::string(c.missing).empty());
  }
}

TEST(MemberReaderTest, TextsComeBackInCodePage1252) {
  // \u00f1 is 0xF1, the euro sign 0x80, an emoji has no form: "?".
  nlohmann::json doc = Parse(
      "{\"a\":\"\\u00f1\",\"b\":\"\\u20ac\",\"c\":\"\\ud83d\\ude00\","
      "\"d\":\"\xF1\"}");
  MemberReader r(&doc);
  EXPECT_EQ(r.Text("a"), "\xF1");
  EXPECT_EQ(r.Text("b"), "\x80");
  EXPECT_EQ(r.Text("c"), "?");
  EXPECT_EQ(r.Text("d"), "\xF1");  // sent as code page 1252 byte (%F1)
}

TEST(MemberReaderTest, ATextHoldingNulIsIllTyped) {
  // A NUL would cut the SQL text at the driver: required or optional, the
  // member is refused, and a text around it is not handed on in part.
  for (const char* name : {"req", "opt"}) {
    SCOPED_TRACE(name);
    nlohmann::json doc = Parse(
        R"({"datos":{"ok":"a\u0001b","req":"x'\u0000' OR 1=1","opt":"\u0000"}})");
    MemberReader root(&doc);
    MemberReader datos = root.Object("datos");
    EXPECT_EQ(datos.Text("ok"),
              "a\x01"
              "b");  // other controls are data
    if (std::string(name) == "req") {
      EXPECT_EQ(datos.Text(name), "");
    } else {
      EXPECT_EQ(datos.OptionalText(name), std::nullopt);
    }
    EXPECT_EQ(root.missing(), std::string("datos.") + name);
  }
}

TEST(MemberReaderTest, MapGeAndTokenTrue) {
  struct Case {
    const char* json;
    const char* ge;
    bool anticipo;
  };
  const Case cases[] = {
      {R"({"ge":"1","anticipo":"1"})", ">=", true},
      {R"({"ge":true,"anticipo":true})", ">=", false},
      {R"({"ge":"","anticipo":"0"})", ">", false},
      {R"({"ge":false,"anticipo":1})", ">", false},
      {R"({})", ">", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    nlohmann::json doc = Parse(c.json);
    MemberReader r(&doc);
    EXPECT_EQ(MAP_GE(r), c.ge);
    EXPECT_EQ(TOKENTRUE(r, "anticipo"), c.anticipo);
  }
}

TEST(JsonEscapeTest, QuotesBackslashesAndControlsOnly) {
  EXPECT_EQ(JsonEscape("a\"b\\c\x01\n\xF1"), "a\\\"b\\\\c\\u0001\\u000a\xF1");
}

class FrameTest : public testing::ScriptedContextTest {
 protected:
  std::string Run(const std::string& text, std::string* id) {
    std::string answer;
    bool error = false;
    VALIDATORJSON(ctx_, text, &answer, false, id, &error);
    EXPECT_FALSE(error);
    return answer;
  }
};

TEST_F(FrameTest, UnusableRequestsGetTheUnknownCommandReply) {
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  const std::string cases[] = {
      "{no json",
      "{\"consulta\":",
      "[1,2]",
      R"({"uuid":5})",
      R"({"consulta":"enviapago","uuid":5})",
      R"({"consulta":7})",
      deep,
      "{\"consulta\":\"X\",\"a\":" + deep + "}",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    std::string id = "kept";
    std::string answer = Run(text, &id);
    EXPECT_NE(answer.find(R"(,"uuid":"0","numero":"","estado":{"codigo":"0",)"
                          R"("mensaje":"validator3 no contemplado"},)"
                          R"("lineas":[]})"),
              std::string::npos)
        << answer;
    EXPECT_EQ(id, "kept");
  }
  // The token names the request as it came, escaped.
  std::string id;
  EXPECT_EQ(Run(R"(validator3={"consulta":"x\"y"}|z)", &id),
            R"({"consulta":"validator3={\"consulta\":\"x\\\"y\"}","uuid":"0",)"
            R"("numero":"","estado":{"codigo":"0","mensaje":)"
            R"("validator3 no contemplado"},"lineas":[]})");
  // ... but never a password it holds (a request cut short, an unknown
  // command): the reply is written to the event log.
  for (const char* text :
       {R"({"consulta":"NOPE","datos":{"clave":"sol2026"}})",
        R"({"consulta":"LOGINCONTACTO","datos":{"email":"a","clave":"sol2026)",
        R"({"consulta":5,"datos":{"cl\u0061ve":"sol2026"}})"}) {
    SCOPED_TRACE(text);
    std::string answer = Run(text, &id);
    EXPECT_EQ(answer.find("sol2026"), std::string::npos) << answer;
    EXPECT_NE(answer.find("*****"), std::string::npos) << answer;
  }
}

// The uuid comes back in the reply as the shop sent it (a number as it
// always did) and names the reply for the router; a key over 64 characters
// is refused before the command runs. The fake database knows no machine.
TEST_F(FrameTest, UuidIsEchoedAsSentAndLongKeysAreRefused) {
  const std::string k64(64, 'K');
  const std::string k65(65, 'K');
  struct Case {
    std::string member;  // the "uuid" member as the request writes it
    std::string echo;    // between the reply's quotes
    std::string id;      // what the router is handed
    std::string mensaje;
  };
  const std::string machine = "Maquina no registrada";
  const std::string invalid = "Dato requerido ausente o invalido: uuid";
  const std::vector<Case> cases = {
      {R"("uuid":15,)", "15", "15", machine},
      {R"("uuid":15.6,)", "16", "16", machine},
      {R"("uuid":"15",)", "15", "15", machine},
      {R"("uuid":" ORD-2026-000123 ",)", " ORD-2026-000123 ",
       " ORD-2026-000123 ", machine},
      {R"("uuid":"a\"b\\c",)", R"(a\"b\\c)", "a\"b\\c", machine},
      {R"("uuid":"",)", "", "0", machine},
      {"", "0", "0", machine},
      {R"("uuid":true,)", "0", "0", machine},
      {R"("uuid":")" + k64 + R"(",)", k64, k64, machine},
      {R"("uuid":"  )" + k64 + R"(  ",)", "  " + k64 + "  ", "  " + k64 + "  ",
       machine},
      {R"("uuid":")" + k65 + R"(",)", k65, k65, invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member.substr(0, 30));
    std::string id;
    EXPECT_EQ(Run(R"({"consulta":"ENVIAPAGO",)" + c.member +
                      R"("maquina":"NOPE","datos":{}})",
                  &id),
              R"({"consulta":"ENVIAPAGO","uuid":")" + c.echo +
                  R"(","numero":"","estado":{"codigo":"0","mensaje":")" +
                  c.mensaje + R"("},"lineas":[]})");
    EXPECT_EQ(id, c.id);
  }
}

}  // namespace
}  // namespace kelmar
