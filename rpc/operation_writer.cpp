// Writing operations: "method" first, then every field in declared order.
#include "rpc/operation.hpp"
#include "rpc/operation_alternatives.hpp"

namespace vesk::rpc {

VESK_JSON_DEFINE_WRITER(Operation);

}  // namespace vesk::rpc
