#include "pty_daemon/replay_state.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pty_daemon/utf8_stream_decoder.hpp"

namespace vesk::pty_daemon {
namespace {

constexpr uint8_t ESC = 0x1B, BEL = 0x07, CAN = 0x18, SUB = 0x1A;

// One or more decimal digits with a value of at most 65,535.
std::optional<uint16_t> parse_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    if (v > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(v);
}

// Walks the pieces of a text between separators without copying: "a;;b" gives a, "", b.
class Pieces {
 public:
  Pieces(std::string_view text, char separator) : text_(text), separator_(separator) {}
  bool next(std::string_view& piece) {
    if (pos_ > text_.size()) return false;
    size_t end = text_.find(separator_, pos_);
    if (end == std::string_view::npos) end = text_.size();
    piece = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  char separator_;
  size_t pos_ = 0;
};

// The first ESC from `p` on, or `end`. Sixteen bytes at a time: in coloured output an ESC comes
// every twenty bytes or so, too often for a library call per search to pay.
const uint8_t* find_escape(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  const __m128i esc = _mm_set1_epi8(static_cast<char>(ESC));
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, esc)));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (p < end && *p != ESC) ++p;
  return p;
}

// CSI bytes by what they may be: 0 ends the parameter and intermediate run, 1 a digit, colon or
// semicolon (all an SGR may hold), 2 any other parameter or intermediate byte.
struct CsiBytes {
  uint8_t kind[256] = {};
  constexpr CsiBytes() {
    for (int c = 0x20; c <= 0x3F; ++c) kind[c] = (c >= 0x30 && c <= 0x3B) ? 1 : 2;
  }
};
constexpr CsiBytes kCsiBytes;

// The end of the parameter and intermediate bytes of a CSI sequence from `p` on; `kinds` gets the
// kinds of the bytes passed (1 when all are digits, colons and semicolons). Sixteen bytes at a
// time where as many are there: the SGR of coloured output runs to a dozen bytes or so.
const uint8_t* csi_run_end(const uint8_t* p, const uint8_t* end, uint8_t& kinds) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // 0x20-0x3F: the top three bits are 001. 0x30-0x3B: clamping into the range changes nothing.
    const unsigned in_run = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xE0))),
                       _mm_set1_epi8(0x20))));
    const unsigned sgr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
        _mm_max_epu8(_mm_min_epu8(bytes, _mm_set1_epi8(0x3B)), _mm_set1_epi8(0x30)), bytes)));
    const unsigned out = ~in_run & 0xFFFF;
    if (out != 0) {
      const int length = std::countr_zero(out);
      const unsigned taken = (1u << length) - 1;
      kinds = (in_run & taken) == 0 ? 0 : (sgr & taken) == taken ? 1 : 2;
      return p + length;
    }
  }
#endif
  for (uint8_t kind; p < end && (kind = kCsiBytes.kind[*p]) != 0; ++p) kinds |= kind;
  return p;
}

// Appends [begin, end) to a sequence buffer of at most `limit` bytes; true when bytes were dropped.
bool collect_run(std::string& buffer, const uint8_t* begin, const uint8_t* end, size_t limit) {
  const size_t n = static_cast<size_t>(end - begin);
  const size_t room = buffer.size() < limit ? limit - buffer.size() : 0;
  buffer.append(reinterpret_cast<const char*>(begin), std::min(n, room));
  return n > room;
}

}  // namespace

void track_sgr_state(ReplayState& state, std::string_view bytes) {
  using Parser = ReplayState::Parser;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    switch (state.parser_) {
      case Parser::Ground: {
        // Plain text costs one scan for the next ESC.
        p = find_escape(p, end);
        if (p == end) return;
        ++p;
        state.parser_ = Parser::Escape;
        // A whole CSI sequence within the input is handled where it stands, without collecting.
        if (p < end && *p == '[') {
          const uint8_t* body = p + 1;
          uint8_t kinds = 0;
          const uint8_t* run = csi_run_end(body, end, kinds);
          const size_t length = static_cast<size_t>(run - body);
          if (run < end && *run >= 0x40 && *run <= 0x7E && length <= ReplayState::kMaxSequence) {
            const std::string_view params(reinterpret_cast<const char*>(body), length);
            // Most sequences are SGR of digits and separators only: no private mark, no
            // intermediate, nothing to check again.
            if (*run == 'm' && kinds <= 1) {
              state.apply_sgr(params);
            } else {
              state.finish_csi(params, *run);
            }
            state.parser_ = Parser::Ground;
            p = run + 1;
            continue;
          }
        }
        continue;
      }
      case Parser::Csi: {
        // Parameter and intermediate bytes, collected as a run.
        const uint8_t* run = p;
        while (run < end && *run >= 0x20 && *run <= 0x3F) ++run;
        if (run > p) {
          if (collect_run(state.buffer_, p, run, ReplayState::kMaxSequence)) state.overflow_ = true;
          p = run;
          continue;
        }
        break;
      }
      case Parser::Osc: {
        const uint8_t* run = p;
        while (run < end && *run != BEL && *run != ESC && *run != CAN && *run != SUB) ++run;
        if (run > p) {
          if (collect_run(state.buffer_, p, run, ReplayState::kMaxSequence)) state.overflow_ = true;
          p = run;
          continue;
        }
        break;
      }
      default:
        break;
    }
    state.feed_byte(*p++);
  }
}

void ReplayState::feed_byte(uint8_t b) {
  if (b == CAN || b == SUB) {
    reset_sequence();
    parser_ = Parser::Ground;
    return;
  }
  switch (parser_) {
    case Parser::Ground:
      if (b == ESC) parser_ = Parser::Escape;
      return;
    case Parser::Escape:
      escape_byte(b);
      return;
    case Parser::EscapeIntermediate:
      if (b >= 0x30 && b <= 0x7E) parser_ = Parser::Ground;
      return;
    case Parser::Csi:
      if (b == ESC) {
        reset_sequence();
        parser_ = Parser::Escape;
      } else if (b >= 0x20 && b <= 0x3F) {
        collect(b);
      } else if (b >= 0x40 && b <= 0x7E) {
        if (!overflow_) finish_csi(b);
        reset_sequence();
        parser_ = Parser::Ground;
      }
      return;
    case Parser::Osc:
      if (b == BEL) {
        apply_osc();
        parser_ = Parser::Ground;
      } else if (b == ESC) {
        apply_osc();
        parser_ = Parser::StringTerminator;
      } else {
        collect(b);
      }
      return;
    case Parser::IgnoredString:
      if (b == ESC) parser_ = Parser::StringTerminator;
      return;
    case Parser::StringTerminator:
      if (b == '\\') {
        parser_ = Parser::Ground;
      } else {
        escape_byte(b);
      }
      return;
  }
}

// The byte after an ESC.
void ReplayState::escape_byte(uint8_t b) {
  if (b == ESC) {
    parser_ = Parser::Escape;
  } else if (b == 'P' || b == 'X' || b == '^' || b == '_') {
    parser_ = Parser::IgnoredString;
  } else if (b == '[') {
    reset_sequence();
    parser_ = Parser::Csi;
  } else if (b == ']') {
    reset_sequence();
    parser_ = Parser::Osc;
  } else if (b >= 0x20 && b <= 0x2F) {
    parser_ = Parser::EscapeIntermediate;
  } else if (b == 'c') {
    const uint32_t switches = screen_switches_;
    const uint32_t resets = full_resets_;
    *this = ReplayState();
    screen_switches_ = switches + 1;
    full_resets_ = resets + 1;
  } else if (b >= 0x30 && b <= 0x7E) {
    parser_ = Parser::Ground;
  } else {
    parser_ = Parser::Escape;
  }
}

void ReplayState::collect(uint8_t b) {
  if (buffer_.size() >= kMaxSequence) {
    overflow_ = true;
    return;
  }
  buffer_.push_back(static_cast<char>(b));
}

void ReplayState::finish_csi(std::string_view body, uint8_t final_byte) {
  const bool is_private = !body.empty() && body.front() == '?';
  if (is_private) body.remove_prefix(1);
  size_t cut = 0;
  while (cut < body.size() && !(body[cut] >= 0x20 && body[cut] <= 0x2F)) ++cut;
  const std::string_view params = body.substr(0, cut);
  const std::string_view intermediate = body.substr(cut);
  for (char c : params) {
    if (c < 0x30 || c > 0x3B) return;
  }
  if (is_private) {
    if ((final_byte != 'h' && final_byte != 'l') || !intermediate.empty()) return;
    Pieces pieces(params, ';');
    for (std::string_view piece; pieces.next(piece);) {
      const auto mode = parse_number(piece);
      if (!mode || *mode == 3 || *mode == 1048 || *mode == 2026) continue;
      private_modes_[*mode] = final_byte == 'h';
      if (*mode == 1049 || *mode == 1047 || *mode == 47) ++screen_switches_;
    }
    return;
  }
  if (final_byte == 'm' && intermediate.empty()) {
    apply_sgr(params);
  } else if (final_byte == 'q' && intermediate == " ") {
    if (params.empty()) {
      cursor_style_ = 0;
    } else if (const auto style = parse_number(params); style && *style < 256) {
      cursor_style_ = static_cast<uint8_t>(*style);
    }
  }
}

namespace {

// The parameters of an SGR sequence (digits, colons and semicolons only), one at a time: "1;;31"
// gives 1, an empty one, 31, and a trailing semicolon an empty last one.
class SgrParams {
 public:
  explicit SgrParams(std::string_view params)
      : p_(params.data()), end_(params.data() + params.size()) {}

  struct Param {
    std::string_view text;  // the whole parameter, sub-parameters included
    uint16_t code = 0;      // its head as a number; 0 when the head is empty or above 65,535
    bool has_colon = false;
  };

  bool next(Param& param) {
    if (done_) return false;
    const char* start = p_;
    uint32_t value = 0;
    const char* q = p_;
    while (q < end_ && *q >= '0' && *q <= '9') {
      if (value <= 65535) value = value * 10 + static_cast<uint32_t>(*q - '0');
      ++q;
    }
    param.code = (q == start || value > 65535) ? 0 : static_cast<uint16_t>(value);
    param.has_colon = q < end_ && *q == ':';
    while (q < end_ && *q != ';') ++q;
    param.text = std::string_view(start, static_cast<size_t>(q - start));
    if (q == end_) {
      done_ = true;
    } else {
      p_ = q + 1;
    }
    return true;
  }

  // The text of the next parameter without taking it; false when there is none.
  bool peek(std::string_view& text) const {
    if (done_) return false;
    const char* q = p_;
    while (q < end_ && *q != ';') ++q;
    text = std::string_view(p_, static_cast<size_t>(q - p_));
    return true;
  }

 private:
  const char* p_;
  const char* end_;
  bool done_ = false;
};

}  // namespace

void ReplayState::apply_sgr(std::string_view params) {
  if (params.empty()) {
    clear_attributes();
    return;
  }
  auto set = [&](Attr a, std::string_view value) {
    if (attributes_[a]) {
      attributes_[a]->assign(value);
    } else {
      attributes_[a].emplace(value);
    }
  };
  auto clear = [&](Attr a) { attributes_[a].reset(); };
  SgrParams list(params);
  for (SgrParams::Param param; list.next(param);) {
    const std::string_view text = param.text;
    switch (param.code) {
      case 0: clear_attributes(); break;
      case 1: set(kBold, text); break;
      case 2: set(kDim, text); break;
      case 3: set(kItalic, text); break;
      case 5: set(kBlink, text); break;
      case 7: set(kInverse, text); break;
      case 8: set(kInvisible, text); break;
      case 9: set(kStrike, text); break;
      case 53: set(kOverline, text); break;
      case 21: set(kUnderline, text); break;
      case 4: {
        // 4:0 removes the underline; 4, 4:3, 4:00 set it.
        bool off = false;
        if (param.has_colon) {
          const std::string_view rest = text.substr(text.find(':') + 1);
          off = rest.substr(0, rest.find(':')) == "0";
        }
        if (off) {
          clear(kUnderline);
        } else {
          set(kUnderline, text);
        }
        break;
      }
      case 22: clear(kBold); clear(kDim); break;
      case 23: clear(kItalic); break;
      case 24: clear(kUnderline); break;
      case 25: clear(kBlink); break;
      case 27: clear(kInverse); break;
      case 28: clear(kInvisible); break;
      case 29: clear(kStrike); break;
      case 39: clear(kFg); break;
      case 49: clear(kBg); break;
      case 55: clear(kOverline); break;
      case 59: clear(kUnderlineColor); break;
      case 38: case 48: case 58: {
        const Attr slot = param.code == 38 ? kFg : param.code == 48 ? kBg : kUnderlineColor;
        // The value runs from this parameter to the end of the last one it takes.
        std::string_view value = text;
        std::string_view next;
        if (!param.has_colon && list.peek(next)) {
          const size_t wanted = next == "5" ? 2 : next == "2" ? 4 : 0;
          SgrParams::Param taken;
          for (size_t k = 0; k < wanted && list.next(taken); ++k) {
            value = std::string_view(
                text.data(),
                static_cast<size_t>(taken.text.data() + taken.text.size() - text.data()));
          }
        }
        set(slot, value);
        break;
      }
      default: {
        const uint16_t code = param.code;
        if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
          set(kFg, text);
        } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
          set(kBg, text);
        }
        break;
      }
    }
  }
}

void ReplayState::apply_osc() {
  if (!overflow_ && buffer_.size() >= 2 && buffer_[0] == '8' && buffer_[1] == ';') {
    const std::string_view rest = std::string_view(buffer_).substr(2);
    size_t error_len = 0;
    const size_t semi = rest.find(';');
    if (utf8_valid_prefix(rest, error_len) == rest.size() && semi != std::string_view::npos) {
      if (semi + 1 < rest.size()) {
        hyperlink_ = std::string(rest);
      } else {
        hyperlink_.reset();
      }
    }
  }
  reset_sequence();
}

namespace {
constexpr std::array<uint16_t, 3> kAlternateScreenModes{1049, 1047, 47};
}  // namespace

bool ReplayState::on_alternate_screen() const {
  for (uint16_t mode : kAlternateScreenModes) {
    const auto it = private_modes_.find(mode);
    if (it != private_modes_.end() && it->second) return true;
  }
  return false;
}

std::string replay_prefix(const ReplayState& state) {
  std::string out;
  for (uint16_t mode : kAlternateScreenModes) {
    const auto it = state.private_modes_.find(mode);
    if (it != state.private_modes_.end() && it->second) {
      out += "\x1b[?" + std::to_string(mode) + "h";
    }
  }
  for (const auto& [mode, on] : state.private_modes_) {
    if (mode == 1049 || mode == 1047 || mode == 47) continue;
    if (on) {
      out += "\x1b[?" + std::to_string(mode) + "h";
    } else if (mode == 7 || mode == 25) {
      out += "\x1b[?" + std::to_string(mode) + "l";
    }
  }
  if (state.hyperlink_) out += "\x1b]8;" + *state.hyperlink_ + "\x1b\\";
  bool first = true;
  for (const auto& value : state.attributes_) {
    if (!value) continue;
    out += first ? "\x1b[0;" : ";";
    out += *value;
    first = false;
  }
  if (!first) out += "m";
  if (state.cursor_style_) out += "\x1b[" + std::to_string(*state.cursor_style_) + " q";
  return out;
}

}  // namespace vesk::pty_daemon
