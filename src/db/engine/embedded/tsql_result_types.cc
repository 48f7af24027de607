// The type algebra of result columns (the rules of result_types.h): how
// literals, operators and functions combine their operands' types.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/engine/embedded/result_types.h"
#include "db/engine/embedded/tsql_internal.h"

namespace kelmar {

// Runs a postfix width program on a stack. kConst pushes its value. kParam pushes the byte length
// of literal N, counted from 1; an empty literal, absent literals or an out-of-range N push 1.
// kAdd and kMax pop two values and push one. Example: [Const 3, Param 1, Add 8000] with literals
// {"hello"} pushes 3, then 5, then min(3+5, 8000) = 8.
uint64_t EvaluateWidth(const std::vector<WidthStep>& program,
                       const std::vector<std::string>* literals) {
  std::vector<uint64_t> stack;
  for (const WidthStep& s : program) {
    switch (s.op) {
      case WidthStep::kConst:
        stack.push_back(s.value);
        break;
      case WidthStep::kParam: {
        uint64_t n = 1;
        if (literals && s.value >= 1 && s.value <= literals->size())
          n = std::max<uint64_t>((*literals)[s.value - 1].size(), 1);
        stack.push_back(n);
        break;
      }
      case WidthStep::kAdd:
      case WidthStep::kMax: {
        // A program short of operands yields 1 rather than reading past the stack.
        if (stack.size() < 2) return 1;
        uint64_t b = stack.back();
        stack.pop_back();
        uint64_t& a = stack.back();
        // For kAdd, the step's value is the cap: the sum never exceeds it, as a concatenation
        // stops at 8000 bytes or 4000 wide characters.
        a = s.op == WidthStep::kMax ? std::max(a, b)
                                    : std::min<uint64_t>(a + b, s.value);
        break;
      }
    }
  }
  // An empty program yields 1, and no width below 1 is ever returned.
  return stack.empty() ? 1 : std::max<uint64_t>(stack.back(), 1);
}

namespace tsql {
namespace {

using Width = std::vector<WidthStep>;

// A lone constant step means the width is already known at translation time and needs no literals.
bool IsConst(const Width& w) {
  return w.size() == 1 && w[0].op == WidthStep::kConst;
}

Width Const(uint32_t n) { return {{WidthStep::kConst, n}}; }

// Two constants fold at once: 3 and 5 under kAdd with cap 8000 give Const(8). Otherwise the
// programs are concatenated and the step appended. EvaluateWidth then leaves a's result, then b's,
// on the stack before combining them.
Width Join(const Width& a, const Width& b, WidthStep::Op op, uint32_t cap) {
  if (IsConst(a) && IsConst(b)) {
    uint32_t x = a[0].value, y = b[0].value;
    return Const(op == WidthStep::kMax ? std::max(x, y)
                                       : std::min<uint32_t>(x + y, cap));
  }
  Width out = a;
  out.insert(out.end(), b.begin(), b.end());
  out.push_back({op, cap});
  return out;
}

StaticType Of(const char* declared) {
  return DeclaredType(ParseTsqlType(declared));
}

// A char or varchar type whose width is `w` (empty: max).
StaticType TextType(bool fixed, bool wide, Width w) {
  // Length is 0 for an empty width (max) and the constant, at least 1, for a known width. It is 1
  // when the width depends on literals; then only `width` holds the real value.
  StaticType s;
  s.t.kind = fixed ? TsqlType::kChar : TsqlType::kVarchar;
  s.t.wide = wide;
  // For example, wide and fixed give "nchar" and neither gives "varchar".
  s.t.base = std::string(wide ? "n" : "") + (fixed ? "char" : "varchar");
  s.t.length = w.empty()    ? 0
               : IsConst(w) ? std::max<uint32_t>(w[0].value, 1)
                            : 1;
  s.width = std::move(w);
  return s;
}

StaticType Decimal(int p, int s, bool numeric) {
  StaticType t;
  t.t.kind = TsqlType::kDecimal;
  t.t.base = numeric ? "numeric" : "decimal";
  t.t.precision = p;
  t.t.scale = s;
  return t;
}

bool IsMoney(const TsqlType& t) {
  return t.base == "money" || t.base == "smallmoney";
}

// SQL Server's data type precedence: the operand of higher rank decides.
int Rank(const TsqlType& t) {
  static const struct {
    const char* base;
    int rank;
  } kRanks[] = {{"binary", 1},         {"varbinary", 2}, {"char", 3},
                {"character", 3},      {"varchar", 4},   {"nchar", 5},
                {"nvarchar", 6},       {"sysname", 6},   {"image", 7},
                {"text", 8},           {"ntext", 9},     {"bit", 10},
                {"tinyint", 11},       {"smallint", 12}, {"int", 13},
                {"integer", 13},       {"bigint", 14},   {"smallmoney", 15},
                {"money", 16},         {"decimal", 17},  {"numeric", 17},
                {"dec", 17},           {"real", 18},     {"float", 19},
                {"double", 19},        {"time", 20},     {"date", 21},
                {"smalldatetime", 22}, {"datetime", 23}, {"datetime2", 24}};
  for (const auto& r : kRanks) {
    if (t.base == r.base) return r.rank;
  }
  return 0;
}

// Precision and scale of a number as a decimal operand.
bool AsDecimal(const TsqlType& t, int* p, int* s) {
  *s = 0;
  switch (t.kind) {
    case TsqlType::kBit:
      *p = 1;
      return true;
    case TsqlType::kInt:
      *p = t.base == "tinyint"    ? 3
           : t.base == "smallint" ? 5
           : t.base == "bigint"   ? 19
                                  : 10;
      return true;
    case TsqlType::kDecimal:
      *p = t.precision;
      *s = t.scale;
      return true;
    default:
      return false;
  }
}

// A result wider than 38 digits keeps its whole part and gives up
// decimals, down to min(scale, 6): SQL Server's rule, without its finer
// cases for multiplication and division.
StaticType FitDecimal(int p, int s, bool numeric) {
  if (p > 38) {
    s = std::max(std::min(s, 6), 38 - (p - s));
    p = 38;
  }
  s = std::max(0, std::min(s, p));
  return Decimal(std::max(p, 1), s, numeric);
}

// Number literals are typed with base "numeric" (LiteralType), so this tells them apart from
// decimal columns.
bool IsNumeric(const StaticType& t) {
  return t.known() && !t.null_literal && t.t.base == "numeric";
}

// Example: decimal(10,2) + decimal(5,3) gives s = 3 and p = max(8,2) + 3 + 1 = 12, so
// decimal(12,3). Dividing decimal(10,2) by int (10,0) gives s = max(6, 2+10+1) = 13 and p = 10 - 2
// + 0 + 13 = 21. An operand that is not a number makes the result unknown.
StaticType DecimalArithmetic(char op, const StaticType& a,
                             const StaticType& b) {
  int p1, s1, p2, s2;
  if (!AsDecimal(a.t, &p1, &s1) || !AsDecimal(b.t, &p2, &s2))
    return StaticType();
  // numeric only when no operand is a decimal column.
  bool numeric = (IsNumeric(a) || a.t.kind != TsqlType::kDecimal) &&
                 (IsNumeric(b) || b.t.kind != TsqlType::kDecimal);
  switch (op) {
    case '+':
    case '-': {
      int s = std::max(s1, s2);
      return FitDecimal(std::max(p1 - s1, p2 - s2) + s + 1, s, numeric);
    }
    case '*':
      return FitDecimal(p1 + p2 + 1, s1 + s2, numeric);
    case '/': {
      int s = std::max(6, s1 + p2 + 1);
      return FitDecimal(p1 - s1 + s2 + s, s, numeric);
    }
    case '%': {
      int s = std::max(s1, s2);
      return FitDecimal(std::min(p1 - s1, p2 - s2) + s, s, numeric);
    }
    default:
      return StaticType();
  }
}

// Text or ntext operands leave the type unknown. The result is wide if either operand is wide and
// fixed only if both are char. Example: varchar(5) + nchar(3) gives nvarchar(8), and either
// operand of width max makes the result max.
StaticType Concatenation(const StaticType& a, const StaticType& b) {
  if (a.t.kind == TsqlType::kText || b.t.kind == TsqlType::kText)
    return StaticType();
  bool wide = a.t.wide || b.t.wide;
  bool fixed = a.t.kind == TsqlType::kChar && b.t.kind == TsqlType::kChar;
  if (a.width.empty() || b.width.empty()) return TextType(false, wide, {});
  return TextType(fixed, wide,
                  Join(a.width, b.width, WidthStep::kAdd, wide ? 4000 : 8000));
}

}  // namespace

// Only char and varchar with a positive length get a width; an empty width means max or not text.
StaticType DeclaredType(const TsqlType& t) {
  StaticType s;
  s.t = t;
  if ((t.kind == TsqlType::kChar || t.kind == TsqlType::kVarchar) &&
      t.length > 0)
    s.width = Const(static_cast<uint32_t>(t.length));
  return s;
}

// A doubled quote inside the literal counts as one character: 'it''s' has width 4. The empty
// literal '' still gets width 1.
StaticType LiteralType(const TsqlToken& tok) {
  switch (tok.kind) {
    case TsqlToken::kString: {
      uint32_t n = 0;
      for (size_t i = 1; i + 1 < tok.text.size(); ++i) {
        ++n;
        if (tok.text[i] == '\'') ++i;
      }
      return TextType(false, tok.wide, Const(std::max<uint32_t>(n, 1)));
    }
    case TsqlToken::kParam:
      // The token text "?N" is read from its second character, so the width program refers to
      // literal N.
      return TextType(
          false, tok.wide,
          {{WidthStep::kParam, static_cast<uint32_t>(std::strtoul(
                                   tok.text.c_str() + 1, nullptr, 10))}});
    // Leading zeros of the whole part are dropped first. Without a dot, up to 2147483647 is int,
    // comparing digit strings of equal length. Up to 38 digits gives numeric(digits,0); for
    // example 3000000000 is numeric(10,0). With a dot, 012.50 is numeric(4,2) and 0.5 is
    // numeric(1,1); over 38 digits becomes float.
    case TsqlToken::kNumber: {
      const std::string& x = tok.text;
      if (x.find_first_of("eE") != std::string::npos) return Of("float");
      size_t dot = x.find('.');
      std::string whole = x.substr(0, dot);
      whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
      if (dot == std::string::npos) {
        if (whole.size() < 10 || (whole.size() == 10 && whole <= "2147483647"))
          return Of("int");
        if (whole.size() > 38) return Of("float");
        return Decimal(static_cast<int>(whole.size()), 0, true);
      }
      int scale = static_cast<int>(x.size() - dot - 1);
      int p = static_cast<int>(whole.size()) + scale;
      if (p > 38) return Of("float");
      return Decimal(std::max(p, 1), scale, true);
    }
    default:
      return StaticType();
  }
}

// Typed int but marked, so that operators and functions take the type of the other operand.
StaticType NullLiteral() {
  StaticType s = Of("int");
  s.null_literal = true;
  return s;
}

// Text with text only concatenates; other operators on two texts are unknown. Otherwise the
// higher-ranked operand decides. Example: int + decimal(5,2) picks decimal and gives
// decimal(13,2). A money or text operand keeps the winner's declared type instead of computing
// digits.
StaticType Arithmetic(char op, const StaticType& a, const StaticType& b) {
  if (!a.known() || !b.known()) return StaticType();
  // NULL is an int that takes the other operand's type.
  if (a.null_literal && b.null_literal) return Of("int");
  if (a.null_literal) return b;
  if (b.null_literal) return a;
  if (a.t.IsText() && b.t.IsText())
    return op == '+' ? Concatenation(a, b) : StaticType();
  const StaticType& hi = Rank(a.t) >= Rank(b.t) ? a : b;
  switch (hi.t.kind) {
    case TsqlType::kDatetime:
    case TsqlType::kFloat:
    case TsqlType::kInt:
      return DeclaredType(hi.t);
    case TsqlType::kBit:
      return Of("int");
    case TsqlType::kDecimal:
      if (IsMoney(hi.t)) return DeclaredType(hi.t);
      if (a.t.IsText() || b.t.IsText()) return DeclaredType(hi.t);
      return DecimalArithmetic(op, a, b);
    default:
      return StaticType();
  }
}

// Two texts combine by the larger width, with no cap, fixed only when the winner is char. Two
// numbers under a decimal winner get the widest whole part plus the widest scale, without the +1
// of addition: int with decimal(5,2) gives decimal(12,2). Anything else is the winner's type and
// width.
StaticType Highest(const StaticType& a, const StaticType& b) {
  if (!a.known() || !b.known()) return StaticType();
  if (a.null_literal) return b;
  if (b.null_literal) return a;
  const StaticType& hi = Rank(a.t) >= Rank(b.t) ? a : b;
  if (a.t.IsText() && b.t.IsText()) {
    if (hi.t.kind == TsqlType::kText) return DeclaredType(hi.t);
    if (a.width.empty() || b.width.empty())
      return TextType(false, hi.t.wide, {});
    return TextType(hi.t.kind == TsqlType::kChar, hi.t.wide,
                    Join(a.width, b.width, WidthStep::kMax, 0));
  }
  int p1, s1, p2, s2;
  if (hi.t.kind == TsqlType::kDecimal && !IsMoney(hi.t) &&
      AsDecimal(a.t, &p1, &s1) && AsDecimal(b.t, &p2, &s2)) {
    int s = std::max(s1, s2);
    return FitDecimal(std::max(p1 - s1, p2 - s2) + s, s, IsNumeric(hi));
  }
  StaticType out = DeclaredType(hi.t);
  out.width = hi.width;
  return out;
}

// An unparsable target gives an unknown type.
StaticType CastTarget(const Nodes& type) {
  std::string text = TypeText(type);
  TsqlType t = ParseTsqlType(text);
  if (t.kind == TsqlType::kUnknown) return StaticType();
  // CAST(x AS varchar) is varchar(30), as on the server.
  if ((t.kind == TsqlType::kChar || t.kind == TsqlType::kVarchar) &&
      text.find('(') == std::string::npos)
    t.length = 30;
  return DeclaredType(t);
}

// `constant` accepts only a lone unsigned integer literal of at most 9 digits, so atoi cannot
// overflow. `first` is unknown when the call has no arguments.
StaticType CallType(ResultRule rule, const std::vector<Nodes>& args,
                    const std::function<StaticType(size_t)>& arg) {
  auto constant = [&](size_t i, int* n) {
    if (i >= args.size() || args[i].size() != 1 ||
        args[i][0].kind != Node::kTok ||
        args[i][0].tok.kind != TsqlToken::kNumber ||
        args[i][0].tok.text.find_first_not_of("0123456789") !=
            std::string::npos ||
        args[i][0].tok.text.size() > 9)
      return false;
    *n = std::atoi(args[i][0].tok.text.c_str());
    return true;
  };
  auto first = [&]() { return args.empty() ? StaticType() : arg(0); };
  switch (rule) {
    case ResultRule::kInt:
      return Of("int");
    case ResultRule::kBigInt:
      return Of("bigint");
    case ResultRule::kDatetime:
      return Of("datetime");
    case ResultRule::kFloat:
      return Of("float");
    case ResultRule::kDate:
      return Of("date");
    case ResultRule::kChar1:
      return Of("char(1)");
    case ResultRule::kNvarchar30:
      return Of("nvarchar(30)");
    case ResultRule::kNvarchar128:
      return Of("nvarchar(128)");
    case ResultRule::kIdentityValue:
      return Of("numeric(38,0)");
    // Integer types other than bigint sum to int. Decimals widen to precision 38, and an average
    // keeps at least 6 decimals.
    case ResultRule::kSum:
    case ResultRule::kAvg: {
      StaticType x = first();
      if (!x.known()) return x;
      if (x.null_literal) return Of("int");
      switch (x.t.kind) {
        case TsqlType::kInt:
          return Of(x.t.base == "bigint" ? "bigint" : "int");
        case TsqlType::kFloat:
          return Of("float");
        case TsqlType::kDecimal:
          if (IsMoney(x.t)) return Of("money");
          return Decimal(
              38, rule == ResultRule::kAvg ? std::max(x.t.scale, 6) : x.t.scale,
              x.t.base == "numeric");
        default:
          return StaticType();
      }
    }
    case ResultRule::kFirst: {
      StaticType x = first();
      return x.null_literal ? Of("int") : x;
    }
    // Bit, tinyint and smallint widen to int; other types keep the argument's type.
    case ResultRule::kRound: {
      StaticType x = first();
      if (x.null_literal) return Of("int");
      if (x.t.kind == TsqlType::kBit || x.t.base == "tinyint" ||
          x.t.base == "smallint")
        return Of("int");
      return x;
    }
    // A non-money decimal keeps its precision and drops its scale: decimal(10,3) becomes
    // decimal(10,0).
    case ResultRule::kCeiling: {
      StaticType x = first();
      if (x.t.kind == TsqlType::kDecimal && !IsMoney(x.t))
        return Decimal(x.t.precision, 0, x.t.base == "numeric");
      return x.null_literal ? Of("int") : x;
    }
    // A NULL first argument hands the type to the second one.
    case ResultRule::kFirstNotNull: {
      StaticType x = first();
      if (x.null_literal && args.size() > 1) return arg(1);
      return x;
    }
    case ResultRule::kHighest: {
      StaticType out = first();
      for (size_t i = 1; i < args.size(); ++i) out = Highest(out, arg(i));
      return out;
    }
    case ResultRule::kFirstVarchar: {
      StaticType x = first();
      if (!x.known() || !x.t.IsText() || x.t.kind == TsqlType::kText)
        return StaticType();
      return TextType(false, x.t.wide, x.width);
    }
    // A constant count fixes the width, so LEFT(x, 5) is varchar(5) whatever x is. Otherwise the
    // width follows x.
    case ResultRule::kLeftRight: {
      StaticType x = first();
      int n = 0;
      if (constant(1, &n)) return TextType(false, x.t.wide, Const(n));
      if (!x.known() || !x.t.IsText() || x.t.kind == TsqlType::kText)
        return StaticType();
      return TextType(false, x.t.wide, x.width);
    }
    // A text or NULL third argument is typed datetime; other types pass through.
    case ResultRule::kThird: {
      if (args.size() < 3) return StaticType();
      StaticType x = arg(2);
      if (x.known() && (x.t.IsText() || x.null_literal)) return Of("datetime");
      return x;
    }
    case ResultRule::kVarchar8000: {
      StaticType x = first();
      return x.t.wide ? Of("nvarchar(4000)") : Of("varchar(8000)");
    }
    // Width defaults to 10; a second argument that is not a constant makes the type unknown.
    case ResultRule::kStr: {
      int n = 10;
      if (args.size() > 1 && !constant(1, &n)) return StaticType();
      return TextType(true, false, Const(std::max(n, 1)));
    }
  }
  return StaticType();
}

// An unknown type gives a hint carrying only `named`. A width program is copied only when it
// depends on literals, since a constant width already sits in the type's length.
ColumnHint HintOf(const StaticType& s, bool named) {
  ColumnHint h;
  h.named = named;
  if (!s.known()) return h;
  TsqlType t = s.null_literal ? ParseTsqlType("int") : s.t;
  ColumnDescription d;
  DescribeTsqlType(t, &d);
  h.type = t;
  h.sql_type = d.sql_type;
  h.size = d.column_size;
  h.digits = d.decimal_digits;
  if ((t.kind == TsqlType::kChar || t.kind == TsqlType::kVarchar) &&
      !s.width.empty() && !IsConst(s.width))
    h.width = s.width;
  return h;
}

}  // namespace tsql
}  // namespace kelmar
