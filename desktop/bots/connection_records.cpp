#include "desktop/bots/connection_records.hpp"

namespace vesk::desktop::bots {

VESK_JSON_DEFINE_CODEC(ConnectionView);
VESK_JSON_DEFINE_CODEC(Connection);

std::string connection_kind_text(ConnectionKind kind) {
  switch (kind) {
    case ConnectionKind::Generic:
      return "generic";
    case ConnectionKind::Github:
      return "github";
    case ConnectionKind::GithubEvents:
      return "githubEvents";
  }
  return "generic";
}

}  // namespace vesk::desktop::bots
