// A UUID, travelling as its hyphenated lower-case text of 36 characters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::core::json {

struct Uuid {
  std::array<uint8_t, 16> bytes{};

  // Accepts the hyphenated form (any case), the 32-digit simple form, and either in braces or
  // behind "urn:uuid:"; on failure says why in `failure`.
  static bool parse(std::string_view text, Uuid& out, std::string& failure);
  // A random (version 4) UUID.
  static Uuid v4();
  std::string to_string() const;
  bool is_nil() const;
  bool operator==(const Uuid&) const = default;
  auto operator<=>(const Uuid&) const = default;
};

}  // namespace vesk::core::json
