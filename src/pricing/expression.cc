/*
 * Turns formula text into an ExprNode tree by recursive descent, then either computes the tree or
 * prints it back as SQL. The parser first drops blanks and tabs. Sum then takes + and -, Product
 * takes * and /, Unary takes the signs, and Primary takes numbers, names, parentheses and ROUND,
 * which gives the usual precedence with left association. Run accepts a tree only when the whole
 * text was consumed, and a depth counter passed down the calls stops recursion past
 * kMaxExpressionDepth. The evaluator and the SQL printer walk the same tree, so both see the
 * grouping the parser built.
 */
#include "pricing/expression.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace kelmar {

namespace {

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

class Parser {
 public:
  explicit Parser(std::string_view text) {
    for (char c : text) {
      if (c != ' ' && c != '\t') text_ += c;
    }
  }

  std::optional<std::unique_ptr<ExprNode>> Run() {
    auto node = Sum(0);
    // A parse that stops early, as at the "," of "1,2", leaves pos_ short of the end and is
    // rejected.
    if (!node || pos_ != text_.size()) return std::nullopt;
    return node;
  }

 private:
  using Node = std::unique_ptr<ExprNode>;

  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  Node Sum(int depth) {
    // Depth grows only at parentheses, ROUND arguments and nested signs, so "((1))" reaches Sum at
    // depth 2.
    if (depth > kMaxExpressionDepth) return nullptr;
    Node left = Product(depth);
    // The loop folds to the left, so "8-3-2" becomes (8-3)-2 = 3.
    while (left && (Peek() == '+' || Peek() == '-')) {
      char op = text_[pos_++];
      Node right = Product(depth);
      if (!right) return nullptr;
      left = Binary(op, std::move(left), std::move(right));
    }
    return left;
  }

  Node Product(int depth) {
    Node left = Unary(depth);
    while (left && (Peek() == '*' || Peek() == '/')) {
      char op = text_[pos_++];
      Node right = Unary(depth);
      if (!right) return nullptr;
      left = Binary(op, std::move(left), std::move(right));
    }
    return left;
  }

  Node Unary(int depth) {
    if (Peek() == '-' || Peek() == '+') {
      char op = text_[pos_++];
      // Checked before recursing, so a long run of signs such as "---...1" stops at the limit
      // instead of using up the stack.
      if (depth > kMaxExpressionDepth) return nullptr;
      Node operand = Unary(depth + 1);
      if (!operand) return nullptr;
      // A unary plus adds no node.
      if (op == '+') return operand;
      auto n = std::make_unique<ExprNode>();
      n->kind = ExprNode::Kind::kNegate;
      n->args.push_back(std::move(operand));
      return n;
    }
    return Primary(depth);
  }

  Node Primary(int depth) {
    char c = Peek();
    if (c == '(') {
      ++pos_;
      Node inner = Sum(depth + 1);
      if (!inner || Peek() != ')') return nullptr;
      ++pos_;
      auto n = std::make_unique<ExprNode>();
      n->kind = ExprNode::Kind::kParen;
      n->args.push_back(std::move(inner));
      return n;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      size_t start = pos_;
      bool point = false;
      while (std::isdigit(static_cast<unsigned char>(Peek())) ||
             (Peek() == '.' && !point)) {
        if (Peek() == '.') point = true;
        ++pos_;
      }
      std::string number = text_.substr(start, pos_ - start);
      // A lone "." is no number, and a number running into a name character is rejected: "12A" and
      // "1.2.3" both fail here.
      if (number == "." || IsNameChar(Peek())) return nullptr;
      // Only text is set; the kind stays the default kNumber.
      auto n = std::make_unique<ExprNode>();
      n->text = number;
      return n;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t start = pos_;
      while (IsNameChar(Peek())) ++pos_;
      std::string name = text_.substr(start, pos_ - start);
      // A trailing "." would leave a half-qualified name. ROUND is recognised in any letter case,
      // but only when "(" follows, so a column named ROUND stays a name.
      if (name.back() == '.') return nullptr;
      std::string upper;
      for (char ch : name) upper += static_cast<char>(std::toupper(ch));
      if (upper == "ROUND" && Peek() == '(') return Round(depth);
      if (name.find("..") != std::string::npos) return nullptr;
      auto n = std::make_unique<ExprNode>();
      n->kind = ExprNode::Kind::kName;
      n->text = name;
      return n;
    }
    return nullptr;
  }

  Node Round(int depth) {
    ++pos_;  // "("
    Node value = Sum(depth + 1);
    // Both arguments are full sums, so round(a+b,1+1) parses. The comma is accepted only here,
    // which is why it fails anywhere else.
    if (!value || Peek() != ',') return nullptr;
    ++pos_;
    Node decimals = Sum(depth + 1);
    if (!decimals || Peek() != ')') return nullptr;
    ++pos_;
    auto n = std::make_unique<ExprNode>();
    n->kind = ExprNode::Kind::kRound;
    n->args.push_back(std::move(value));
    n->args.push_back(std::move(decimals));
    return n;
  }

  static Node Binary(char op, Node left, Node right) {
    auto n = std::make_unique<ExprNode>();
    n->kind = ExprNode::Kind::kBinary;
    n->op = op;
    n->args.push_back(std::move(left));
    n->args.push_back(std::move(right));
    return n;
  }

  std::string text_;
  size_t pos_ = 0;
};

double RoundAway(double x, int decimals) {
  // decimals may be negative: round(1234,-2) scales by 0.01 to 12.34, rounds to 12 and returns
  // 1200.
  double scale = std::pow(10.0, decimals);
  double scaled = x * scale;
  // A product such as 2.675 * 100 lands a hair below the half; nudge by a
  // few units in the last place before rounding.
  scaled = std::nextafter(scaled, scaled < 0 ? -INFINITY : INFINITY);
  // Halves go away from zero, so -0.5 rounds to -1.
  return std::round(scaled) / scale;
}

}  // namespace

std::optional<std::unique_ptr<ExprNode>> ParseExpression(
    std::string_view text) {
  return Parser(text).Run();
}

bool EvaluateExpression(const ExprNode& node, double* result) {
  double a = 0, b = 0;
  switch (node.kind) {
    case ExprNode::Kind::kNumber: {
      const std::string& t = node.text;
      auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), a);
      // from_chars must consume the whole text; a form written as ".01" is read as it stands.
      if (ec != std::errc() || p != t.data() + t.size()) return false;
      *result = a;
      return true;
    }
    case ExprNode::Kind::kName:
      return false;
    case ExprNode::Kind::kNegate:
      if (!EvaluateExpression(*node.args[0], &a)) return false;
      *result = -a;
      return true;
    case ExprNode::Kind::kParen:
      return EvaluateExpression(*node.args[0], result);
    case ExprNode::Kind::kRound:
      if (!EvaluateExpression(*node.args[0], &a) ||
          !EvaluateExpression(*node.args[1], &b) || b < -15 || b > 15) {
        return false;
      }
      *result = RoundAway(a, static_cast<int>(b));
      return std::isfinite(*result);
    case ExprNode::Kind::kBinary:
      if (!EvaluateExpression(*node.args[0], &a) ||
          !EvaluateExpression(*node.args[1], &b)) {
        return false;
      }
      switch (node.op) {
        case '+':
          *result = a + b;
          break;
        case '-':
          *result = a - b;
          break;
        case '*':
          *result = a * b;
          break;
        default:
          // Only '/' reaches the default branch, because the parser builds no other operator.
          if (b == 0) return false;
          *result = a / b;
      }
      return std::isfinite(*result);
  }
  return false;
}

namespace {

void AppendSql(const ExprNode& node, std::string* out) {
  switch (node.kind) {
    case ExprNode::Kind::kNumber:
    case ExprNode::Kind::kName:
      out->append(node.text);
      return;
    case ExprNode::Kind::kNegate:
      // Parenthesised: "a--5" would start an SQL comment.
      out->append("(-");
      AppendSql(*node.args[0], out);
      out->push_back(')');
      return;
    case ExprNode::Kind::kParen:
      out->push_back('(');
      AppendSql(*node.args[0], out);
      out->push_back(')');
      return;
    case ExprNode::Kind::kRound:
      out->append("ROUND(");
      AppendSql(*node.args[0], out);
      out->push_back(',');
      AppendSql(*node.args[1], out);
      out->push_back(')');
      return;
    case ExprNode::Kind::kBinary:
      AppendSql(*node.args[0], out);
      // No parentheses are added around binary nodes. The kParen nodes keep the formula's own
      // grouping, and the left-folded tree prints back in the order it was read.
      out->push_back(node.op);
      AppendSql(*node.args[1], out);
      return;
  }
}

}  // namespace

std::string ExpressionSql(const ExprNode& node) {
  std::string out;
  AppendSql(node, &out);
  return out;
}

// True when any node below is a name; EvaluateExpression fails on such a tree.
bool ExpressionHasName(const ExprNode& node) {
  if (node.kind == ExprNode::Kind::kName) return true;
  for (const auto& a : node.args) {
    if (ExpressionHasName(*a)) return true;
  }
  return false;
}

}  // namespace kelmar
