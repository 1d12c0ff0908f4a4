// The readers (from text and from a parsed value) and writers of the later operation methods'
// fields, compiled in operation_alternatives.cpp: those of all 43 methods in one unit made the
// codec's units the slowest of the build. The readers of the earlier methods are likewise compiled
// in operation_reader_alternatives.cpp. The codec's units include this header so that they leave
// these methods to those units.
#pragma once

#include <cstddef>
#include <type_traits>

#include "rpc/operation.hpp"

namespace vesk::core::json::detail {

using OperationDesc = std::remove_cvref_t<decltype(describe<rpc::Operation>())>;

// X(I) for each method read and written in operation_alternatives.cpp, by its place in the table.
#define VESK_RPC_LATER_OPERATIONS(X)                                                              \
  X(22)                                                                                           \
  X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38) \
      X(39) X(40) X(41) X(42)
static_assert(rpc::kOperationCount == 43,
              "list the methods after the 22nd in VESK_RPC_LATER_OPERATIONS");

// `prefix` is `template` for the definitions, `extern template` for the declarations.
#define VESK_RPC_OPERATION_READER_PARTS(prefix, I)                        \
  prefix void read_alt_internal_text<rpc::Operation, OperationDesc, I>(  \
      TextReader&, rpc::Operation&, const OperationDesc&, bool, bool&);  \
  prefix void read_alt_internal_value<rpc::Operation, OperationDesc, I>( \
      const Value&, size_t, rpc::Operation&, const OperationDesc&);
#define VESK_RPC_OPERATION_CODEC_PARTS(prefix, I) \
  VESK_RPC_OPERATION_READER_PARTS(prefix, I)      \
  prefix void write_alt<rpc::Operation, OperationDesc, I>(Writer&, const rpc::Operation&, \
                                                          const OperationDesc&);
#define VESK_RPC_EXTERN_OPERATION_CODEC_PARTS(I) VESK_RPC_OPERATION_CODEC_PARTS(extern template, I)

VESK_RPC_LATER_OPERATIONS(VESK_RPC_EXTERN_OPERATION_CODEC_PARTS)

// X(I) for each earlier method, whose fields are read (from text and from a parsed value) in
// operation_reader_alternatives.cpp rather than in the readers' own units, which they made the
// slowest of the build; their writers stay in operation_writer.cpp.
#define VESK_RPC_EARLIER_OPERATIONS(X)                                                          \
  X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) \
      X(17) X(18) X(19) X(20) X(21)
#define VESK_RPC_EXTERN_OPERATION_READER_PARTS(I) VESK_RPC_OPERATION_READER_PARTS(extern template, I)

VESK_RPC_EARLIER_OPERATIONS(VESK_RPC_EXTERN_OPERATION_READER_PARTS)

}  // namespace vesk::core::json::detail
