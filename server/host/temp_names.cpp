#include "server/host/temp_names.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "server/host/checkout_error.hpp"

namespace vesk::server::host {
namespace {

constexpr int kAttempts = 65'536;

std::string random_name() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CheckoutError::io(errno);
    }
    got += static_cast<size_t>(n);
  }
  std::string name = ".tmp";
  for (unsigned char b : bytes) name += kAlphabet[b % (sizeof kAlphabet - 1)];
  return name;
}

[[noreturn]] void too_many() {
  throw CheckoutError::io_text("too many temporary files exist");
}

}  // namespace

std::filesystem::path make_temp_folder(const std::filesystem::path& dir) {
  for (int i = 0; i < kAttempts; ++i) {
    std::filesystem::path path = dir / random_name();
    if (::mkdir(path.c_str(), 0777) == 0) return path;
    if (errno != EEXIST) throw CheckoutError::io(errno);
  }
  too_many();
}

TempFile make_temp_file(const std::filesystem::path& dir) {
  for (int i = 0; i < kAttempts; ++i) {
    std::filesystem::path path = dir / random_name();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile{std::move(path), fd};
    if (errno != EEXIST) throw CheckoutError::io(errno);
  }
  too_many();
}

TempFolders::~TempFolders() {
  for (const auto& folder : folders_) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

std::filesystem::path TempFolders::make(const std::filesystem::path& dir) {
  folders_.push_back(make_temp_folder(dir));
  return folders_.back();
}

}  // namespace vesk::server::host
