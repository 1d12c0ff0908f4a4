// Reading SVG path data (the d attribute) into absolute move, line, cubic and close commands, the
// form the overlay draws an icon in. Arcs become cubics of at most 90 degrees each; quadratic
// commands (Q, T), any other letter or a malformed number end the reading, keeping what came
// before.
#pragma once

#include <string_view>
#include <vector>

namespace vesk::desktop::browser {

struct PathPoint {
  double x = 0, y = 0;
  bool operator==(const PathPoint&) const = default;
};

struct PathCommand {
  enum Kind { MoveTo, LineTo, CubicTo, Close };
  Kind kind = MoveTo;
  // MoveTo, LineTo: points[0]; CubicTo: two control points, then the end; Close: none.
  PathPoint points[3]{};
  bool operator==(const PathCommand&) const = default;
};

std::vector<PathCommand> parse_icon_path(std::string_view data);

}  // namespace vesk::desktop::browser
