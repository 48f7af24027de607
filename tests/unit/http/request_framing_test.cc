/*
 * Drives RequestFraming through tables of requests cut into pieces and checks each step it
 * reports, plus the request it hands on or the refusal it sends. Feed appends every piece to one
 * growing buffer and calls Next after each append. When Next asks for the interim 100 answer, Feed
 * calls Next again at once on the same buffer. Feed stops at the first complete or refused step
 * and records TakeRequest or refusal. The table covers Content-Length and chunked bodies, header
 * and body limits, Expect handling and every refusal code. Two further tests check that random
 * cuts frame like a single read, and that a refusal persists until Reset.
 */
#include "http/request_framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kelmar {
namespace {

// Canned refusals the framing is expected to send, each with an empty body and a space-padded
// length field: k400 for malformed lengths or chunks, k413 for bodies over the limit, k431 for
// headers over the limit, and k501 for an unsupported coding.
constexpr char k400[] =
    "HTTP/1.0 400 Bad Request\r\nContent-length:          0\r\n\r\n";
constexpr char k413[] =
    "HTTP/1.0 413 Request Entity Too Large\r\n"
    "Content-length:          0\r\n\r\n";
constexpr char k431[] =
    "HTTP/1.0 431 Request Header Fields Too Large\r\n"
    "Content-length:          0\r\n\r\n";
constexpr char k501[] =
    "HTTP/1.0 501 Not Implemented\r\nContent-length:          0\r\n\r\n";

// What the framing said, one letter per piece that left the request
// unfinished ("m", after "c" when that piece asked for the interim
// answer), then "complete" or "refuse " and the reason; and the request
// handed on or the refusal sent.
struct Outcome {
  std::string steps;
  // Stays empty when every piece left the request unfinished, as in the "length at the limit is
  // awaited" row.
  std::string result;
};

// The buffer is never trimmed between calls, so Next always sees the whole text read so far and
// must itself remember how far it has parsed. Feed returns on the first complete or refused step
// and ignores any pieces left over.
Outcome Feed(const std::vector<std::string>& pieces,
             RequestFraming::Limits limits) {
  // A fresh framing per call, so no state carries from one case to the next.
  RequestFraming framing(limits);
  std::string buffer;
  Outcome out;
  // Final words are separated from what precedes them by a space, while the m and c letters run
  // together, which gives strings such as "mm complete" or "cm complete".
  auto last = [&](const std::string& word) {
    out.steps += (out.steps.empty() ? "" : " ") + word;
  };
  for (const std::string& piece : pieces) {
    buffer += piece;
    RequestFraming::Step step = framing.Next(buffer);
    if (step == RequestFraming::Step::kSendContinue) {
      out.steps += "c";
      // This second call sees the same unchanged buffer. It must report something other than
      // continue, otherwise the switch below adds a second c and the case fails.
      step = framing.Next(buffer);
    }
    switch (step) {
      case RequestFraming::Step::kNeedMore:
        out.steps += "m";
        break;
      case RequestFraming::Step::kSendContinue:
        out.steps += "c";  // asked twice: fails the case
        break;
      case RequestFraming::Step::kComplete:
        last("complete");
        // TakeRequest gets the buffer so it can cut out the framed request. Per the table, this
        // drops bytes past a Content-Length body and replaces chunked framing with the bare data.
        out.result = framing.TakeRequest(buffer);
        return out;
      case RequestFraming::Step::kRefuse:
        last("refuse " + framing.reason());
        out.result = framing.refusal();
        return out;
    }
  }
  // Reached only when every piece left the request unfinished.
  return out;
}

// One-character pieces make Next run once per byte, so a single case tries every split point.
std::vector<std::string> Bytes(const std::string& text) {
  std::vector<std::string> pieces;
  for (char c : text) pieces.push_back(std::string(1, c));
  return pieces;
}

TEST(RequestFramingTest, TableOfRequests) {
  // HTTP/1.1 and HTTP/1.0 request lines; the expect rows show that only the 1.1 request is
  // answered with the interim 100.
  const std::string post = "POST /getSQL HTTP/1.1\r\n";
  const std::string post10 = "POST /getSQL HTTP/1.0\r\n";
  // In the chunked rows the request handed on is this header followed by the decoded data alone,
  // with no size lines, extensions or trailers. For example, "5\r\nhello\r\n6\r\n
  // world\r\n0\r\n\r\n" becomes "hello world".
  const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
  // One row: the pieces fed in order, the expected step letters and final word as Outcome records
  // them, and the expected request or refusal text.
  struct Case {
    const char* name;
    // Each piece is a separate read onto one buffer. In the padded row, each size line is
    // thousands of zeros before "1", so the two 1-byte chunks stay under the body limit of 10, yet
    // the second piece is refused for its framing bytes.
    std::vector<std::string> pieces;
    std::string steps;
    std::string result;
    // Value-initialised limits leave the framing's defaults. Limit rows give {header bytes, body
    // bytes}: with {1024, 10}, a length of 10 is awaited while 11 is refused before any body
    // arrives.
    RequestFraming::Limits limits = {};
  };
  // In the byte-at-a-time length row the request is 23 + 20 + 3 = 46 bytes, so 45 pieces leave it
  // unfinished and the last completes it, hence post.size() + 22 m letters. With {64, 10}, "GET
  // /", 46 letters, " HTTP/1.0" and the blank line add up to exactly 64 bytes and complete; 47
  // letters make 65 bytes and get k431.
  const std::vector<Case> cases = {
      {"GET without body",
       {"GET /a HTTP/1.0\r\n\r\n"},
       "complete",
       "GET /a HTTP/1.0\r\n\r\n"},
      {"header in two pieces, split inside the blank line",
       {"GET /a HTTP/1.0\r\n\r", "\n"},
       "m complete",
       "GET /a HTTP/1.0\r\n\r\n"},
      // Devices send short bodies unannounced in the header's segment.
      {"unannounced body with the header",
       {post10 + "\r\nvalidator=PING"},
       "complete",
       post10 + "\r\nvalidator=PING"},
      {"length: body with the header, bytes beyond it cut",
       {post + "Content-Length: 4\r\n\r\nabcdEXTRA"},
       "complete",
       post + "Content-Length: 4\r\n\r\nabcd"},
      {"length: body in a later piece",
       {post + "Content-Length: 4\r\n\r\n", "ab", "cd"},
       "mm complete",
       post + "Content-Length: 4\r\n\r\nabcd"},
      {"length: whole request one byte at a time",
       Bytes(post + "content-LENGTH:3\r\n\r\nabc"),
       std::string(post.size() + 22, 'm') + " complete",
       post + "content-LENGTH:3\r\n\r\nabc"},
      {"length 0",
       {post + "Content-Length: 0\r\n\r\n"},
       "complete",
       post + "Content-Length: 0\r\n\r\n"},
      {"length repeated alike",
       {post + "Content-Length: 2, 2\r\nContent-length: 2\r\n\r\nab"},
       "complete",
       post + "Content-Length: 2, 2\r\nContent-length: 2\r\n\r\nab"},
      {"header lines ended by LF alone",
       {"POST /x HTTP/1.1\nContent-Length: 2\n\nabEXTRA"},
       "complete",
       "POST /x HTTP/1.1\nContent-Length: 2\n\nab"},
      {"LF-ended header, blank line CR LF, split before its LF",
       {"GET /a HTTP/1.0\n\r", "\n"},
       "m complete",
       "GET /a HTTP/1.0\n\r\n"},
      {"an empty line ends the header even when later lines follow",
       {"GET /a HTTP/1.0\r\nA: 1\n\nB: 2\r\n\r\n"},
       "complete",
       "GET /a HTTP/1.0\r\nA: 1\n\nB: 2\r\n\r\n"},
      {"GET with a body is framed the same",
       {"GET /getJSON HTTP/1.1\r\nContent-Length: 3\r\n\r\n", "a=1"},
       "m complete",
       "GET /getJSON HTTP/1.1\r\nContent-Length: 3\r\n\r\na=1"},
      {"length not a number",
       {post + "Content-Length: 4x\r\n\r\n"},
       "refuse longitud del cuerpo invalida",
       k400},
      {"length negative",
       {post + "Content-Length: -1\r\n\r\n"},
       "refuse longitud del cuerpo invalida",
       k400},
      {"length empty",
       {post + "Content-Length:\r\n\r\n"},
       "refuse longitud del cuerpo invalida",
       k400},
      {"lengths that differ",
       {post + "Content-Length: 4\r\nContent-Length: 5\r\n\r\n"},
       "refuse longitud del cuerpo invalida",
       k400},
      {"length at the limit is awaited",
       {post + "Content-Length: 10\r\n\r\n"},
       "m",
       "",
       {1024, 10}},
      {"length over the limit refused before the body",
       {post + "Content-Length: 11\r\n\r\n"},
       "refuse cuerpo demasiado largo",
       k413,
       {1024, 10}},
      {"length too large for any number",
       {post + "Content-Length: 999999999999999999999999999999\r\n\r\n"},
       "refuse cuerpo demasiado largo",
       k413},
      {"chunked",
       {chunked + "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"},
       "complete",
       chunked + "hello world"},
      {"chunked with extensions, trailers, upper-case hex and LF ends",
       {chunked + "A;name=\"v\"\r\n0123456789\n1 ; x\r\n!\r\n0\nX-T: 1\r\n\n"},
       "complete",
       chunked + "0123456789!"},
      {"chunked one byte at a time",
       [&] {
         // The chunked header arrives whole, then each of the 13 bytes of "3\r\nabc\r\n0\r\n\r\n"
         // arrives alone. The header piece and the first 12 bytes each leave the request
         // unfinished, giving 13 m letters, and the last byte completes it.
         std::vector<std::string> p = {chunked};
         for (const std::string& b : Bytes("3\r\nabc\r\n0\r\n\r\n")) {
           p.push_back(b);
         }
         return p;
       }(),
       std::string(13, 'm') + " complete", chunked + "abc"},
      {"chunk size not hex",
       {chunked + "xyz\r\n"},
       "refuse cuerpo por bloques mal formado",
       k400},
      {"chunk size missing",
       {chunked + ";ext\r\n"},
       "refuse cuerpo por bloques mal formado",
       k400},
      {"chunk longer than its size",
       {chunked + "2\r\nabc\r\n"},
       "refuse cuerpo por bloques mal formado",
       k400},
      {"chunk size line without end",
       {chunked + "1;" + std::string(RequestFraming::kMaxChunkLine, 'e')},
       "refuse cuerpo por bloques mal formado",
       k400},
      {"chunks over the limit",
       {chunked + "6\r\nabcdef\r\n", "5\r\n"},
       "m refuse cuerpo demasiado largo",
       k413,
       {1024, 10}},
      {"chunk size too large for any number",
       {chunked + "fffffffffffffffffffffffff\r\n"},
       "refuse cuerpo demasiado largo",
       k413},
      // Padded size lines: little body, much framing.
      {"chunk framing over twice the limit",
       {chunked, "0000" + std::string(4000, '0') + "1\r\na\r\n",
        "0000" + std::string(4000, '0') + "1\r\na\r\n"},
       "mm refuse cuerpo demasiado largo",
       k413,
       {1024, 10}},
      {"trailers over the header limit",
       {chunked + "1\r\na\r\n0\r\nX-T: " + std::string(1024, 't') + "\r\n"},
       "refuse cabecera demasiado larga",
       k431,
       {1024, 10}},
      {"chunked and a length",
       {post + "Content-Length: 5\r\n"
               "Transfer-Encoding: chunked\r\n\r\n"},
       "refuse cuerpo con longitud y por bloques",
       k400},
      {"chunked not last",
       {post + "Transfer-Encoding: chunked, gzip\r\n\r\n"},
       "refuse cuerpo por bloques mal formado",
       k400},
      {"another coding alone",
       {post + "Transfer-Encoding: gzip\r\n\r\n"},
       "refuse cuerpo por bloques mal formado",
       k400},
      {"another coding before chunked",
       {post + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"},
       "refuse codificacion del cuerpo no admitida",
       k501},
      {"expect: continue asked before the body",
       {post + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n", "ab"},
       "cm complete",
       post + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\nab"},
      {"expect: continue for chunks too",
       {chunked.substr(0, chunked.size() - 2) + "expect: 100-Continue\r\n\r\n",
        "1\r\na\r\n0\r\n\r\n"},
       "cm complete",
       chunked.substr(0, chunked.size() - 2) + "expect: 100-Continue\r\n\r\na"},
      {"expect: the body already started",
       {post + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\na", "b"},
       "m complete",
       post + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\nab"},
      {"expect: an HTTP/1.0 request is not answered 100",
       {post10 + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n", "ab"},
       "m complete",
       post10 + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\nab"},
      {"expect: no body to wait for",
       {post + "Expect: 100-continue\r\n\r\n"},
       "complete",
       post + "Expect: 100-continue\r\n\r\n"},
      {"expect: over the limit is refused, not continued",
       {post + "Expect: 100-continue\r\nContent-Length: 11\r\n\r\n"},
       "refuse cuerpo demasiado largo",
       k413,
       {1024, 10}},
      {"header at the limit",
       {"GET /" + std::string(46, 'a') + " HTTP/1.0\r\n\r\n"},
       "complete",
       "GET /" + std::string(46, 'a') + " HTTP/1.0\r\n\r\n",
       {64, 10}},
      {"header one byte over the limit",
       {"GET /" + std::string(47, 'a') + " HTTP/1.0\r\n\r\n"},
       "refuse cabecera demasiado larga",
       k431,
       {64, 10}},
      {"unfinished header over the limit",
       {"GET /" + std::string(59, 'a'), "a"},
       "m refuse cabecera demasiado larga",
       k431,
       {64, 10}},
  };
  for (const Case& c : cases) {
    // Names the failing row in every assertion message from this iteration.
    SCOPED_TRACE(c.name);
    Outcome out = Feed(c.pieces, c.limits);
    EXPECT_EQ(out.steps, c.steps);
    EXPECT_EQ(out.result, c.result);
  }
}

// However a request is cut into reads, it frames the same as in one read,
// and every read ends in an answer (no input loops or crashes).
TEST(RequestFramingTest, AnyCutIntoReadsFramesTheSame) {
  const std::string post = "POST /getSQL HTTP/1.1\r\n";
  // These mix requests that complete with ones that are refused: a chunk longer than its size, a
  // 65-byte length over the 64-byte body limit, and a 300-letter target over the 256-byte header
  // limit. The 0x40 chunk carries exactly 64 bytes, the body limit.
  const std::vector<std::string> requests = {
      "GET /getSQL?validator=PING HTTP/1.0\r\n\r\n",
      post + "Content-Length: 12\r\n\r\nvalidator=PI",
      post +
          "Transfer-Encoding: chunked\r\n\r\n4;x=1\r\nvali\r\n"
          "a\r\ndator=PING\r\n0\r\nT: 1\r\n\r\n",
      post + "Transfer-Encoding: chunked\r\n\r\n4\r\nvaliXX\r\n",
      post + "Transfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'z') +
          "\r\n0\r\n\r\n",
      post + "Content-Length: 65\r\n\r\n" + std::string(65, 'z'),
      "GET /" + std::string(300, 'h') + " HTTP/1.0\r\n\r\n",
  };
  const RequestFraming::Limits limits = {256, 64};
  // A fixed seed makes every run cut the same pieces. next is a linear congruential generator, and
  // shifting out the low 8 bits drops the bits that repeat with short periods in such generators.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request.substr(0, 60));
    // The single-read outcome is the reference that every cut must match.
    Outcome whole = Feed({request}, limits);
    for (int round = 0; round < 50; ++round) {
      std::vector<std::string> pieces;
      for (size_t at = 0; at < request.size();) {
        // On odd rounds pieces are 1 to 3 bytes, on even rounds 1 to 40, always capped by what
        // remains. The argument to next is never zero because at least one byte is left; with 2
        // bytes left, next(2) gives 0 or 1 and n is 1 or 2.
        size_t n = 1 + next(static_cast<uint32_t>(std::min<size_t>(
                           request.size() - at, round % 2 ? 3 : 40)));
        pieces.push_back(request.substr(at, n));
        at += n;
      }
      Outcome cut = Feed(pieces, limits);
      // A cut adds one m for each extra piece that left the request unfinished, so leading m
      // letters and spaces are stripped before comparing. If the cut saw only m letters, find
      // gives npos and the min yields an empty string.
      size_t word = cut.steps.find_first_not_of("m ");
      EXPECT_EQ(cut.steps.substr(std::min(word, cut.steps.size())), whole.steps)
          << round;
      EXPECT_EQ(cut.result, whole.result) << round;
    }
  }
}

// A refusal sticks: Next keeps refusing as bytes arrive and header_read stays true. After Reset,
// the same object frames a new request from nothing.
TEST(RequestFramingTest, AnswerStaysUntilResetThenFramesTheNextRequest) {
  RequestFraming framing({1024, 10});
  std::string first = "POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n";
  EXPECT_EQ(framing.Next(first), RequestFraming::Step::kRefuse);
  // The buffer has grown, but the answer stays the same.
  EXPECT_EQ(framing.Next(first + "more"), RequestFraming::Step::kRefuse);
  EXPECT_TRUE(framing.header_read());
  framing.Reset();
  EXPECT_FALSE(framing.header_read());
  std::string second = "POST / HTTP/1.1\r\nContent-Length: 1\r\n\r\nz";
  EXPECT_EQ(framing.Next(second), RequestFraming::Step::kComplete);
  // With a body of exactly its announced length, nothing is cut and TakeRequest returns the text
  // whole.
  EXPECT_EQ(framing.TakeRequest(second), second);
}

}  // namespace
}  // namespace kelmar
