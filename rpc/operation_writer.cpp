// Writing operations: "method" first, then every field in declared order.
#include "rpc/operation.hpp"

namespace vesk::rpc {

VESK_JSON_DEFINE_WRITER(Operation);

}  // namespace vesk::rpc
