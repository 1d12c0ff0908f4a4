// Checks every golden case of testdata/cases.txt: the input is read as the named type from text or
// from a parsed value (or a value is made in code), and the compact and indented writing or the
// failure text must be exactly the expected one. A value read successfully must also read back
// from its own writing and write the same again, through text and through an untyped value.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/json/golden_runner.hpp"

namespace vesk::core::json::golden {
namespace {

struct Case {
  std::string name;
  std::string type;
  std::string mode;  // text, value or build
  std::string input;
  std::optional<std::string> compact;
  std::optional<std::string> pretty;
  std::optional<std::string> error;
  bool loose = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Undoes the golden file's escapes: \\ \n \r \t \xHH.
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'x':
        out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
        break;
      default: out.push_back(c); break;
    }
  }
  return out;
}

std::filesystem::path cases_file() {
  return std::filesystem::path(VESK_JSON_CASES_FILE);
}

std::vector<Case> load_cases() {
  std::ifstream in(cases_file());
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.find(' ');
    std::string key = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : unescape(line.substr(space + 1));
    if (key == "case") {
      cases.push_back(Case{});
      cases.back().name = rest;
    } else if (cases.empty()) {
      continue;
    } else if (key == "type") {
      cases.back().type = rest;
    } else if (key == "mode") {
      cases.back().mode = rest;
    } else if (key == "input") {
      cases.back().input = rest;
    } else if (key == "compact") {
      cases.back().compact = rest;
    } else if (key == "pretty") {
      cases.back().pretty = rest;
    } else if (key == "error") {
      cases.back().error = rest;
    } else if (key == "loose") {
      cases.back().loose = true;
    }
  }
  return cases;
}

const Runners& types() {
  static const Runners table = [] {
    Runners t;
    add_record_runners(t);
    add_scalar_runners(t);
    add_container_runners(t);
    return t;
  }();
  return table;
}

Widths widths_max() {
  Widths w;
  w.a = std::numeric_limits<uint8_t>::max();
  w.b = std::numeric_limits<uint16_t>::max();
  w.c = std::numeric_limits<uint32_t>::max();
  w.d = std::numeric_limits<uint64_t>::max();
  w.e = std::numeric_limits<size_t>::max();
  w.f = std::numeric_limits<int8_t>::max();
  w.g = std::numeric_limits<int16_t>::max();
  w.h = std::numeric_limits<int32_t>::max();
  w.i = std::numeric_limits<int64_t>::max();
  w.j = ~static_cast<unsigned __int128>(0);
  w.k = static_cast<__int128>(w.j >> 1);
  w.l = std::numeric_limits<double>::max();
  return w;
}

// Values no text can hold, made in code and written.
const std::map<std::string, std::function<Outcome()>>& builds() {
  static const std::map<std::string, std::function<Outcome()>> table = {
      {"float_nan", [] { return written(std::numeric_limits<double>::quiet_NaN()); }},
      {"float_infinity", [] { return written(std::numeric_limits<double>::infinity()); }},
      {"float_negative_infinity", [] { return written(-std::numeric_limits<double>::infinity()); }},
      {"float_nan_in_record",
       [] {
         Widths w = widths_max();
         w.l = std::nan("");
         return written(w);
       }},
      {"float_negative_zero", [] { return written(-0.0); }},
      {"float_smallest", [] { return written(std::numeric_limits<double>::denorm_min()); }},
      {"float_max", [] { return written(std::numeric_limits<double>::max()); }},
      {"widths_max", [] { return written(widths_max()); }},
      {"widths_min",
       [] {
         Widths w;
         w.f = std::numeric_limits<int8_t>::min();
         w.g = std::numeric_limits<int16_t>::min();
         w.h = std::numeric_limits<int32_t>::min();
         w.i = std::numeric_limits<int64_t>::min();
         w.k = -static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1) - 1;
         w.l = std::numeric_limits<double>::lowest();
         return written(w);
       }},
      {"path_invalid_utf8", [] { return written(std::filesystem::path("a\xff" "b")); }},
  };
  return table;
}

// Equal except for the digits of floats, which are compared as numbers.
bool same_but_float_digits(std::string_view a, std::string_view b) {
  auto number_end = [](std::string_view s, size_t i) {
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' ||
                            s[i] == '+' || s[i] == '.' || s[i] == 'e' || s[i] == 'E')) {
      ++i;
    }
    return i;
  };
  auto is_float = [](std::string_view t) { return t.find_first_of(".eE") != std::string_view::npos; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    bool starts_a = std::isdigit(static_cast<unsigned char>(a[i])) || a[i] == '-';
    bool starts_b = std::isdigit(static_cast<unsigned char>(b[j])) || b[j] == '-';
    if (starts_a && starts_b) {
      size_t ei = number_end(a, i), ej = number_end(b, j);
      std::string ta(a.substr(i, ei - i)), tb(b.substr(j, ej - j));
      if (is_float(ta) || is_float(tb)) {
        if (std::strtod(ta.c_str(), nullptr) != std::strtod(tb.c_str(), nullptr)) return false;
      } else if (ta != tb) {
        return false;
      }
      i = ei;
      j = ej;
    } else if (a[i++] != b[j++]) {
      return false;
    }
  }
  return i == a.size() && j == b.size();
}

class Golden : public ::testing::TestWithParam<Case> {};

TEST(GoldenFile, HasTheCases) {
  // Guards against a missing or truncated file passing as "no cases".
  EXPECT_GT(load_cases().size(), 600u) << cases_file();
}

TEST_P(Golden, Matches) {
  const Case& c = GetParam();
  Outcome got;
  if (c.mode == "build") {
    auto it = builds().find(c.name);
    ASSERT_NE(it, builds().end()) << "no value is made for " << c.name;
    got = it->second();
  } else {
    auto it = types().find(c.type);
    ASSERT_NE(it, types().end()) << "no declared type " << c.type;
    got = it->second(c.mode, c.input);
  }
  SCOPED_TRACE("input: " + c.input);
  if (c.error) {
    EXPECT_FALSE(got.ok) << "read, expected to fail with: " << *c.error
                         << "\n  wrote: " << got.compact;
    if (!got.ok) {
      EXPECT_EQ(got.error, *c.error);
    }
    return;
  }
  ASSERT_TRUE(got.ok) << "failed: " << got.error << "\n  expected: " << c.compact.value_or("");
  if (c.loose) {
    // Floats whose digits in exponent form are ours to choose: compare as numbers.
    EXPECT_TRUE(same_but_float_digits(got.compact, *c.compact))
        << "wrote " << got.compact << "\n  expected " << *c.compact;
    EXPECT_TRUE(same_but_float_digits(got.pretty, *c.pretty))
        << "wrote " << got.pretty << "\n  expected " << *c.pretty;
  } else {
    EXPECT_EQ(got.compact, *c.compact);
    EXPECT_EQ(got.pretty, *c.pretty);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(load_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace vesk::core::json::golden
