// The arithmetic of formulas once every name is resolved: a parser to an
// expression tree, the local evaluator and the SQL text of a tree.
//
// Accepted: numbers ("12", "0.5", ".01"), qualified names ("TABPRE.PP01UD",
// letters, digits, "_" and "."), "+", "-" (also unary), "*", "/",
// parentheses and round(value, decimals) in any letter case. Anything else
// (a stray ",", "[", "{", "<", an operator without operand) is rejected, so
// only arithmetic ever reaches a query. Nesting deeper than kMaxDepth is
// rejected too. Pure functions; safe from any thread.
#ifndef KELMAR_PRICING_EXPRESSION_H_
#define KELMAR_PRICING_EXPRESSION_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmar {

struct ExprNode {
  enum class Kind { kNumber, kName, kNegate, kBinary, kParen, kRound };
  Kind kind = Kind::kNumber;
  std::string text;  // number as written, or the name
  char op = 0;       // kBinary: + - * /
  std::vector<std::unique_ptr<ExprNode>> args;
};

inline constexpr int kMaxExpressionDepth = 64;

// The tree of `text` (blanks ignored), or nothing when it is not arithmetic.
std::optional<std::unique_ptr<ExprNode>> ParseExpression(std::string_view text);

// Computes a tree without names. False for a name, a division by zero or a
// result that is not finite.
bool EvaluateExpression(const ExprNode& node, double* result);

// The SQL text of a tree: numbers as written (so the database's integer
// division stays), names, operators and the parentheses of the formula;
// round(a,n) as "ROUND(a,n)".
std::string ExpressionSql(const ExprNode& node);

// Whether the tree holds a name.
bool ExpressionHasName(const ExprNode& node);

}  // namespace kelmar

#endif  // KELMAR_PRICING_EXPRESSION_H_
