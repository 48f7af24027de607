#include "http/request_framing.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "http/framing.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

constexpr size_t kNoLength = std::numeric_limits<size_t>::max();

// The items of a comma-separated header value, trimmed; empty items (which
// the list syntax allows) are skipped.
std::vector<std::string_view> Items(std::string_view value) {
  std::vector<std::string_view> items;
  for (std::string_view item : SplitText(value, ",")) {
    item = TrimBlanks(item);
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// A length of decimal digits; a number too large for size_t saturates (it
// is over any limit anyway). kNoLength when the text is not a number.
size_t DecimalLength(std::string_view text) {
  if (text.empty()) return kNoLength;
  size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kNoLength;
    size_t digit = static_cast<size_t>(c - '0');
    n = n > (kNoLength - 1 - digit) / 10 ? kNoLength - 1 : n * 10 + digit;
  }
  return n;
}

const char* StatusLine(int status) {
  switch (status) {
    case 400:
      return "HTTP/1.0 400 Bad Request\r\n";
    case 413:
      return "HTTP/1.0 413 Request Entity Too Large\r\n";
    case 431:
      return "HTTP/1.0 431 Request Header Fields Too Large\r\n";
    default:
      return "HTTP/1.0 501 Not Implemented\r\n";
  }
}

}  // namespace

RequestFraming::Step RequestFraming::Next(std::string_view buffer) {
  if (done_ != Step::kNeedMore) return done_;
  if (header_end_ == 0) {
    // The blank line: a line end followed by an empty line, each end CR LF
    // or a bare LF (a hand-typed or scripted client). Only the new bytes,
    // and the two before them, can complete it.
    size_t end = std::string_view::npos;
    size_t blank = 0;
    for (size_t i = buffer.find('\n', scanned_ < 2 ? 0 : scanned_ - 2);
         i != std::string_view::npos; i = buffer.find('\n', i + 1)) {
      if (i + 1 < buffer.size() && buffer[i + 1] == '\n') {
        end = i;
        blank = 2;
        break;
      }
      if (i + 2 < buffer.size() && buffer[i + 1] == '\r' &&
          buffer[i + 2] == '\n') {
        end = i;
        blank = 3;
        break;
      }
    }
    if (end == std::string_view::npos) {
      scanned_ = buffer.size();
      if (buffer.size() > limits_.header_bytes) {
        return Refuse(431, "cabecera demasiado larga");
      }
      return Step::kNeedMore;
    }
    header_text_ = end;
    header_end_ = end + blank;
    if (header_end_ > limits_.header_bytes) {
      return Refuse(431, "cabecera demasiado larga");
    }
    Step step = ReadHeader(buffer);
    if (step != Step::kNeedMore) return step;
    at_ = header_end_;
  }
  // The client waits for the interim answer before it sends the body.
  if (expect_continue_ && !continue_asked_ && buffer.size() == header_end_) {
    continue_asked_ = true;
    return Step::kSendContinue;
  }
  if (body_ == Body::kLength) {
    return buffer.size() - header_end_ >= length_ ? Complete()
                                                  : Step::kNeedMore;
  }
  return DecodeChunks(buffer);
}

RequestFraming::Step RequestFraming::ReadHeader(std::string_view buffer) {
  std::string_view header = buffer.substr(0, header_text_);
  size_t length = kNoLength;
  bool bad_length = false;
  std::vector<std::string_view> codings;
  bool expect = false;
  bool http11 = false;
  size_t start = 0;
  for (bool first = true; start <= header.size(); first = false) {
    size_t end = header.find('\n', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = header.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      size_t blank = line.rfind(' ');
      http11 = blank != std::string_view::npos &&
               EqualsNoCase1252(line.substr(blank + 1), "HTTP/1.1");
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (EqualsNoCase1252(name, "Content-Length")) {
      // Repeated, as a list or in several lines, it must say one number.
      std::vector<std::string_view> items = Items(value);
      if (items.empty()) bad_length = true;
      for (std::string_view item : items) {
        size_t n = DecimalLength(item);
        if (n == kNoLength || (length != kNoLength && n != length)) {
          bad_length = true;
        }
        length = n;
      }
    } else if (EqualsNoCase1252(name, "Transfer-Encoding")) {
      for (std::string_view item : Items(value)) codings.push_back(item);
    } else if (EqualsNoCase1252(name, "Expect")) {
      expect = EqualsNoCase1252(value, "100-continue");
    }
  }
  if (!codings.empty()) {
    // Two framings of one body are how a request is smuggled past a proxy
    // that reads the other one.
    if (length != kNoLength || bad_length) {
      return Refuse(400, "cuerpo con longitud y por bloques");
    }
    for (size_t i = 0; i + 1 < codings.size(); ++i) {
      if (EqualsNoCase1252(codings[i], "chunked")) {
        return Refuse(400, "cuerpo por bloques mal formado");
      }
    }
    if (!EqualsNoCase1252(codings.back(), "chunked")) {
      return Refuse(400, "cuerpo por bloques mal formado");
    }
    if (codings.size() > 1) {
      return Refuse(501, "codificacion del cuerpo no admitida");
    }
    body_ = Body::kChunked;
  } else if (bad_length) {
    return Refuse(400, "longitud del cuerpo invalida");
  } else if (length != kNoLength) {
    if (length > limits_.body_bytes) {
      return Refuse(413, "cuerpo demasiado largo");
    }
    if (length == 0) return Complete();
    body_ = Body::kLength;
    length_ = length;
  } else {
    return Complete();
  }
  // An HTTP/1.0 client does not wait for the interim answer; it may not
  // even read it as such.
  expect_continue_ = expect && http11;
  return Step::kNeedMore;
}

RequestFraming::Step RequestFraming::DecodeChunks(std::string_view buffer) {
  // The framing's own bytes are bounded too (see the header).
  // Written so that no limit, however large, overflows.
  size_t raw = buffer.size() - header_end_;
  if (raw > kMaxChunkLine && (raw - kMaxChunkLine) / 2 > limits_.body_bytes) {
    return Refuse(413, "cuerpo demasiado largo");
  }
  while (at_ < buffer.size()) {
    if (chunk_ == Chunk::kData) {
      size_t n = std::min(chunk_left_, buffer.size() - at_);
      decoded_.append(buffer.substr(at_, n));
      at_ += n;
      chunk_left_ -= n;
      if (chunk_left_ == 0) chunk_ = Chunk::kDataEnd;
      continue;
    }
    if (chunk_ == Chunk::kDataEnd) {
      // CR LF after the data; a bare LF is taken too, like every line end.
      if (buffer[at_] == '\n') {
        at_ += 1;
      } else if (buffer[at_] != '\r') {
        return Refuse(400, "cuerpo por bloques mal formado");
      } else if (at_ + 1 == buffer.size()) {
        return Step::kNeedMore;
      } else if (buffer[at_ + 1] == '\n') {
        at_ += 2;
      } else {
        return Refuse(400, "cuerpo por bloques mal formado");
      }
      chunk_ = Chunk::kSize;
      continue;
    }
    size_t end = buffer.find('\n', at_);
    if (end == std::string_view::npos) {
      size_t pending = buffer.size() - at_;
      if (chunk_ == Chunk::kSize && pending > kMaxChunkLine) {
        return Refuse(400, "cuerpo por bloques mal formado");
      }
      if (chunk_ == Chunk::kTrailer &&
          header_end_ + (buffer.size() - trailer_at_) > limits_.header_bytes) {
        return Refuse(431, "cabecera demasiado larga");
      }
      return Step::kNeedMore;
    }
    std::string_view line = buffer.substr(at_, end - at_);
    at_ = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (chunk_ == Chunk::kTrailer) {
      // Trailer fields carry nothing this server reads; they count
      // against the header's limit, being more header.
      if (line.empty()) return Complete();
      if (header_end_ + (at_ - trailer_at_) > limits_.header_bytes) {
        return Refuse(431, "cabecera demasiado larga");
      }
      continue;
    }
    if (line.size() > kMaxChunkLine) {
      return Refuse(400, "cuerpo por bloques mal formado");
    }
    size_t i = 0;
    size_t size = 0;
    for (; i < line.size() && HexDigit(line[i]) >= 0; ++i) {
      if (size > (limits_.body_bytes - decoded_.size()) / 16 + 1) {
        return Refuse(413, "cuerpo demasiado largo");
      }
      size = size * 16 + static_cast<size_t>(HexDigit(line[i]));
    }
    std::string_view rest = TrimBlanks(line.substr(i));
    if (i == 0 || (!rest.empty() && rest.front() != ';')) {
      return Refuse(400, "cuerpo por bloques mal formado");
    }
    if (size > limits_.body_bytes - decoded_.size()) {
      return Refuse(413, "cuerpo demasiado largo");
    }
    if (size == 0) {
      chunk_ = Chunk::kTrailer;
      trailer_at_ = at_;
    } else {
      chunk_ = Chunk::kData;
      chunk_left_ = size;
    }
  }
  return Step::kNeedMore;
}

RequestFraming::Step RequestFraming::Refuse(int status, const char* reason) {
  refusal_ = StatusLine(status);
  refusal_ += ContentLengthLine(0);
  refusal_ += "\r\n\r\n";
  reason_ = reason;
  return done_ = Step::kRefuse;
}

std::string RequestFraming::TakeRequest(std::string buffer) {
  switch (body_) {
    case Body::kNone:
      break;
    case Body::kLength:
      buffer.resize(header_end_ + length_);
      break;
    case Body::kChunked:
      buffer.resize(header_end_);
      buffer += decoded_;
      break;
  }
  return buffer;
}

}  // namespace kelmar
