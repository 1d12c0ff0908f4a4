// The one sealer of credentials kept at rest: AES-256-GCM under a 32-byte key of this user's
// application data, so that a copied home folder or backup holds no usable token. A sealed value
// is "vesk-sealed:v1:" followed by base64(nonce || ciphertext || tag); the field's name is the
// associated data, so a value moved to another field does not open. Texts without that prefix
// are plain values written before sealing existed: they read as they are and their owners seal
// them at the next write. No error text carries a value, sealed or plain.
#pragma once

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk::core::secrets {

inline constexpr std::string_view kSealedPrefix = "vesk-sealed:v1:";

// A key file that cannot be made or trusted, or a sealed value that does not open.
class SecretsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Sealer {
 public:
  using Key = std::array<unsigned char, 32>;

  explicit Sealer(const Key& key) : key_(key) {}

  // `plain` sealed for `field` under a fresh random nonce.
  std::string seal(std::string_view field, std::string_view plain) const;

  // The value of `text` as written for `field`: a sealed text opened, any other text as it is.
  // Throws SecretsError when a sealed text does not open (another key, another field, a changed
  // byte, bad base64).
  std::string open(std::string_view field, std::string_view text) const;

 private:
  Key key_;
};

// Whether `text` is a sealed value (has the prefix), whether or not it opens.
bool is_sealed(std::string_view text);

// `<app data>/secret.key`.
std::filesystem::path secret_key_path(const std::filesystem::path& app_data);

// The sealer of the key in `key_file`. A missing file is made: its folder 0700, the file created
// exclusively with mode 0600 and 32 random bytes (a concurrent maker's file is then read). An
// existing file must be a regular file (not a link) owned by this user that nobody else may read,
// holding exactly 32 bytes. Throws SecretsError with the reason otherwise.
Sealer open_sealer(const std::filesystem::path& key_file);

}  // namespace vesk::core::secrets
