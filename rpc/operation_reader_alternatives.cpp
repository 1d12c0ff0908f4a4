// The field readers (from text and from a parsed value) of the operation methods in
// VESK_RPC_EARLIER_OPERATIONS.
#include "rpc/operation_alternatives.hpp"

namespace vesk::core::json::detail {

#define VESK_RPC_DEFINE_OPERATION_READER_PARTS(I) VESK_RPC_OPERATION_READER_PARTS(template, I)
VESK_RPC_EARLIER_OPERATIONS(VESK_RPC_DEFINE_OPERATION_READER_PARTS)

}  // namespace vesk::core::json::detail
