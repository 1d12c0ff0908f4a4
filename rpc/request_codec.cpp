// The requests' reader and writer, compiled once.
#include "rpc/request.hpp"

namespace vesk::rpc {

VESK_JSON_DEFINE_CODEC(Request);

}  // namespace vesk::rpc
