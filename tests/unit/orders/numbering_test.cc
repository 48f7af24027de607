/*
 * Tests document numbering in three layers. First come the pure text steps that advance a number's
 * trailing counter and pad it to a width. Then, on an embedded database file, a fixture creates
 * VENDEDORYNOTA and MAEEFT by hand and rows are inserted per case. The test checks a form's line
 * limit, a seller's next number with and without a prefix, the number used for recording, and the
 * last number for a prefix. Finally, a scripted connection records the SQL that PROXIMONUMERO
 * sends, to compare locking and non-locking reads.
 */
#include "orders/numbering.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/engine/connection.h"
#include "platform/clock.h"
#include "support/context_fixture.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::TempDir;

// Only the trailing run of digits is counted up, so "AB12" becomes "AB13". A blank after the
// digits, or no digits at all, leaves the text as it is. The counter may widen, so "AB99" gives
// "AB100" rather than wrapping to "AB00".
TEST(NumberOpsTest, NextNumber) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"0000000009", "0000000010"},
      {"A000000045", "A000000046"},
      {"AB12", "AB13"},
      {"ABC", "ABC"},     // no digit: unchanged
      {"", ""},           //
      {"123 ", "123 "},   // a trailing blank hides the counter
      {"AB99", "AB100"},  // a full counter grows a digit
      {"9999999999", "10000000000"},
      {"A0999", "A1000"},
  };
  for (const Case& c : cases) EXPECT_EQ(VALSGTECAR(c.in), c.out) << c.in;
}

// The blanks are trimmed and the text is split into a non-digit head and its digits, with zeros
// placed between them to reach the width. For example, "A45" at width 10 gets seven zeros and
// becomes "A000000045". Surplus zeros are removed first, but digits are not, so an 11-character
// "ABCDEFGH123" stays as it is.
TEST(NumberOpsTest, NormaliseToWidth) {
  struct Case {
    const char* in;
    size_t width;
    const char* out;
  } cases[] = {
      {"A45", 10, "A000000045"},
      {"123", 10, "0000000123"},
      {"  A45  ", 10, "A000000045"},     // blank padding goes
      {"0000000123", 10, "0000000123"},  // already there
      {"ABC", 10, "ABC"},                // no digit: trimmed, unchanged
      {" ABC ", 10, "ABC"},
      {"ABCDEFGHIJ", 10, "ABCDEFGHIJ"},
      {"ABCDEFGH123", 10, "ABCDEFGH123"},  // a digit is never dropped
      {"A00000000045", 10, "A000000045"},  // surplus zeros go
      {"A000", 10, "A000000000"},
      {"12", 4, "0012"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VALCARNUDO(c.in, c.width), c.out) << c.in << " " << c.width;
  }
}

// Each test gets a fresh database file in its own temporary directory. ctx_ hands the connection
// and the fixed clock to the code under test.
class NumberingDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        OpenEmbeddedConnection(dir_.File("erp.db"), &clock_, &db_).ok());
    ctx_.odbc = db_.get();
    ctx_.clock = &clock_;
    Sql("CREATE TABLE VENDEDORYNOTA (VENDEDOR char(3) NOT NULL, NUMERONVV "
        "char(10) NOT NULL, NUMEROFCV char(10) NULL, PREFIJO char(10) NULL, "
        "CONSTRAINT PK_VENDEDORYNOTA PRIMARY KEY CLUSTERED (VENDEDOR, "
        "NUMERONVV))");
    Sql("CREATE TABLE MAEEFT (TIDO char(3) NOT NULL, KOFOR char(3) NOT NULL, "
        "LDEFDET char(1) NULL, INILADLCE int NULL, FINLADLCE int NULL, "
        "LADOCE int NULL, NULIDO int NULL)");
  }

  void Sql(const std::string& sql) {
    Status s = db_->NewStatement()->Execute(sql);
    ASSERT_TRUE(s.ok()) << sql << "\n" << s.message();
  }

  // A registration, or a starting point when `kind` is given.
  void Number(const std::string& seller, const std::string& number,
              const std::string& kind = "", const std::string& prefix = "") {
    // NUMEROFCV holds the kind of starting point, or NULL for a plain registration, and PREFIJO is
    // always a quoted string. The values are spliced in raw, so a seller code containing a quote
    // must be passed already doubled, as "O''K".
    Sql("INSERT INTO VENDEDORYNOTA VALUES ('" + seller + "','" + number + "'," +
        (kind.empty() ? "NULL" : "'" + kind + "'") + ",'" + prefix + "')");
  }

  TempDir dir_;
  FixedClock clock_{LocalTime{2026, 12, 11, 9, 0, 0, 0, 5}};
  std::unique_ptr<Connection> db_;
  Context ctx_;
};

TEST_F(NumberingDbTest, MaxLinesOfAForm) {
  Sql("INSERT INTO MAEEFT VALUES ('NVV','',  'S',10,60,3,2)");  // 50/1.5 - 1
  // The row for form 'A' is not the one used. FCV's expected 10 is (31-20)/(66/66)-1 from the
  // blank-form row below, where the 'A' row would give 69.
  Sql("INSERT INTO MAEEFT VALUES ('FCV','A',  'S',20,90,1,1)");
  Sql("INSERT INTO MAEEFT VALUES ('FCV','',  'S',20,31,66,66)");
  // Each of these yields 999999, as a missing type such as XXX does: LDEFDET 'N', LADOCE 0, NULIDO
  // NULL, and a computed limit of 0.
  Sql("INSERT INTO MAEEFT VALUES ('BLV','',  'N',20,31,66,66)");
  Sql("INSERT INTO MAEEFT VALUES ('GDV','',  'S',20,31,0,66)");
  Sql("INSERT INTO MAEEFT VALUES ('GDX','',  'S',20,31,66,NULL)");
  Sql("INSERT INTO MAEEFT VALUES ('NCV','',  'S',20,21,1,1)");  // 1 - 1
  struct Case {
    const char* tido;
    int lines;
  } cases[] = {
      {"NVV", 32},     {"FCV", 10},     {"BLV", 999999}, {"GDV", 999999},
      {"GDX", 999999}, {"NCV", 999999}, {"XXX", 999999},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MAXLINDOC(ctx_, c.tido), c.lines) << c.tido;
}

TEST_F(NumberingDbTest, NextNumberOfASeller) {
  // Registrations above a lower starting point.
  Number("S01", "0000000120");
  Number("S01", "0000000123");
  Number("S01", "0000000050", "nmbr-fixed", "");
  // S01's next number is 201. This is above its highest registration, 123, and above the fixed
  // start, 50, so the nmbr-histo value 200 counts too.
  Number("S01", "0000000200", "nmbr-histo", "");
  // A prefix without numbers of its own, and with them.
  Number("S02", "0000000900");
  // S02 has registrations only without a prefix, so its prefixed numbering starts from the fixed
  // point and gives A000000001.
  Number("S02", "0000000001", "nmbr-fixed", "A");
  Number("S03", "0000000900");
  Number("S03", "A000000045");
  Number("S03", "0000000001", "nmbr-fixed", "A");
  // Mixed widths: as text, "123" is above "0000000200".
  Number("S04", "0000000200");
  Number("S04", "123");
  // "B45" is read as B000000045, which ranks above B000000044, so S05 gets B000000046.
  Number("S05", "B45");
  Number("S05", "B000000044");
  Number("S05", "0000000001", "nmbr-fixed", "B");
  // Wildcards in a prefix match themselves only.
  Number("S06", "X000000099");
  // A "_" prefix does not match "X000000099", so S06 starts at _000000001.
  Number("S06", "0000000001", "nmbr-fixed", "_");
  Number("S07", "[000000007");
  Number("S07", "0000000001", "nmbr-fixed", "[");
  // A quote in the seller code.
  Number("O''K", "0000000007");
  // Exhausted numberings.
  Number("S08", "9999999999");
  Number("S09", "0000000001", "nmbr-fixed", "ABCDEFGHIJ");
  Number("S10", "ABCDEFGHI9");
  Number("S10", "0000000001", "nmbr-fixed", "ABCDEFGHI");
  Number("S11", "NOTANUMBER");

  struct Case {
    const char* seller;
    const char* next;
  } cases[] = {
      {"S00", "0000000001"}, {"S01", "0000000201"}, {"S02", "A000000001"},
      {"S03", "A000000046"}, {"S04", "0000000201"}, {"S05", "B000000046"},
      {"S06", "_000000001"}, {"S07", "[000000008"}, {"O'K", "0000000008"},
      {"S08", ""},           {"S09", ""},           {"S10", ""},
      {"S11", ""},
  };
  for (const Case& c : cases) {
    bool error = false;
    // Both modes must agree. An exhausted numbering is signalled by the empty text, not by the
    // error flag.
    EXPECT_EQ(PROXIMONUMERO(ctx_, c.seller, false, &error), c.next) << c.seller;
    EXPECT_EQ(PROXIMONUMERO(ctx_, c.seller, true), c.next) << c.seller;
    EXPECT_FALSE(error) << c.seller;
  }

  // The recording branch ignores the prefix.
  std::string number = "x";
  // S02 gets 0000000901 from its plain registration 900 rather than A000000001, because this path
  // disregards the prefix.
  EXPECT_TRUE(DAMENUMEROPARAGRABAR(ctx_, "01", 2, "S02", "VTA", &number));
  EXPECT_EQ(number, "0000000901");
  EXPECT_TRUE(DAMENUMEROPARAGRABAR(ctx_, "01", 2, "S04", "VTA", &number));
  EXPECT_EQ(number, "0000000201");
  // With 1 instead of 2 the call fails even for S03, and the output is cleared to "" instead of
  // keeping the earlier number.
  EXPECT_FALSE(DAMENUMEROPARAGRABAR(ctx_, "01", 1, "S03", "VTA", &number));
  EXPECT_EQ(number, "");
  EXPECT_FALSE(DAMENUMEROPARAGRABAR(ctx_, "01", 2, "S08", "VTA", &number));
  EXPECT_EQ(number, "");
  // When there are no numbers, the result is the prefix padded with zeros to width 10. On the next
  // line the prefix " B " is trimmed, and the greatest number, "B45", comes back normalised.
  EXPECT_EQ(ULTIMONUMEROCONPREFIJO(ctx_, "S00", "C"), "C000000000");
  EXPECT_EQ(ULTIMONUMEROCONPREFIJO(ctx_, "S05", " B "), "B000000045");
}

class NumberingHintTest : public testing::ScriptedContextTest {};

TEST_F(NumberingHintTest, LockingReadsCarryNoNoLockHint) {
  // "P01" has a prefix, "G01" none: both branches run.
  db_.responder =
      [](const std::string& sql) -> std::optional<testing::FakeResult> {
    // Only the prefix lookup for P01 is scripted, returning "A". G01's lookup gets no row and so
    // takes the branch without a prefix.
    if (sql.find("nmbr-fixed") != std::string::npos &&
        sql.find("'P01'") != std::string::npos) {
      return testing::FakeResult{
          {testing::Col("PREFIJO", 1, 10)}, {{std::string("A")}}, ""};
    }
    return std::nullopt;
  };
  for (bool locking : {false, true}) {
    db_.executed.clear();
    PROXIMONUMERO(ctx_, "P01", locking);
    PROXIMONUMERO(ctx_, "G01", locking);
    std::string reads;
    int hinted = 0;
    for (const std::string& sql : db_.executed) {
      // The prefix lookups are set aside, so only the number reads are examined for the hint.
      if (sql.find("nmbr-fixed") != std::string::npos) continue;
      reads += sql + "\n";
      if (sql.find("NOLOCK") != std::string::npos) ++hinted;
    }
    // The prefix branch's greatest and short numbers, then the other
    // seller's greatest and short numbers.
    EXPECT_EQ(db_.executed.size(), 6u) << reads;
    // The four reads are the greatest and short numbers for each seller. All of them carry NOLOCK
    // when not locking, and none do when locking.
    EXPECT_EQ(hinted, locking ? 0 : 4) << reads;
  }
}

}  // namespace
}  // namespace kelmar
