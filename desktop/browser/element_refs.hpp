// The refs of one page's elements (e1, e2, ...), which an agent reads in a snapshot and passes back
// to the element actions. A node keeps its number for as long as the table lives; numbers are never
// given out twice.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vesk::desktop::browser {

// One per page, shared; every reader and writer holds `mutex` (the functions below expect it held).
struct ElementRefs {
  std::mutex mutex;
  std::unordered_map<int64_t, uint32_t> by_node;    // backend DOM node id -> ref number
  std::unordered_map<uint32_t, int64_t> by_number;  // ref number -> backend DOM node id
  std::unordered_map<int64_t, std::string> labels;  // the element's name as last rendered
  uint32_t counter = 0;                             // the last number given out

  // Forgets every ref (the person gave the page back, so earlier refs mean nothing now).
  void clear();
};

// "e" and the node's number, giving the node the next number when it has none.
std::string ref_for_node(ElementRefs& refs, int64_t backend_node_id);

// The node a ref names: the text trimmed, leading "@" removed, then "e" and a decimal number of
// the table. Nothing when the text is no ref or names no element of the table.
std::optional<int64_t> resolve_ref(const ElementRefs& refs, std::string_view text);

}  // namespace vesk::desktop::browser
