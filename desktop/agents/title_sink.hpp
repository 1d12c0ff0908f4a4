// Where one session's agent titles go: stored for the session's current resume id, and announced
// as a title change only when the stored title changed.
#pragma once

#include <memory>
#include <string>

#include "desktop/agents/session_event_sink.hpp"
#include "desktop/persistence/app_database.hpp"

namespace vesk::desktop::agents {

struct TitleSink {
  std::string session_id;
  std::string resume_id;
  std::shared_ptr<persistence::AppDatabase> database;
  std::shared_ptr<SessionEventSink> sink;  // the sink the session recorder wraps

  // Stores `title`; announces it when the row changed. A database failure is dropped: the title
  // is neither stored nor announced.
  void offer(const std::string& title) const;
};

}  // namespace vesk::desktop::agents
