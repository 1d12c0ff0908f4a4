#include "core/secrets/sealer.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "core/fs/private_folder.hpp"
#include "core/fs/write_all.hpp"
#include "core/text/base64.hpp"

namespace vesk::core::secrets {
namespace {

constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

void fill_random(unsigned char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::getrandom(out + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SecretsError(std::string("no random bytes: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(n);
  }
}

[[noreturn]] void fail_key(const std::filesystem::path& key_file, std::string_view why) {
  throw SecretsError("the secret key " + key_file.string() + " " + std::string(why));
}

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

// The key of an existing file; none when there is no file.
std::optional<Sealer::Key> read_key(const std::filesystem::path& key_file) {
  const Fd fd(::open(key_file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    fail_key(key_file, std::string("cannot be opened: ") + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail_key(key_file, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) fail_key(key_file, "is not a regular file");
  if (st.st_uid != ::geteuid()) fail_key(key_file, "belongs to another user");
  if ((st.st_mode & 077) != 0) fail_key(key_file, "may be read by other users");
  Sealer::Key key{};
  if (st.st_size != static_cast<off_t>(key.size())) fail_key(key_file, "has the wrong size");
  size_t got = 0;
  while (got < key.size()) {
    const ssize_t n = ::read(fd.get(), key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail_key(key_file, "cannot be read");
    got += static_cast<size_t>(n);
  }
  return key;
}

// Makes the key file; false when another process made it first.
bool make_key(const std::filesystem::path& key_file) {
  try {
    fs::create_private_folders(key_file.parent_path());
  } catch (const std::system_error& e) {
    fail_key(key_file, std::string("has no folder: ") + e.what());
  }
  const Fd fd(::open(key_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    if (errno == EEXIST) return false;
    fail_key(key_file, std::string("cannot be made: ") + std::strerror(errno));
  }
  Sealer::Key key{};
  fill_random(key.data(), key.size());
  const int error = fs::write_all(
      fd.get(), std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  if (error != 0 || ::fsync(fd.get()) != 0) {
    ::unlink(key_file.c_str());
    fail_key(key_file,
             std::string("cannot be written: ") + std::strerror(error != 0 ? error : errno));
  }
  return true;
}

}  // namespace

std::string Sealer::seal(std::string_view field, std::string_view plain) const {
  std::string raw(kNonceBytes + plain.size() + kTagBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(raw.data());
  fill_random(out, kNonceBytes);
  const Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int total = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key_.data(), out) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes_of(field),
                        static_cast<int>(field.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out + kNonceBytes, &len, bytes_of(plain),
                        static_cast<int>(plain.size())) != 1) {
    throw SecretsError("a value could not be sealed");
  }
  total = len;
  if (EVP_EncryptFinal_ex(ctx.get(), out + kNonceBytes + total, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                          out + kNonceBytes + plain.size()) != 1) {
    throw SecretsError("a value could not be sealed");
  }
  return std::string(kSealedPrefix) + text::encode_base64(raw);
}

std::string Sealer::open(std::string_view field, std::string_view text) const {
  if (!is_sealed(text)) return std::string(text);
  const std::optional<std::string> raw =
      text::decode_base64_strict(text.substr(kSealedPrefix.size()));
  if (!raw || raw->size() < kNonceBytes + kTagBytes) {
    throw SecretsError("the sealed " + std::string(field) + " is damaged");
  }
  const auto* in = bytes_of(*raw);
  const size_t sealed_size = raw->size() - kNonceBytes - kTagBytes;
  std::string plain(sealed_size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  std::array<unsigned char, kTagBytes> tag{};
  std::memcpy(tag.data(), in + kNonceBytes + sealed_size, kTagBytes);
  const Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  const bool opened =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key_.data(), in) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes_of(field),
                        static_cast<int>(field.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), out, &len, in + kNonceBytes, static_cast<int>(sealed_size)) ==
          1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out + len, &len) == 1;
  if (!opened) {
    OPENSSL_cleanse(plain.data(), plain.size());
    throw SecretsError("the sealed " + std::string(field) + " does not open with this user's key");
  }
  return plain;
}

bool is_sealed(std::string_view text) {
  return text.starts_with(kSealedPrefix);
}

std::filesystem::path secret_key_path(const std::filesystem::path& app_data) {
  return app_data / "secret.key";
}

Sealer open_sealer(const std::filesystem::path& key_file) {
  // A second try covers a concurrent maker whose file appeared between the two steps.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (const std::optional<Sealer::Key> key = read_key(key_file)) return Sealer(*key);
    if (make_key(key_file)) {
      if (const std::optional<Sealer::Key> key = read_key(key_file)) return Sealer(*key);
    }
  }
  fail_key(key_file, "cannot be made");
}

}  // namespace vesk::core::secrets
