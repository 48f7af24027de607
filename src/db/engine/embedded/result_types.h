// The static type of a SELECT's result columns, as SQL Server settles it
// before any row: from the tables' declared types and the rules of each
// operator and function below. A device reads a table reply by position
// and width, so a computed column must be as wide with no rows as with
// many, and as wide on one page as on the next.
//
// Rules (what SQL Server reports; "x" is the first argument):
//   column                    its declared type
//   'abc', N'abc'             varchar(3), nvarchar(3) (at least 1 wide)
//   12 / 3000000000 / 1.50    int / numeric(10,0) / numeric(3,2)
//   1.5E3                     float
//   NULL                      int (gives way to any other type in CASE,
//                             COALESCE and ISNULL)
//   a + b (text)              char(m+n) when both are char, else varchar
//                             (nvarchar when either is wide) of m+n,
//                             at most 8000 (4000 wide); max stays max
//   a + - * / % b (numbers)   the operand of higher precedence; two
//                             decimals by SQL Server's precision and
//                             scale rules, cut to 38 digits keeping at
//                             least min(scale, 6) decimals
//   CASE, COALESCE, IIF       the highest precedence of the results; text
//                             as wide as the widest
//   -x, (x), x COLLATE c      x's
//   (SELECT a ...)            a's
// Functions: see kFunctionResults.
#ifndef KELMAR_DB_ENGINE_EMBEDDED_RESULT_TYPES_H_
#define KELMAR_DB_ENGINE_EMBEDDED_RESULT_TYPES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelmar {

enum class ResultRule {
  kInt,            // int
  kBigInt,         // bigint
  kDatetime,       // datetime
  kFloat,          // float
  kSum,            // int for int, smallint, tinyint; bigint; decimal(38,s);
                   // money; float for float and real
  kAvg,            // as kSum, but decimal(38, max(s,6))
  kFirst,          // x's type
  kFirstVarchar,   // varchar (nvarchar) as wide as x: SQL Server documents
                   // these as returning varchar even for a char argument
  kLeftRight,      // varchar(n) for a constant n, else as kFirstVarchar
  kRound,          // x's type; tinyint and smallint give int
  kCeiling,        // x's type; decimal(p,s) gives decimal(p,0)
  kFirstNotNull,   // x's type, the second's when x is the NULL literal
  kHighest,        // the highest precedence of the arguments
  kThird,          // the third argument's (datetime when that is text)
  kVarchar8000,    // varchar(8000), nvarchar(4000) when x is wide
  kStr,            // char(n) of the second argument, char(10) without it
  kChar1,          // char(1)
  kNvarchar30,     // nvarchar(30)
  kNvarchar128,    // nvarchar(128)
  kIdentityValue,  // numeric(38,0)
  kDate,           // date
};

struct FunctionResult {
  const char* name;  // upper case
  ResultRule rule;
};

// The functions whose result type the engine knows; CAST and CONVERT (the
// target type; varchar and char without a length are 30 wide), CASE and
// IIF are read apart. A call of any other function leaves the column to be
// described by its values.
inline constexpr FunctionResult kFunctionResults[] = {
    {"COUNT", ResultRule::kInt},
    {"COUNT_BIG", ResultRule::kBigInt},
    {"SUM", ResultRule::kSum},
    {"AVG", ResultRule::kAvg},
    {"MIN", ResultRule::kFirst},
    {"MAX", ResultRule::kFirst},
    {"ROUND", ResultRule::kRound},
    {"ABS", ResultRule::kFirst},
    {"SIGN", ResultRule::kFirst},
    {"POWER", ResultRule::kFirst},
    {"CEILING", ResultRule::kCeiling},
    {"FLOOR", ResultRule::kCeiling},
    {"ISNULL", ResultRule::kFirstNotNull},
    {"NULLIF", ResultRule::kFirst},
    {"COALESCE", ResultRule::kHighest},
    {"UPPER", ResultRule::kFirst},
    {"LOWER", ResultRule::kFirst},
    {"LTRIM", ResultRule::kFirstVarchar},
    {"RTRIM", ResultRule::kFirstVarchar},
    {"TRIM", ResultRule::kFirstVarchar},
    {"SUBSTRING", ResultRule::kFirstVarchar},
    {"REVERSE", ResultRule::kFirstVarchar},
    {"LEFT", ResultRule::kLeftRight},
    {"RIGHT", ResultRule::kLeftRight},
    {"REPLACE", ResultRule::kVarchar8000},
    {"REPLICATE", ResultRule::kVarchar8000},
    {"STUFF", ResultRule::kVarchar8000},
    {"SPACE", ResultRule::kVarchar8000},
    {"STR", ResultRule::kStr},
    {"CHAR", ResultRule::kChar1},
    {"LEN", ResultRule::kInt},
    {"DATALENGTH", ResultRule::kInt},
    {"CHARINDEX", ResultRule::kInt},
    {"PATINDEX", ResultRule::kInt},
    {"ASCII", ResultRule::kInt},
    {"UNICODE", ResultRule::kInt},
    {"ISNUMERIC", ResultRule::kInt},
    {"ISDATE", ResultRule::kInt},
    {"OBJECT_ID", ResultRule::kInt},
    {"DATEDIFF", ResultRule::kInt},
    {"DATEPART", ResultRule::kInt},
    {"YEAR", ResultRule::kInt},
    {"MONTH", ResultRule::kInt},
    {"DAY", ResultRule::kInt},
    {"DATENAME", ResultRule::kNvarchar30},
    {"DATEADD", ResultRule::kThird},
    {"GETDATE", ResultRule::kDatetime},
    {"EOMONTH", ResultRule::kDate},
    {"SQRT", ResultRule::kFloat},
    {"SQUARE", ResultRule::kFloat},
    {"EXP", ResultRule::kFloat},
    {"LOG", ResultRule::kFloat},
    {"LOG10", ResultRule::kFloat},
    {"RAND", ResultRule::kFloat},
    {"PI", ResultRule::kFloat},
    {"SCOPE_IDENTITY", ResultRule::kIdentityValue},
    {"IDENT_CURRENT", ResultRule::kIdentityValue},
    {"DB_NAME", ResultRule::kNvarchar128},
    {"OBJECT_NAME", ResultRule::kNvarchar128},
};

// A text column's width when it counts the lengths of literals lifted out
// of the statement ('abc' + KOPR is 3 + 13 wide, and the 3 is the length of
// a literal the cached translation does not know): a program over a stack,
// run with the batch's literals.
struct WidthStep {
  enum Op : uint8_t {
    kConst,  // push `value`
    kParam,  // push the length of literal ?`value` (at least 1)
    kAdd,    // pop two, push their sum, at most `value`
    kMax,    // pop two, push the larger
  };
  Op op = kConst;
  uint32_t value = 0;

  bool operator==(const WidthStep& o) const {
    return op == o.op && value == o.value;
  }
};

// Runs `program` with the literals ?1.. = literals[0]..; a missing literal
// counts 1.
uint64_t EvaluateWidth(const std::vector<WidthStep>& program,
                       const std::vector<std::string>* literals);

}  // namespace kelmar

#endif  // KELMAR_DB_ENGINE_EMBEDDED_RESULT_TYPES_H_
