// What the desktop asks of vesk-server: read or prepare a checkout on the host, run one worktree
// operation, manage terminal sessions, install an agent's hooks, hand over a prompt.
// Internally tagged by "request"; the worktree request nests its checkout and its operation
// (with the operation's own "method") as whole objects:
//   {"request":"worktree","checkout":{…},"operation":{"method":"status"}}
// The server fingerprints a request it journals by this encoding, so it is deterministic: the tag
// first, every field in declared order, a missing optional written as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/agents/harness.hpp"
#include "core/json/json.hpp"
#include "rpc/operation.hpp"
#include "rpc/remote_checkout.hpp"
#include "rpc/variant_members.hpp"

namespace vesk::rpc {

namespace request {

// An existing checkout at an absolute path on the host.
struct Inspect {
  std::string path;
  bool operator==(const Inspect&) const = default;
};

// A managed clone of `origin` on the host.
struct Clone {
  std::string origin;
  bool operator==(const Clone&) const = default;
};

// A worktree on `branch` of a managed clone of `origin`, whose base branch `published_base` is
// expected (when given) to resolve to `expected_base`.
struct Bootstrap {
  std::string origin;
  std::string published_base;
  std::optional<std::string> expected_base;
  std::string branch;
  bool operator==(const Bootstrap&) const = default;
};

struct Worktree {
  RemoteCheckout checkout;
  Operation operation;
  bool operator==(const Worktree&) const = default;
};

struct TerminalCreate {
  std::string session;
  std::string cwd;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // [name, value] pairs, in order
  uint16_t cols = 0;
  uint16_t rows = 0;
  bool operator==(const TerminalCreate&) const = default;
};

struct TerminalKill {
  std::string session;
  bool operator==(const TerminalKill&) const = default;
};

struct TerminalList {
  bool operator==(const TerminalList&) const = default;
};

struct EnsureAgent {
  core::agents::HarnessId harness = core::agents::HarnessId::Claude;
  bool operator==(const EnsureAgent&) const = default;
};

struct PreparePrompt {
  std::string text;
  bool operator==(const PreparePrompt&) const = default;
};

}  // namespace request

struct Request
    : std::variant<request::Inspect, request::Clone, request::Bootstrap, request::Worktree,
                   request::TerminalCreate, request::TerminalKill, request::TerminalList,
                   request::EnsureAgent, request::PreparePrompt> {
  using variant::variant;
  VESK_RPC_VARIANT_MEMBERS(Request);
};

VESK_JSON_ENUM(Request,
    .module("vesk_server::rpc")
    .tag("request")
    .variants(
        VESK_STRUCT_ALT(request::Inspect, VESK_FIELD(path)),
        VESK_STRUCT_ALT(request::Clone, VESK_FIELD(origin)),
        VESK_STRUCT_ALT(request::Bootstrap, VESK_FIELD(origin), VESK_FIELD(published_base),
                        VESK_FIELD(expected_base), VESK_FIELD(branch)),
        VESK_STRUCT_ALT(request::Worktree, VESK_FIELD(checkout), VESK_FIELD(operation)),
        VESK_STRUCT_ALT(request::TerminalCreate, VESK_FIELD(session), VESK_FIELD(cwd),
                        VESK_FIELD(program), VESK_FIELD(args), VESK_FIELD(env),
                        VESK_FIELD(cols), VESK_FIELD(rows)),
        VESK_STRUCT_ALT(request::TerminalKill, VESK_FIELD(session)),
        VESK_UNIT_ALT(request::TerminalList),
        VESK_STRUCT_ALT(request::EnsureAgent, VESK_FIELD(harness)),
        VESK_STRUCT_ALT(request::PreparePrompt, VESK_FIELD(text))))

// Compiled once, in request_codec.cpp.
VESK_JSON_EXTERN_CODEC(Request);

}  // namespace vesk::rpc
