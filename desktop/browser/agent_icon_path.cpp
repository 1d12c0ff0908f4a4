#include "desktop/browser/agent_icon_path.hpp"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>

namespace vesk::desktop::browser {
namespace {

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void skip_separators() {
    while (pos_ < text_.size() && is_separator(text_[pos_])) ++pos_;
  }
  bool at_end() {
    skip_separators();
    return pos_ >= text_.size();
  }
  // Whether a number (rather than a command letter) comes next.
  bool number_next() {
    skip_separators();
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    return is_digit(c) || c == '-' || c == '+' || c == '.';
  }
  char take_letter() { return text_[pos_++]; }

  // sign? (digits (. digits?)? | . digits) ((e|E) sign? digits)?
  std::optional<double> number() {
    skip_separators();
    const size_t start = pos_;
    size_t at = pos_;
    if (at < text_.size() && (text_[at] == '-' || text_[at] == '+')) ++at;
    size_t digits = 0;
    while (at < text_.size() && is_digit(text_[at])) ++at, ++digits;
    if (at < text_.size() && text_[at] == '.') {
      ++at;
      while (at < text_.size() && is_digit(text_[at])) ++at, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
      size_t exp = at + 1;
      if (exp < text_.size() && (text_[exp] == '-' || text_[exp] == '+')) ++exp;
      if (exp < text_.size() && is_digit(text_[exp])) {
        while (exp < text_.size() && is_digit(text_[exp])) ++exp;
        at = exp;
      }
    }
    pos_ = at;
    return std::strtod(std::string(text_.substr(start, at - start)).c_str(), nullptr);
  }

  // An arc flag: the single character 0 or 1.
  std::optional<bool> flag() {
    skip_separators();
    if (pos_ < text_.size() && (text_[pos_] == '0' || text_[pos_] == '1')) {
      return text_[pos_++] == '1';
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The endpoint arc from `from` to `to` as cubics, by the centre conversion of SVG's arc notes.
void append_arc(std::vector<PathCommand>& out, PathPoint from, double rx, double ry,
                double rotation_degrees, bool large_arc, bool sweep, PathPoint to) {
  if (from == to) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) {
    out.push_back({PathCommand::LineTo, {to}});
    return;
  }
  const double phi = rotation_degrees * std::numbers::pi / 180;
  const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
  const double dx = (from.x - to.x) / 2, dy = (from.y - to.y) / 2;
  const double x1p = cos_phi * dx + sin_phi * dy;
  const double y1p = -sin_phi * dx + cos_phi * dy;
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  if (large_arc == sweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry;
  const double cyp = -coef * ry * x1p / rx;
  const double cx = cos_phi * cxp - sin_phi * cyp + (from.x + to.x) / 2;
  const double cy = sin_phi * cxp + cos_phi * cyp + (from.y + to.y) / 2;

  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  const double theta1 = angle(1, 0, ux, uy);
  double delta = angle(ux, uy, vx, vy);
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;

  const int segments =
      std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9)));
  const double step = delta / segments;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  auto on_ellipse = [&](double t) {
    return PathPoint{cx + rx * std::cos(t) * cos_phi - ry * std::sin(t) * sin_phi,
                     cy + rx * std::cos(t) * sin_phi + ry * std::sin(t) * cos_phi};
  };
  auto derivative = [&](double t) {
    return PathPoint{-rx * std::sin(t) * cos_phi - ry * std::cos(t) * sin_phi,
                     -rx * std::sin(t) * sin_phi + ry * std::cos(t) * cos_phi};
  };
  double t = theta1;
  PathPoint start = from;
  for (int i = 0; i < segments; ++i) {
    const double t2 = t + step;
    const PathPoint d1 = derivative(t), d2 = derivative(t2);
    const PathPoint end = i + 1 == segments ? to : on_ellipse(t2);
    out.push_back(
        {PathCommand::CubicTo,
         {{start.x + k * d1.x, start.y + k * d1.y}, {end.x - k * d2.x, end.y - k * d2.y}, end}});
    start = end;
    t = t2;
  }
}

}  // namespace

std::vector<PathCommand> parse_icon_path(std::string_view data) {
  std::vector<PathCommand> out;
  Reader reader(data);
  PathPoint current, subpath_start;
  std::optional<PathPoint> last_control;  // the previous cubic's second control point
  char command = 0;
  while (!reader.at_end()) {
    if (!reader.number_next()) {
      command = reader.take_letter();
    } else if (command == 0 || command == 'z' || command == 'Z') {
      return out;  // numbers without a command to repeat
    }
    const bool relative = command >= 'a' && command <= 'z';
    const double ox = relative ? current.x : 0, oy = relative ? current.y : 0;
    std::optional<PathPoint> control;
    switch (command) {
      case 'M':
      case 'm':
      case 'L':
      case 'l': {
        const auto x = reader.number();
        const auto y = x ? reader.number() : std::nullopt;
        if (!y) return out;
        current = {ox + *x, oy + *y};
        if (command == 'M' || command == 'm') {
          out.push_back({PathCommand::MoveTo, {current}});
          subpath_start = current;
          command = command == 'M' ? 'L' : 'l';  // further pairs are lines
        } else {
          out.push_back({PathCommand::LineTo, {current}});
        }
        break;
      }
      case 'H':
      case 'h': {
        const auto x = reader.number();
        if (!x) return out;
        current.x = ox + *x;
        out.push_back({PathCommand::LineTo, {current}});
        break;
      }
      case 'V':
      case 'v': {
        const auto y = reader.number();
        if (!y) return out;
        current.y = oy + *y;
        out.push_back({PathCommand::LineTo, {current}});
        break;
      }
      case 'C':
      case 'c':
      case 'S':
      case 's': {
        const bool smooth = command == 'S' || command == 's';
        double values[6];
        const int count = smooth ? 4 : 6;
        for (int i = 0; i < count; ++i) {
          const auto v = reader.number();
          if (!v) return out;
          values[i] = *v;
        }
        PathPoint first;
        if (smooth) {
          first = last_control
                      ? PathPoint{2 * current.x - last_control->x, 2 * current.y - last_control->y}
                      : current;
        } else {
          first = {ox + values[0], oy + values[1]};
        }
        const int at = smooth ? 0 : 2;
        const PathPoint second{ox + values[at], oy + values[at + 1]};
        const PathPoint end{ox + values[at + 2], oy + values[at + 3]};
        out.push_back({PathCommand::CubicTo, {first, second, end}});
        current = end;
        control = second;
        break;
      }
      case 'A':
      case 'a': {
        const auto rx = reader.number();
        const auto ry = rx ? reader.number() : std::nullopt;
        const auto rotation = ry ? reader.number() : std::nullopt;
        const auto large = rotation ? reader.flag() : std::nullopt;
        const auto sweep = large ? reader.flag() : std::nullopt;
        const auto x = sweep ? reader.number() : std::nullopt;
        const auto y = x ? reader.number() : std::nullopt;
        if (!y) return out;
        const PathPoint end{ox + *x, oy + *y};
        append_arc(out, current, *rx, *ry, *rotation, *large, *sweep, end);
        current = end;
        break;
      }
      case 'Z':
      case 'z':
        out.push_back({PathCommand::Close, {}});
        current = subpath_start;
        break;
      default:
        return out;
    }
    last_control = control;
  }
  return out;
}

}  // namespace vesk::desktop::browser
