// Verifying a minisign signature (both forms: Ed25519 over the file, or over its BLAKE2b-512 hash)
// with libsodium: the key id, the file signature, the global signature over the trusted comment,
// and a "version:" item of the trusted comment equal to the announced version, so that an older
// signed package cannot be replayed under a newer version's name.
#pragma once

#include <string>
#include <string_view>

namespace vesk::desktop::updates {

// Throws UpdateError with the reason when `public_key`, the standard Base64 of a minisign public
// key file, does not hold an Ed25519 key.
void check_minisign_public_key(std::string_view public_key);

// Throws UpdateError with the reason when `data` is not signed by the key (key id, file signature
// and global signature); answers the trusted comment. `legacy` also accepts the older form that
// signs the file itself rather than its hash.
std::string verify_minisign(std::string_view data, std::string_view signature,
                            std::string_view public_key, bool legacy = true);

// Throws UpdateError with the reason when the package is not signed by the key for `version`.
// `public_key` and `signature` are the standard Base64 of the minisign key and signature files.
void verify_package_signature(std::string_view package, std::string_view signature,
                              std::string_view public_key, std::string_view version);

}  // namespace vesk::desktop::updates
