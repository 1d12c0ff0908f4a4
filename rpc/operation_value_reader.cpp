// Reading operations from a parsed value, as a request's buffered `operation` is read.
#include "rpc/operation.hpp"
#include "rpc/operation_alternatives.hpp"

namespace vesk::rpc {

VESK_JSON_DEFINE_VALUE_READER(Operation);

}  // namespace vesk::rpc
