/*
 * Tests the credit checks against an embedded database built from SQL scripts. CADDOCSQL,
 * CADPAGSQL and CADDOCPRG expand family codes into SQL lists and program strings. CreditFlags
 * reads the four-character setting. TRAEDEUDA sums six debt amounts for a customer.
 * REVISACUENTACORRIENTE runs the enabled checks and returns a message. RunCommand wraps that check
 * in a pipe-separated command, and CONSRELAC follows a document's chain. The fixture creates the
 * database from kDebts at a fixed clock and points ctx_ at it, company "01" and the working
 * directory. Tests change the flags by rewriting WebSrv32.ini, and the next call sees the new
 * flags.
 */
#include "mobile/credit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/logs.h"
#include "db/engine/connection.h"
#include "e2e/demo_db.h"
#include "mobile/validator.h"
#include "platform/clock.h"
#include "platform/text1252.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::TempDir;

// Each known family expands to its members, in the order the families are given. Unknown families
// are dropped, and no known family gives "". A non-empty list begins with " (" and ends with ") ".
TEST(CreditFamiliesTest, Texts) {
  EXPECT_EQ(CADDOCSQL({"FCV", "NCC"}),
            " ('BLV','BSV','FCV','FDB','FDV','FDX','FDZ','FEV','FVL','FVT',"
            "'FVX','FVZ','RIN','ESC','FEE','NCC','NCB') ");
  EXPECT_EQ(CADDOCSQL({"NCC", "XYZ"}), " ('NCC','NCB') ");
  EXPECT_EQ(CADDOCSQL({"XYZ"}), "");
  EXPECT_EQ(CADDOCSQL({}), "");
  EXPECT_EQ(CADPAGSQL({"DPCL"}),
            " ('ATB','CHV','CPV','CRV','DEP','EFV','LTV','PAV','RBV','RGV',"
            "'RIV','TJV','VUE') ");
  // With no known family, the list is built from the extra codes alone, each quote doubled, so O'K
  // becomes 'O''K'.
  EXPECT_EQ(CADPAGSQL({"XYZ"}, {"ABC", "O'K"}), " ('ABC','O''K') ");
  EXPECT_EQ(CADPAGSQL({"FCV"}), "");
  // The program form joins the members with '_' after each one, so NCV and NCC give seven codes.
  EXPECT_EQ(CADDOCPRG({"NCV", "NCC"}), "NCV_NCX_NCZ_NEV_NCE_NCC_NCB_");
  EXPECT_EQ(CADDOCPRG({"DPCL"}), "");
}

// Only the first four characters count, each true only when it is '1'. A shorter setting leaves
// the rest false, and "00001" ignores its fifth character.
TEST(CreditFamiliesTest, Flags) {
  using F = std::array<bool, 4>;
  struct Case {
    const char* setting;
    F flags;
  } cases[] = {
      {"1111", {true, true, true, true}},
      {"0000", {}},
      {"", {}},
      {"1", {true, false, false, false}},
      {"01", {false, true, false, false}},
      {"2x11", {false, false, true, true}},
      {"00001", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CreditFlags(c.setting), c.flags) << c.setting;
}

// Customer C1 of company 01 owes D1 10475 (850 on an invoice, -200 on a
// credit note, 9500 in dollars at 950, 25 at the row's own rate, 300 of
// other receivables), D2 300 with three days of grace (an instalment due
// exactly three days ago), D3 450, D4 70, D5 30 and has 121 of advances
// (D6). Every other row is one the summary must skip. Branch DQ's cheque
// limit with the advances exactly covers the payment documents.
constexpr char kDebts[] = R"(
INSERT INTO TABMO (KOMO, VAMO) VALUES ('$', 1)
INSERT INTO TABMO (KOMO, VAMO) VALUES ('US$', 950)
INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,TIMODO,TAMODO,ESPGDO,NUDONODEFI,VABRDO,VAABDO,VAIVARET) VALUES ('01','FCV','1','C1','','N',1,'P',0,1000,100,50)
INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,TIMODO,TAMODO,ESPGDO,NUDONODEFI,VABRDO,VAABDO,VAIVARET) VALUES ('01','FCV','2','C1','','N',1,'C',0,5000,0,0)
INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,TIMODO,TAMODO,ESPGDO,NUDONODEFI,VABRDO,VAABDO,VAIVARET) VALUES ('01','FCV','3','C1','','N',1,'P',1,7000,0,0)
INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,TIMODO,TAMODO,ESPGDO,NUDONODEFI,VABRDO,VAABDO,VAIVARET) VALUES ('02','FCV','4','C1','','N',1,'P',0,9000,0,0)
INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,TIMODO,TAMODO,ESPGDO,NUDONODEFI,VABRDO,VAABDO,VAIVARET) VALUES ('01','NCC','5','C1','','N',1,'P',0,200,0,0)
INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,TIMODO,TAMODO,ESPGDO,NUDONODEFI,VABRDO,VAABDO,VAIVARET) VALUES ('01','FCV','6','C1','','E',900,'P',0,10,0,0)
INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,TIMODO,TAMODO,ESPGDO,NUDONODEFI,VABRDO,VAABDO,VAIVARET) VALUES ('01','FCV','7','C1','','O',2.5,'P',0,10,0,0)
INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,TIMODO,TAMODO,ESPGDO,NUDONODEFI,VABRDO,VAABDO,VAIVARET) VALUES ('01','GDV','8','C1','','N',1,'P',0,3000,0,0)
INSERT INTO MAEVEN (IDMAEEDO,FEVE,VAVE,VAABVE,ESPGVE) VALUES (1,{d '2026-12-08'},400,100,' ')
INSERT INTO MAEVEN (IDMAEEDO,FEVE,VAVE,VAABVE,ESPGVE) VALUES (1,{d '2026-12-09'},50,0,' ')
INSERT INTO MAEVEN (IDMAEEDO,FEVE,VAVE,VAABVE,ESPGVE) VALUES (1,{d '2026-11-01'},1000,1000,'C')
INSERT INTO MAEVEN (IDMAEEDO,FEVE,VAVE,VAABVE,ESPGVE) VALUES (2,{d '2026-11-01'},777,0,' ')
INSERT INTO CFORMCON (KOFORMU,VAABDO,ARCHIENDO) VALUES ('CHV',1,'MAEEN')
INSERT INTO CFORMCON (KOFORMU,VAABDO,ARCHIENDO) VALUES ('LTX',0,'MAEEN')
INSERT INTO CDOCCOE (EMPRESA,TIDO,NUDO,ENDO,TIMODO,TAMODO,ESPGDO,SIMILSISTE,VABRDO,VAABDO,VAIVARET) VALUES ('01','CHV','1','C1','N',1,'P','V',300,0,0)
INSERT INTO CDOCCOE (EMPRESA,TIDO,NUDO,ENDO,TIMODO,TAMODO,ESPGDO,SIMILSISTE,VABRDO,VAABDO,VAIVARET) VALUES ('01','LTX','2','C1','N',1,'P','V',400,0,0)
INSERT INTO CDOCCOE (EMPRESA,TIDO,NUDO,ENDO,TIMODO,TAMODO,ESPGDO,SIMILSISTE,VABRDO,VAABDO,VAIVARET) VALUES ('01','CHV','3','C1','N',1,'C','V',500,0,0)
INSERT INTO CDOCCOE (EMPRESA,TIDO,NUDO,ENDO,TIMODO,TAMODO,ESPGDO,SIMILSISTE,VABRDO,VAABDO,VAIVARET) VALUES ('02','CHV','4','C1','N',1,'P','V',600,0,0)
INSERT INTO MAEDPCE (EMPRESA,TIDP,NUDP,ENDP,TIMODP,TAMODP,ESPGDP,ESASDP,VADP,VAABDP,VAASDP) VALUES ('01','CHV','1','C1','N',1,'P','A',500,100,500)
INSERT INTO MAEDPCE (EMPRESA,TIDP,NUDP,ENDP,TIMODP,TAMODP,ESPGDP,ESASDP,VADP,VAABDP,VAASDP) VALUES ('01','DEP','2','C1','N',1,'R','A',50,0,50)
INSERT INTO MAEDPCE (EMPRESA,TIDP,NUDP,ENDP,TIMODP,TAMODP,ESPGDP,ESASDP,VADP,VAABDP,VAASDP) VALUES ('01','LTV','3','C1','N',1,'P','A',70,0,70)
INSERT INTO MAEDPCE (EMPRESA,TIDP,NUDP,ENDP,TIMODP,TAMODP,ESPGDP,ESASDP,VADP,VAABDP,VAASDP) VALUES ('01','PAV','4','C1','N',1,'P','A',30,0,30)
INSERT INTO MAEDPCE (EMPRESA,TIDP,NUDP,ENDP,TIMODP,TAMODP,ESPGDP,ESASDP,VADP,VAABDP,VAASDP) VALUES ('01','CHV','5','C1','N',1,'C','A',1000,0,1000)
INSERT INTO MAEDPCE (EMPRESA,TIDP,NUDP,ENDP,TIMODP,TAMODP,ESPGDP,ESASDP,VADP,VAABDP,VAASDP) VALUES ('01','CHV','6','C1','N',1,'N','P',99,0,0)
INSERT INTO MAEDPCE (EMPRESA,TIDP,NUDP,ENDP,TIMODP,TAMODP,ESPGDP,ESASDP,VADP,VAABDP,VAASDP) VALUES ('01','EFV','7','C1','N',1,'C','P',400,0,300)
INSERT INTO MAEDPCE (EMPRESA,TIDP,NUDP,ENDP,TIMODP,TAMODP,ESPGDP,ESASDP,VADP,VAABDP,VAASDP) VALUES ('01','EFV','8','C1','E',2,'C','P',10.5,0,0)
INSERT INTO MAEDPCE (EMPRESA,TIDP,NUDP,ENDP,TIMODP,TAMODP,ESPGDP,ESASDP,VADP,VAABDP,VAASDP) VALUES ('02','CHV','9','C1','N',1,'P','A',800,0,800)
INSERT INTO MAEEN (KOEN,SUEN,DIMOPER,CRTO,CRSD,CRCH,CRLT,CRPA) VALUES ('C1','',3,2000000,1000000,1000000,0,0)
INSERT INTO MAEEN (KOEN,SUEN,DIMOPER,CRTO,CRSD,CRCH,CRLT,CRPA) VALUES ('C1','OK',4,2000000,1000000,1000000,0,0)
INSERT INTO MAEEN (KOEN,SUEN,DIMOPER,CRTO,CRSD,CRCH,CRLT,CRPA) VALUES ('C1','DP',4,2000000,2000000,400,0,0)
INSERT INTO MAEEN (KOEN,SUEN,DIMOPER,CRTO,CRSD,CRCH,CRLT,CRPA) VALUES ('C1','DQ',4,2000000,2000000,429,0,0)
INSERT INTO MAEEN (KOEN,SUEN,DIMOPER,CRTO,CRSD,CRCH,CRLT,CRPA) VALUES ('C1','TOT',4,0,10000000,10000000,0,0)
)";

class CreditTest : public ::testing::Test {
 protected:
  // An ASSERT failing here stops the test before its body runs.
  void SetUp() override {
    ASSERT_TRUE(testsupport::CreateDemoDatabase(
                    dir_.File("erp.db"), testsupport::DemoData::kSchemaOnly,
                    kDebts, &clock_)
                    .ok());
    ASSERT_TRUE(
        OpenEmbeddedConnection(dir_.File("erp.db"), &clock_, &db_).ok());
    ctx_.odbc = db_.get();
    ctx_.clock = &clock_;
    ctx_.logs = &logs_;
    ctx_.empresa = "01";
    ctx_.workdir = dir_.path();
    // Every flag is on unless a test writes another setting.
    SetFlags("1111");
  }

  void SetFlags(const std::string& flags) {
    dir_.Write("WebSrv32.ini", "[CREDITO]\r\nCual Credito=" + flags + "\r\n");
  }

  // Runs raw SQL on the open connection, for tests that break the schema.
  void Sql(const std::string& sql) {
    Status s = db_->NewStatement()->Execute(sql);
    ASSERT_TRUE(s.ok()) << sql << "\n" << s.message();
  }

  TempDir dir_;
  // 09:00 on 2026-12-11: the MAEVEN instalment of 2026-12-08 is exactly three days overdue.
  FixedClock clock_{LocalTime{2026, 12, 11, 9, 0, 0, 0, 5}};
  Logs logs_{&clock_, dir_.path()};
  std::unique_ptr<Connection> db_;
  Context ctx_;
};

// Flag 1 yields D1 only, flag 2 D2, flag 3 D3 to D5, and flag 4 D6. D1's invoice 1 counts as 1000
// - 100 - 50 = 850.
TEST_F(CreditTest, DebtSummaryPerAmount) {
  const std::array<double, 6> all = {10475, 300, 450, 70, 30, 121};
  // Each flag alone yields its amounts only.
  const int amounts_of_flag[4][2] = {{0, 0}, {1, 1}, {2, 4}, {5, 5}};
  for (int flag = 0; flag < 4; ++flag) {
    std::array<bool, 4> flags{};
    flags[flag] = true;
    // The third argument is the number of days of grace.
    Debt debt = TRAEDEUDA(ctx_, "C1", 3, flags);
    EXPECT_FALSE(debt.failed);
    for (int i = 0; i < 6; ++i) {
      bool on = i >= amounts_of_flag[flag][0] && i <= amounts_of_flag[flag][1];
      EXPECT_DOUBLE_EQ(debt.d[i], on ? all[i] : 0) << flag << " D" << i + 1;
    }
  }
  // The grace period: due exactly N days ago counts, one day later not.
  std::array<bool, 4> overdue = {false, true, false, false};
  // With 4 days the 2026-12-08 instalment (400 - 100 = 300) is not yet due, so D2 is 0. With 2
  // days, the 2026-12-09 instalment of 50 is added, making 350.
  EXPECT_DOUBLE_EQ(TRAEDEUDA(ctx_, "C1", 4, overdue).d[1], 0);
  EXPECT_DOUBLE_EQ(TRAEDEUDA(ctx_, "C1", 2, overdue).d[1], 350);
  // A quote in the code is part of the code, not of the SQL.
  Debt quoted = TRAEDEUDA(ctx_, "C1' OR '1'='1", 3, {true, true, true, true});
  EXPECT_FALSE(quoted.failed);
  EXPECT_EQ(quoted.d, (std::array<double, 6>{}));
}

// Branch "" has 3 days of grace and OK has 4, so the instalment due three days ago is overdue only
// on "". For DP and DQ, the payment documents D3 to D5 (450 + 70 + 30 = 550) less the 121 of
// advances come to 429: DP's cheque limit of 400 refuses, and DQ's limit of 429 passes, so an
// equal amount is accepted.
TEST_F(CreditTest, ChecksInOrderTheLaterWinning) {
  const char* kMsg1 = "problemas deuda vencida+sin documentar+NVV por grabar";
  const char* kMsg2 = "problemas deuda vencida";
  const char* kMsg3 = "problemas deuda doc. de pago";
  const char* kMsg4 = "superado credito total";
  struct Case {
    const char* flags;
    const char* branch;
    double amount;
    const char* message;
  } cases[] = {
      {"0000", "", 2000000, ""},     {"1111", "OK", 0, ""},
      {"1000", "OK", 995000, kMsg1}, {"0100", "", 0, kMsg2},
      {"0100", "OK", 0, ""},         {"1100", "", 995000, kMsg2},
      {"1100", "", 2000000, kMsg4},  {"0011", "DP", 0, kMsg3},
      {"0011", "DQ", 0, ""},         {"1000", "TOT", 0, kMsg4},
      {"0001", "TOT", 0, ""},        {"1", "TOT", 0, kMsg4},
  };
  for (const Case& c : cases) {
    SetFlags(c.flags);
    bool error = false;
    EXPECT_EQ(REVISACUENTACORRIENTE(ctx_, "V01", "C1", c.branch, c.amount,
                                    nullptr, &error),
              c.message)
        << c.flags << " " << c.branch << " " << c.amount;
    EXPECT_FALSE(error);
  }

  SetFlags("1111");
  std::vector<double> figures;
  // figures gets the branch's five limits (CRTO, CRSD, CRCH, CRLT, CRPA), then D1 to D6.
  REVISACUENTACORRIENTE(ctx_, "V01", "C1", "", 0, &figures);
  EXPECT_EQ(figures, (std::vector<double>{2000000, 1000000, 1000000, 0, 0,
                                          10475, 300, 450, 70, 30, 121}));
  // An unknown customer gives its own message and eleven zero figures.
  EXPECT_EQ(REVISACUENTACORRIENTE(ctx_, "V01", "C9", "", 0, &figures),
            "Entidad no Existe");
  EXPECT_EQ(figures, std::vector<double>(11, 0.0));
}

TEST_F(CreditTest, AFailedDebtQueryRefuses) {
  // Without CDOCCOE, the flag-1 debt query fails.
  Sql("DROP TABLE CDOCCOE");
  bool error = false;
  EXPECT_EQ(REVISACUENTACORRIENTE(ctx_, "V01", "C1", "OK", 0, nullptr, &error),
            "problemas al consultar deuda");
  EXPECT_TRUE(error);
  // The failing statement and the driver's message are written to Comandos_con_error.txt in the
  // working directory.
  std::string log = dir_.Read("Comandos_con_error.txt");
  EXPECT_NE(log.find("FROM CDOCCOE AS EDO"), std::string::npos) << log;
  // The driver's message follows the statement.
  EXPECT_NE(log.find("Invalid object name 'CDOCCOE'"), std::string::npos)
      << log;
  // Without flag 1 that query is not run.
  SetFlags("0110");
  error = false;
  EXPECT_EQ(REVISACUENTACORRIENTE(ctx_, "V01", "C1", "OK", 0, nullptr, &error),
            "");
  EXPECT_FALSE(error);
}

// Commands are "code|seller|customer|branch|amount" with code 008 or ESTADODECUENTA. The reply is
// "1|Cliente sin Problemas|" or "0|message|". Trailing text after the amount is ignored, so
// "995000abc" is read as 995000.
TEST_F(CreditTest, CommandReplies) {
  MobileSettings settings;
  settings.empresa = "01";
  struct Case {
    const char* flags;
    const char* command;
    const char* reply;
  } cases[] = {
      {"1111", "008|V01|C1|OK|0", "1|Cliente sin Problemas|"},
      {"1111", "ESTADODECUENTA|V01|C1|OK|2000000", "0|superado credito total|"},
      {"1000", "008|V01|C1|OK|995000abc",
       "0|problemas deuda vencida+sin documentar+NVV por grabar|"},
      {"1111", "008|V01|C9||0", "0|Entidad no Existe|"},
      {"0000", "008|V01|C1||5000000", "1|Cliente sin Problemas|"},
  };
  for (const Case& c : cases) {
    SetFlags(c.flags);
    std::string answer;
    RunCommand(ctx_, settings, c.command, &answer, nullptr);
    EXPECT_EQ(answer, c.reply) << c.command;
  }
}

// Documents: NVV (id 2) with two lines became GDV (id 3), both lines in it,
// whose first line became FCV (id 1); document 4 stands apart.
constexpr char kRelations[] = R"(
INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,VABRDO) VALUES ('01','FCV','F1','C1',100)
INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,VABRDO) VALUES ('01','NVV','N1','C1',200)
INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,VABRDO) VALUES ('01','GDV','G1','C1',300)
INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,VABRDO) VALUES ('01','FCV','F2','C2',400)
INSERT INTO MAEDDO (IDMAEEDO,ARCHIRST,IDRST,TIDO,NUDO,ENDO) VALUES (2,'',0,'NVV','N1','C1')
INSERT INTO MAEDDO (IDMAEEDO,ARCHIRST,IDRST,TIDO,NUDO,ENDO) VALUES (2,'',0,'NVV','N1','C1')
INSERT INTO MAEDDO (IDMAEEDO,ARCHIRST,IDRST,TIDO,NUDO,ENDO) VALUES (3,'MAEDDO',1,'GDV','G1','C1')
INSERT INTO MAEDDO (IDMAEEDO,ARCHIRST,IDRST,TIDO,NUDO,ENDO) VALUES (3,'MAEDDO',2,'GDV','G1','C1')
INSERT INTO MAEDDO (IDMAEEDO,ARCHIRST,IDRST,TIDO,NUDO,ENDO) VALUES (1,'MAEDDO',3,'FCV','F1','C1')
INSERT INTO MAEDDO (IDMAEEDO,ARCHIRST,IDRST,TIDO,NUDO,ENDO) VALUES (4,'',0,'FCV','F2','C2')
INSERT INTO MAEDPCE (EMPRESA,TIDP,NUDP,ENDP,VADP) VALUES ('01','EFV','P1','C1',100)
INSERT INTO MAEDPCE (EMPRESA,TIDP,NUDP,ENDP,VADP) VALUES ('01','DEP','P2','C1',200)
INSERT INTO MAEDPCE (EMPRESA,TIDP,NUDP,ENDP,VADP) VALUES ('01','EFV','P3','C2',400)
INSERT INTO MAEDPCD (IDMAEDPCE,VAASDP,ARCHIRST,IDRST) VALUES (1,100,'MAEEDO',1)
INSERT INTO MAEDPCD (IDMAEDPCE,VAASDP,ARCHIRST,IDRST) VALUES (3,400,'MAEEDO',4)
INSERT INTO MAEDPCD (IDMAEDPCE,VAASDP,ARCHIRST,IDRST) VALUES (2,200,'MAEEDO',2)
)";

// Builds a second database just for the relations test and points ctx_ at it. The summary lists
// documents as id:type, then each payment as type-number->linked document id.
TEST_F(CreditTest, DocumentRelations) {
  ASSERT_TRUE(testsupport::CreateDemoDatabase(
                  dir_.File("rel.db"), testsupport::DemoData::kSchemaOnly,
                  kRelations, &clock_)
                  .ok());
  std::unique_ptr<Connection> rel;
  ASSERT_TRUE(OpenEmbeddedConnection(dir_.File("rel.db"), &clock_, &rel).ok());
  ctx_.odbc = rel.get();

  auto summary = [](const DocumentRelations& r) {
    std::string s;
    for (const RelatedDocument& d : r.documents) {
      s += NumberText(d.idmaeedo.number()) + ":" + Trim(d.tido.text()) + " ";
    }
    s += "/";
    for (const RelatedPayment& p : r.payments) {
      s += " " + Trim(p.tidp.text()) + "-" + Trim(p.nudp.text()) + "->" +
           NumberText(p.idrst.number());
    }
    return s;
  };
  // The documents come in id order and each appears once, whichever one the search starts from.
  // Payments are the MAEDPCD rows linked to those documents.
  const std::string chain = "1:FCV 2:NVV 3:GDV / EFV-P1->1 DEP-P2->2";
  // From the middle, either end, and each document once.
  EXPECT_EQ(summary(CONSRELAC(ctx_, "3")), chain);
  EXPECT_EQ(summary(CONSRELAC(ctx_, "1")), chain);
  EXPECT_EQ(summary(CONSRELAC(ctx_, "2")), chain);
  EXPECT_EQ(summary(CONSRELAC(ctx_, "4")), "4:FCV / EFV-P3->4");
  DocumentRelations fcv = CONSRELAC(ctx_, "1");
  ASSERT_EQ(fcv.documents.size(), 3u);
  // The third document is GDV id 3, with VABRDO 300. The second payment is DEP P2, assigned 200.
  EXPECT_DOUBLE_EQ(fcv.documents[2].vabrdo.number(), 300);
  EXPECT_DOUBLE_EQ(fcv.payments[1].vaasdp.number(), 200);
  // An unknown, empty, non-numeric or extended id finds nothing at all, so both lists are empty.
  for (const char* id : {"999", "", "abc", "1 OR 1=1", "1;DROP TABLE MAEEDO"}) {
    EXPECT_EQ(summary(CONSRELAC(ctx_, id)), "/") << id;
  }
}

}  // namespace
}  // namespace kelmar
