#include "desktop/remote/remote_shutdown.hpp"

namespace vesk::desktop::remote {

void shut_down_remote(RemoteState& state) {
  state.setup_children->end_all();
  for (const RemotePreview& preview : list_previews(state.previews)) {
    stop_preview(state.previews, preview.id);
  }
  state.consoles.close_all();
  state.hosts.close_all();
  state.workers.shut_down();
}

}  // namespace vesk::desktop::remote
