// Settling the turns that a program which stopped mid-turn left `running` in a thread's
// `turns.json`: a turn whose reply landed leaves the file, any other becomes `interrupted` (its
// question shown in the conversation) and runs again only when the person retries it. Nothing is
// run here; queued turns stay queued.
#pragma once

#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

// Discards the conversation's stale pending requests, then settles the thread's running turns;
// nothing is written when none runs. The caller holds the chat's answering and turns locks, and
// the thread is not answering. Throws the stores' BotErrors; the first failure ends the call.
void recover_thread_turns(const HeldFolder& thread);

}  // namespace vesk::desktop::bots
