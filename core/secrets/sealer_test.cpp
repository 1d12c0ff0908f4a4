#include "core/secrets/sealer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/text/base64.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::secrets {
namespace {

namespace fs = std::filesystem;

Sealer::Key key_of(unsigned char fill) {
  Sealer::Key key{};
  key.fill(fill);
  return key;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// The thrown error's text, which must never carry the value.
std::string open_error(const Sealer& sealer, std::string_view field, std::string_view text) {
  try {
    sealer.open(field, text);
  } catch (const SecretsError& e) {
    return e.what();
  }
  return "";
}

TEST(Sealer, SealedValuesOpenOnlyForTheirFieldUnderTheirKey) {
  const Sealer sealer(key_of(1));
  for (const std::string& value : {std::string(), std::string("sk-secret"), std::string(300, 'x'),
                                   std::string("na\xc3\xafve\n\0z", 9)}) {
    const std::string sealed = sealer.seal("access_token", value);
    EXPECT_TRUE(sealed.starts_with("vesk-sealed:v1:"));
    EXPECT_TRUE(is_sealed(sealed));
    EXPECT_EQ(sealed.find(value.empty() ? "\x01" : value), std::string::npos);
    EXPECT_EQ(sealer.open("access_token", sealed), value);
    // A fresh nonce each time.
    EXPECT_NE(sealer.seal("access_token", value), sealed);
  }
  const std::string sealed = sealer.seal("access_token", "sk-secret");
  EXPECT_NE(open_error(Sealer(key_of(2)), "access_token", sealed), "");
  EXPECT_NE(open_error(sealer, "refresh_token", sealed), "");
}

TEST(Sealer, AnyChangedByteOrDamagedTextFails) {
  const Sealer sealer(key_of(7));
  const std::string sealed = sealer.seal("teb.key", "the-key-value");
  const std::string raw = *text::decode_base64_strict(sealed.substr(kSealedPrefix.size()));
  // Nonce, ciphertext and tag: each byte counts.
  for (size_t at = 0; at < raw.size(); ++at) {
    std::string changed = raw;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    const std::string text = std::string(kSealedPrefix) + text::encode_base64(changed);
    const std::string error = open_error(sealer, "teb.key", text);
    EXPECT_NE(error, "") << "byte " << at;
    EXPECT_EQ(error.find("the-key-value"), std::string::npos);
  }
  for (const std::string& damaged :
       {std::string(kSealedPrefix), std::string(kSealedPrefix) + "not base64!",
        std::string(kSealedPrefix) + text::encode_base64(raw.substr(0, 27)),
        sealed.substr(0, sealed.size() - 4)}) {
    EXPECT_NE(open_error(sealer, "teb.key", damaged), "") << damaged;
  }
}

TEST(Sealer, PlainValuesReadAsTheyAre) {
  const Sealer sealer(key_of(3));
  EXPECT_FALSE(is_sealed("sk-plain"));
  EXPECT_EQ(sealer.open("teb.key", "sk-plain"), "sk-plain");
  EXPECT_EQ(sealer.open("teb.key", ""), "");
  EXPECT_EQ(sealer.open("teb.key", "vesk-sealed:v2:abc"), "vesk-sealed:v2:abc");
}

TEST(SecretKeyFile, IsMadeOncePrivatelyAndReadAgain) {
  const testing::TempDir temp;
  const fs::path key_file = secret_key_path(temp / "data" / "dev.vesk.ide");
  EXPECT_EQ(key_file.filename(), "secret.key");
  const Sealer first = open_sealer(key_file);
  EXPECT_EQ(fs::file_size(key_file), 32u);
  EXPECT_EQ(mode_of(key_file), 0600u);
  EXPECT_EQ(mode_of(key_file.parent_path()), 0700u);
  const std::string sealed = first.seal("access_token", "tok");
  EXPECT_EQ(open_sealer(key_file).open("access_token", sealed), "tok");
  // Another user's data folder gives another key.
  EXPECT_NE(open_error(open_sealer(temp / "other" / "secret.key"), "access_token", sealed), "");
}

TEST(SecretKeyFile, UntrustworthyFilesAreRefused) {
  const testing::TempDir temp;
  const fs::path key_file = temp / "secret.key";
  open_sealer(temp / "real.key");
  struct Case {
    const char* name;
    void (*make)(const fs::path& key_file, const fs::path& real);
  };
  const Case cases[] = {
      {"readable by others",
       [](const fs::path& file, const fs::path& real) {
         fs::copy_file(real, file);
         fs::permissions(file, fs::perms(0640));
       }},
      {"a link",
       [](const fs::path& file, const fs::path& real) { fs::create_symlink(real, file); }},
      {"short",
       [](const fs::path& file, const fs::path&) {
         testing::write_file(file, std::string(31, 'k'));
         fs::permissions(file, fs::perms(0600));
       }},
      {"a folder", [](const fs::path& file, const fs::path&) { fs::create_directory(file); }},
  };
  for (const Case& c : cases) {
    fs::remove_all(key_file);
    c.make(key_file, temp / "real.key");
    EXPECT_THROW(open_sealer(key_file), SecretsError) << c.name;
  }
}

}  // namespace
}  // namespace vesk::core::secrets
