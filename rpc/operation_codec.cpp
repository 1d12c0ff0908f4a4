// Reading operations from text: the library's rules for an internally tagged enum. The method may
// stand anywhere in the object, and may be given by its index in the table as well as by its name.
// Reading from a parsed value (operation_value_reader.cpp) and writing (operation_writer.cpp) are
// compiled apart, as the 43 methods make each of them a large unit.
#include <string>

#include "rpc/operation.hpp"
#include "rpc/operation_alternatives.hpp"

namespace vesk::rpc {

VESK_JSON_DEFINE_TEXT_READER(Operation);

Operation read_operation(std::string_view text) { return json::from_str<Operation>(text); }

Operation read_operation(const json::Value& value) { return json::from_value<Operation>(value); }

std::string write_operation(const Operation& op) { return json::to_string(op); }

std::string_view method_name(const Operation& op) {
  return json::describe<Operation>().alt_names[op.index()].name;
}

bool journaled(const Operation& op) {
  return std::visit([](const auto& alt) { return std::decay_t<decltype(alt)>::kJournaled; },
                    static_cast<const Operation::variant&>(op));
}

}  // namespace vesk::rpc
