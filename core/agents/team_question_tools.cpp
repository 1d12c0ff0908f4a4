// The tools that carry the conversation between an orchestrator, its workers and teammates.
#include <cstdint>
#include <utility>

#include "core/agents/team_tool_families.hpp"
#include "core/agents/tool_definitions.hpp"

namespace vesk::core::agents::team_tools {

using json::Object;
using json::Value;

namespace {

// A wait in whole seconds from 0 to `maximum`.
Value wait_field(uint64_t maximum, std::string_view description) {
  return Object{{"type", "integer"},
                {"minimum", uint64_t{0}},
                {"maximum", maximum},
                {"description", description}};
}

Value answer_wait_field() {
  return wait_field(540, "How long to wait for the answer. Leave it out to send without waiting.");
}

}  // namespace

Value ask() {
  return tool_definition(
      "vesk_ask",
      "Sends a follow-up to a worker that is still running: the text is typed into its terminal "
      "and sent. Use text with memberId for one worker, or batch to send to several at once. With "
      "waitSeconds the call waits for the worker's answer (its report and the end of its screen), "
      "typing the text once the worker is free and no draft of the person is in its input; a text "
      "may have several lines, and batch does not wait. Read the worker first to see what it is "
      "doing or asking.",
      object_schema(
          Object{{"memberId", member_id_field("The member's id or its role.")},
                 {"text",
                  described("string", "The message. Line breaks are kept when the call waits.")},
                 {"waitSeconds", answer_wait_field()},
                 {"batch", Object{{"type", "array"},
                                  {"description", "Several messages at once, one per worker."},
                                  {"items", object_schema(Object{{"memberId", member_id_field()},
                                                                 {"text", typed("string")}},
                                                          {"memberId", "text"})}}}},
          {}, false));
}

Value member_ask() {
  return tool_definition(
      "vesk_member_ask",
      "A worker asks a member of its own team a question. Without waitSeconds it answers at once: "
      "the question is typed into the member's terminal, and the member's report reaches your "
      "orchestrator. With waitSeconds (up to 540) it waits for the answer and returns it. Name the "
      "member by its id or its role. A member that already waits for you cannot answer you, so the "
      "call is refused at once, and a member outside your team is refused too. The question "
      "carries a mark: the teammate starts its vesk_report with it, and only that report closes "
      "the question. The question reaches your orchestrator at its next check.",
      object_schema(Object{{"memberId", member_id_field("The teammate's id or its role.")},
                           {"text", described("string", "The question. Line breaks are kept.")},
                           {"waitSeconds", answer_wait_field()}},
                    {"memberId", "text"}));
}

Value report() {
  return tool_definition(
      "vesk_report",
      "A worker calls this when its task is done or has failed, with a summary for its "
      "orchestrator.",
      object_schema(
          Object{{"outcome", enumerated("string", {"done", "failed"})},
                 {"summary", described("string", "What was done, or why it could not be.")}},
          {"outcome", "summary"}));
}

Value check() {
  return tool_definition(
      "vesk_check",
      "An orchestrator calls this to hear from its workers: their reports, and what the app "
      "noticed. It answers at once; waitSeconds, up to 90, makes it wait for news.",
      object_schema(
          Object{{"waitSeconds",
                  wait_field(90, "How long to wait for news. Leave it out to answer at once.")}},
          {}, false));
}

}  // namespace vesk::core::agents::team_tools
