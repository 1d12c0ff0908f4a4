#include "desktop/browser/element_refs.hpp"

#include <limits>

#include "core/text/trim.hpp"

namespace vesk::desktop::browser {
namespace {

// An unsigned 32-bit decimal number, an optional "+" before its digits.
std::optional<uint32_t> parse_number(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

void ElementRefs::clear() {
  by_node.clear();
  by_number.clear();
  labels.clear();
  counter = 0;
}

std::string ref_for_node(ElementRefs& refs, int64_t backend_node_id) {
  auto found = refs.by_node.find(backend_node_id);
  if (found == refs.by_node.end()) {
    found = refs.by_node.emplace(backend_node_id, ++refs.counter).first;
  }
  refs.by_number[found->second] = backend_node_id;
  return "e" + std::to_string(found->second);
}

std::optional<int64_t> resolve_ref(const ElementRefs& refs, std::string_view text) {
  text = core::text::trim(text);
  while (!text.empty() && text.front() == '@') text.remove_prefix(1);
  if (text.empty() || text.front() != 'e') return std::nullopt;
  const auto number = parse_number(text.substr(1));
  if (!number) return std::nullopt;
  const auto found = refs.by_number.find(*number);
  if (found == refs.by_number.end()) return std::nullopt;
  return found->second;
}

}  // namespace vesk::desktop::browser
