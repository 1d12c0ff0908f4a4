// The announcer of a turn's reply pieces: each piece goes to the front end as "bot-reply-delta"
// with its conversation's label and the bot writing it.
#pragma once

#include "desktop/bots/conversations/chat.hpp"
#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::bots {

// Sends each piece at once; a failure to send only loses that piece on the screen (the reply is
// stored by its turn). `app` must outlive the announcer.
ReplyDeltaSink reply_delta_announcer(ipc::AppHandle& app);

}  // namespace vesk::desktop::bots
