#include "core/files/capped_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/files/files_error.hpp"

namespace vesk::core::files {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

thread_local int single_link_reads = 0;

}  // namespace

SingleLinkReads::SingleLinkReads() {
  ++single_link_reads;
}
SingleLinkReads::~SingleLinkReads() {
  --single_link_reads;
}

CappedRead read_regular_file_capped(const std::filesystem::path& path, size_t limit, Links links) {
  CappedRead result;
  const int nofollow = links == Links::Refuse ? O_NOFOLLOW : 0;
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | nofollow));
  if (fd.get() < 0) {
    result.error = errno;
    return result;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    result.error = errno;
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.status = CappedRead::Status::NotRegular;
    return result;
  }
  if (single_link_reads > 0 && st.st_nlink != 1) {
    result.error = EMLINK;
    return result;
  }
  const size_t want = limit + 1;
  const size_t first = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 4096;
  result.bytes.resize(first < want ? first : want);
  size_t got = 0;
  while (got < want) {
    if (got == result.bytes.size()) {
      const size_t grown = result.bytes.size() * 2;
      result.bytes.resize(grown < want ? grown : want);
    }
    const ssize_t n = ::read(fd.get(), result.bytes.data() + got, result.bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = errno;
      result.bytes.clear();
      return result;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  result.bytes.resize(got);
  if (got > limit) {
    result.status = CappedRead::Status::TooLarge;
    result.bytes.clear();
    return result;
  }
  result.status = CappedRead::Status::Ok;
  return result;
}

std::string read_file_bytes_capped(const std::filesystem::path& path, std::string_view relative,
                                   size_t limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw FilesError::file_system_errno(relative, errno);
  if (S_ISDIR(st.st_mode)) throw FilesError::not_a_file(relative);
  if (static_cast<uint64_t>(st.st_size) > limit) throw FilesError::file_too_large(relative, limit);
  CappedRead read = read_regular_file_capped(path, limit);
  switch (read.status) {
    case CappedRead::Status::Ok:
      return std::move(read.bytes);
    case CappedRead::Status::NotRegular:
      throw FilesError::not_a_file(relative);
    case CappedRead::Status::TooLarge:
      throw FilesError::file_too_large(relative, limit);
    case CappedRead::Status::Failed:
      break;
  }
  if (read.error == EMLINK && single_link_reads > 0) throw FilesError::invalid_path(relative);
  throw FilesError::file_system_errno(relative, read.error);
}

}  // namespace vesk::core::files
