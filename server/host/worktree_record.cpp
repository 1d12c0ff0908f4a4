#include "server/host/worktree_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/fs/write_all.hpp"
#include "core/json/json.hpp"
#include "server/host/checkout_error.hpp"
#include "server/host/temp_names.hpp"

namespace vesk::server::host {
namespace {

constexpr off_t kRecordLimit = 8192;

core::json::Value optional_text(const std::optional<std::string>& value) {
  return value ? core::json::Value(*value) : core::json::Value(nullptr);
}

core::json::Object record_of(const WorktreeRequest& request) {
  core::json::Object record;
  record.append_new("operation", request.branch ? "bootstrapWorktree" : "cloneProject");
  record.append_new("branch", optional_text(request.branch));
  record.append_new("base", optional_text(request.published_base));
  record.append_new("commit", optional_text(request.expected_base));
  return record;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string worktree_record_text(const WorktreeRequest& request) {
  return core::json::to_string(core::json::Value(record_of(request)));
}

void write_worktree_record(const std::filesystem::path& project,
                           const std::filesystem::path& record_path,
                           const WorktreeRequest& request) {
  std::string text;
  try {
    text = worktree_record_text(request);
  } catch (const core::json::Error& error) {
    throw CheckoutError::record(error.message());
  }
  TempFile temp = make_temp_file(project);
  Descriptor fd(temp.fd);
  if (int error = core::fs::write_all(fd.get(), text); error != 0) {
    ::unlink(temp.path.c_str());
    throw CheckoutError::record(std::generic_category().message(error));
  }
  if (::fsync(fd.get()) != 0 || ::rename(temp.path.c_str(), record_path.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.path.c_str());
    throw CheckoutError::io(saved);
  }
  // The rename itself reaches the disk with the folder.
  Descriptor folder(::open(project.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 || ::fsync(folder.get()) != 0) throw CheckoutError::io(errno);
}

bool record_checkout(const std::filesystem::path& record_path, const WorktreeRequest& request) {
  struct stat st {};
  if (::lstat(record_path.c_str(), &st) != 0) throw CheckoutError::io(errno);
  if (!S_ISREG(st.st_mode)) throw CheckoutError::refusal(texts::kRecordChanged);
  Descriptor fd(::open(record_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) throw CheckoutError::io(errno);
  if (::fstat(fd.get(), &st) != 0) throw CheckoutError::io(errno);
  if (!S_ISREG(st.st_mode) || st.st_size > kRecordLimit) {
    throw CheckoutError::refusal(texts::kRecordChanged);
  }
  std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CheckoutError::io(errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    // Grown since the size was read: no longer the record that was checked.
    if (got > static_cast<size_t>(kRecordLimit)) throw CheckoutError::refusal(texts::kRecordChanged);
    if (got == text.size()) text.resize(text.size() * 2);
  }
  text.resize(got);
  core::json::Value stored;
  try {
    stored = core::json::parse(text);
  } catch (const core::json::Error& error) {
    throw CheckoutError::record(error.message());
  }
  return stored.is_object() && stored.as_object() == record_of(request);
}

}  // namespace vesk::server::host
