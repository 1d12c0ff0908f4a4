// The tools of the team's shared knowledge: saved roles and shared notes.
#include <utility>

#include "core/agents/team_tool_families.hpp"
#include "core/agents/tool_definitions.hpp"

namespace vesk::core::agents::team_tools {

using json::Object;
using json::Value;

namespace {

Value text_field() {
  return typed("string");
}

Value member_ref_field() {
  return member_id_field("The member's id or role.");
}

}  // namespace

Value role_list() {
  return tool_definition(
      "vesk_role_list",
      "Lists the saved roles: a name and the prompt every worker of that role reads. A member "
      "whose role has the same name gets the prompt.",
      object_schema(Object{}, {}, false));
}

Value role_save() {
  return tool_definition(
      "vesk_role_save",
      "Creates a role, or replaces the prompt of the one with that name. The prompt says what the "
      "role does, how it works and what it must not touch.",
      object_schema(Object{{"name", text_field()}, {"prompt", text_field()}}, {"name", "prompt"}));
}

Value role_delete() {
  return tool_definition("vesk_role_delete",
                         "Removes a saved role. Only when the user asked for it.",
                         object_schema(Object{{"name", text_field()}}, {"name"}));
}

Value note_read() {
  return tool_definition(
      "vesk_note_read",
      "Reads a complete team note by name. With no name, lists the team notes and which ones are "
      "linked to you.",
      note_schema(Object{{"name", text_field()}}, {}));
}

Value note_write() {
  return tool_definition(
      "vesk_note_write",
      "Creates a shared note, or replaces its whole text. Prefer vesk_note_edit when the note "
      "already has text.",
      note_schema(Object{{"name", text_field()}, {"content", text_field()}}, {"name", "content"}));
}

Value note_edit() {
  return tool_definition(
      "vesk_note_edit",
      "Replaces a piece of text in a shared note by another. The old text must appear exactly "
      "once.",
      note_schema(Object{{"name", text_field()}, {"old", text_field()}, {"new", text_field()}},
                  {"name", "old", "new"}));
}

Value note_delete() {
  return tool_definition("vesk_note_delete",
                         "Removes a shared note. Only when the user asked for it.",
                         note_schema(Object{{"name", text_field()}}, {"name"}));
}

Value note_link() {
  return tool_definition(
      "vesk_note_link",
      "Links a shared note to a member of the team, which gets the note as context when its "
      "worker starts or takes its task. An orchestrator links; the link starts nothing.",
      note_schema(Object{{"name", text_field()}, {"memberId", member_ref_field()}},
                  {"name", "memberId"}));
}

Value note_unlink() {
  return tool_definition(
      "vesk_note_unlink", "Takes the link between a shared note and a member away.",
      note_schema(Object{{"name", text_field()}, {"memberId", member_ref_field()}},
                  {"name", "memberId"}));
}

}  // namespace vesk::core::agents::team_tools
