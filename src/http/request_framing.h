// RequestFraming: where a request read from a socket ends. The listener
// appends what it reads to one buffer and asks, after every read, whether
// the request is whole; this unit knows HTTP/1.x framing and nothing of
// sockets, so every rule has a case in its table test.
//
// The rules:
// - The header ends at its first empty line, its line ends CR LF or a bare
//   LF; one larger than the header limit (counted with its blank line) is
//   refused with 431.
// - "Content-Length" (any letter case, like every header name): that many
//   bytes after the header are the body, however many reads bring them;
//   bytes beyond it are not part of the request. A value that is not a
//   number, or two that differ, is refused with 400.
// - "Transfer-Encoding: chunked": the chunks are decoded (extensions and
//   trailers ignored) and the request handed on is the header followed by
//   the decoded body, so GETQUERY reads it as if it had come with a length.
//   Trailer fields count against the header limit (431).
//   Another coding as the last one, or chunked with a length, is refused
//   (400; 501 for codings before chunked that are not decoded here).
// - Neither: the request is the header and whatever arrived with it, as
//   devices expect (they send short bodies in the header's segment without
//   announcing them).
// - A body over the body limit (announced, or decoded from chunks) is
//   refused with 413, before any of it is awaited when announced.
// - "Expect: 100-continue" in an HTTP/1.1 request asks for kContinue
//   before its body, once, and only when none of the body has arrived yet.
//
// Chunked framing costs bytes of its own: a chunked body whose raw bytes
// pass twice the body limit (plus one size line) is refused with 413, so a
// client sending one-byte chunks cannot make the buffer grow without
// bound. A chunk size line is at most kMaxChunkLine bytes.
//
// Not thread-safe: one per connection, used on its worker.
#ifndef KELMAR_HTTP_REQUEST_FRAMING_H_
#define KELMAR_HTTP_REQUEST_FRAMING_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kelmar {

// The interim answer to "Expect: 100-continue". The only HTTP/1.1 line the
// server writes: it is addressed to the HTTP/1.1 client that asked for it.
inline constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

class RequestFraming {
 public:
  struct Limits {
    size_t header_bytes = 1024 * 1024;
    size_t body_bytes = 8 * 1024 * 1024;
  };

  enum class Step {
    kNeedMore,      // read more and ask again
    kSendContinue,  // write kContinue, then read more and ask again
    kComplete,      // TakeRequest gives the request to dispatch
    kRefuse,        // send refusal(), log reason(), close; nothing runs
  };

  static constexpr size_t kMaxChunkLine = 4096;

  explicit RequestFraming(Limits limits) : limits_(limits) {}

  // `buffer` holds every byte read for this request so far. Callers only
  // append to it between calls: what an earlier call parsed is not looked
  // at again. After kComplete or kRefuse the answer stays the same until
  // Reset.
  Step Next(std::string_view buffer);

  // After kComplete, from the same bytes Next saw (moved in): the header
  // with its blank line, then the body as decoded.
  std::string TakeRequest(std::string buffer);

  // After kRefuse: the whole reply (status line, a Content-length line of
  // 0 and the blank line) and the reason for the drop log.
  const std::string& refusal() const { return refusal_; }
  const std::string& reason() const { return reason_; }

  // True once the header's blank line has been read.
  bool header_read() const { return header_end_ != 0; }

  // For the next request on the same connection.
  void Reset() { *this = RequestFraming(limits_); }

 private:
  enum class Body { kNone, kLength, kChunked };
  enum class Chunk { kSize, kData, kDataEnd, kTrailer };

  Step ReadHeader(std::string_view buffer);
  Step DecodeChunks(std::string_view buffer);
  Step Refuse(int status, const char* reason);
  Step Complete() { return done_ = Step::kComplete; }

  Limits limits_;
  Step done_ = Step::kNeedMore;  // kComplete or kRefuse once decided
  size_t scanned_ = 0;           // bytes searched for the blank line
  size_t header_end_ = 0;        // just after the blank line; 0: not yet
  size_t header_text_ = 0;       // where the header's last line ends
  Body body_ = Body::kNone;
  size_t length_ = 0;  // kLength: the announced length
  bool expect_continue_ = false;
  bool continue_asked_ = false;
  // kChunked: the next byte to decode, what is being read there, and the
  // bytes of the chunk still to come.
  size_t at_ = 0;
  Chunk chunk_ = Chunk::kSize;
  size_t chunk_left_ = 0;
  size_t trailer_at_ = 0;  // where the trailer fields start
  std::string decoded_;
  std::string refusal_;
  std::string reason_;
};

}  // namespace kelmar

#endif  // KELMAR_HTTP_REQUEST_FRAMING_H_
