// The later operation methods' field readers (from text and from a parsed value) and writers.
#include "rpc/operation_alternatives.hpp"

namespace vesk::core::json::detail {

#define VESK_RPC_DEFINE_OPERATION_CODEC_PARTS(I) VESK_RPC_OPERATION_CODEC_PARTS(template, I)
VESK_RPC_LATER_OPERATIONS(VESK_RPC_DEFINE_OPERATION_CODEC_PARTS)

}  // namespace vesk::core::json::detail
