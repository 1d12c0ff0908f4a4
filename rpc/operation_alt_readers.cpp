// The later operation methods' field readers, from text and from a parsed value.
#include "rpc/operation_alt_readers.hpp"

namespace vesk::core::json::detail {

#define VESK_RPC_DEFINE_OPERATION_READERS(I) VESK_RPC_OPERATION_READERS(template, I)
VESK_RPC_LATER_OPERATIONS(VESK_RPC_DEFINE_OPERATION_READERS)

}  // namespace vesk::core::json::detail
