// The request journal: requests that change something on the host are recorded under their ID
// with the fingerprint of their arguments before they run, and with their reply after, so that a
// request the desktop sends again is answered from the record instead of running twice.
//
// Folder (`VESK_SERVER_STATE_DIR`, else `rpc-requests` beside the executable), private (0700):
//   journal-id          the journal's UUID and a newline, made once
//   <id hex>.request    the request's fingerprint (64 hex digits)
//   <id hex>.reply      the reply: {"Ok": value} or {"Err": RpcFailure}
// Entries are deleted when the desktop acknowledges the reply, and swept 24 hours after their
// last change.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/error/whole_text.hpp"
#include "core/json/uuid.hpp"
#include "rpc/message.hpp"
#include "rpc/request.hpp"

namespace vesk::server {

struct RequestJournal {
  std::filesystem::path folder;
  core::json::Uuid id;
};

// A journal that cannot be opened or a folder that is not private; what() is the reason
// ("the RPC journal must be private", "the server state directory must be private", or the
// system's text).
class StateFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The journal folder, created when missing, checked private, named, then swept of entries last
// changed 24 hours or more before `now`. Throws StateFolderError.
RequestJournal open_request_journal(
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// A journaled request that cannot be run; what() is the reply's message.
class JournalRefusal : public std::runtime_error, public core::WholeTextError {
 public:
  explicit JournalRefusal(std::string message)
      : std::runtime_error(message), WholeTextError(std::move(message)) {}
};

struct JournaledReply {
  rpc::ResponseResult reply;
  bool stored = false;  // false when the reply ran fresh but could not be recorded
};

// Answers request `id`: from its stored reply when the same request was recorded before, else by
// running `run` once and recording its reply. Two callers with one ID take turns. A reply that
// ran but cannot be recorded is still answered (not stored; the reason goes to standard error).
// Throws JournalRefusal: a reused ID, an earlier attempt without a reply, a journal file error.
JournaledReply answer_journaled(const RequestJournal& journal, const core::json::Uuid& id,
                                const rpc::Request& request,
                                const std::function<rpc::ResponseResult()>& run);

// Removes the request's files, reply first; failures are ignored.
void forget_request(const RequestJournal& journal, const core::json::Uuid& id);

// Creates `folder` (and its parents, 0700) and requires it private: a real folder of the
// effective user without group or other permissions. Throws StateFolderError.
void ensure_private_dir(const std::filesystem::path& folder);

// `$HOME/.vesk-server`, else the executable's folder, else ".".
std::filesystem::path default_state_dir();

// The folder of the running executable; empty when it cannot be read.
std::filesystem::path executable_folder();

}  // namespace vesk::server
