// The hub's side of one connection: a small HTTP/1.1 subset (one POST per connection, a body only
// by Content-Length, the connection closed after the answer) on any accepted stream socket.
//
//   POST /agent-hook   Envelope  -> 204, or 404 when no registered session took it
//   POST /agent-tool   ToolCall  -> 200 with the tool result, 404, or 503
//   POST /agent-gate   Envelope  -> 200 with the GateDecision, 404, or 503 (harness claude only)
//
// Every refusal is a status line without a body: 400 (unreadable request or body), 401 (token
// missing or wrong), 404 (method or path unknown: decided before the token), 503. Limits: 16 KiB
// of headers, 1 MiB of body, 2 s per read and per write, 5 s for the whole head, 64 connections
// of this user at once of which tool calls may hold 48, and 16 more for other local users.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/agents/hook_hub.hpp"

namespace vesk::core::agents {

// Serves one request on `fd`, of which `received` arrived already, and closes it.
void handle_hub_request(int fd, HubState& hub, std::string received = {});

// Where a hook event that arrived whole with its connection is answered.
enum class WholeHookEvents {
  // At once on the listener, slot or not: for a hub whose sinks only queue the event.
  OnTheListener,
  // On a request thread like every other request: for a hub whose sink may wait (the host's
  // waits up to 200 ms for room), so that one session's wait holds no other session's hook.
  OnTheirOwnThread,
};

// Takes an accepted connection: answers a hook event that arrived whole with it as `whole_hooks`
// says, serves anything else on a new thread "agent-hook-request" while a slot is free for its
// peer (64 for this user's, asked of the kernel; 16 for other users'), and otherwise closes it
// unanswered; so too when no thread can start.
void admit_hub_connection(const std::shared_ptr<HubState>& hub, int fd,
                          WholeHookEvents whole_hooks = WholeHookEvents::OnTheListener);

// The answer bytes for a status line ("204 No Content") and a body.
std::string hub_answer(std::string_view status, std::string_view body = {});

}  // namespace vesk::core::agents
