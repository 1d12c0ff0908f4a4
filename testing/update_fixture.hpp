// Test parts for the update and engine install tests: the fake update server (a Python process on 127.0.0.1), a
// minisign signer over libsodium, and gzip tar packages made with libarchive.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "testing/temp_dir.hpp"

extern char** environ;

namespace vesk::testing {
namespace fs = std::filesystem;

// The fake update server; `route` sets the answer of one path (see the script's header).
class FakeUpdateServer {
 public:
  explicit FakeUpdateServer(const fs::path& folder)
      : routes_(folder / "routes.json"), log_(folder / "requests.log") {
    write_routes();
    std::ofstream(log_).flush();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {"python3", VESK_FAKE_UPDATE_SERVER, routes_.string(),
                                     log_.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("cannot start the fake update server");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = std::stoi(line);
  }
  ~FakeUpdateServer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void route(const std::string& path, core::json::Value answer) {
    routes_map_.set(path, std::move(answer));
    write_routes();
  }
  // "GET /path?query" lines, one per request received.
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  void write_routes() {
    const fs::path temporary = routes_.string() + ".new";
    std::ofstream(temporary) << core::json::to_string(core::json::Value(routes_map_));
    fs::rename(temporary, routes_);
  }

  fs::path routes_, log_;
  core::json::Object routes_map_;
  pid_t pid_ = -1;
  int port_ = 0;
};

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Lower-case hexadecimal SHA-256 of the bytes.
inline std::string sha256_hex(std::string_view bytes) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  std::array<unsigned char, crypto_hash_sha256_BYTES> hash{};
  crypto_hash_sha256(hash.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
  return std::string(hex.data(), hash.size() * 2);
}

// A minisign key pair; `public_key_file` and `sign` give the Base64 texts the updater reads.
class Signer {
 public:
  Signer() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    crypto_sign_keypair(pk_.data(), sk_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }
  std::string public_key_file() const {
    std::string payload =
        "Ed" + std::string(reinterpret_cast<const char*>(key_id_.data()), key_id_.size()) +
        std::string(reinterpret_cast<const char*>(pk_.data()), pk_.size());
    return base64("untrusted comment: minisign public key\n" + base64(payload) + "\n");
  }
  // The Base64 signature file over `package`; `prehashed` picks the BLAKE2b form.
  std::string sign(std::string_view package, std::string_view trusted_comment,
                   bool prehashed = true) const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    if (prehashed) {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
      crypto_generichash(hash.data(), hash.size(),
                         reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                         nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), sk_.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr,
                           reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                           sk_.data());
    }
    const std::string sig_bytes(reinterpret_cast<const char*>(sig.data()), sig.size());
    std::string global_input = sig_bytes + std::string(trusted_comment);
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), sk_.data());
    const std::string line =
        std::string(prehashed ? "ED" : "Ed") +
        std::string(reinterpret_cast<const char*>(key_id_.data()), key_id_.size()) + sig_bytes;
    return base64("untrusted comment: signature from minisign secret key\n" + base64(line) +
                  "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
                  base64(std::string(reinterpret_cast<const char*>(global.data()), global.size())) +
                  "\n");
  }

 private:
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk_{};
  std::array<unsigned char, 8> key_id_{};
};

// One entry of a package made by `make_package`.
struct PackageEntry {
  std::string name;
  enum Kind { File, Folder, Link, HardLink, Device } kind = File;
  std::string content;  // a file's bytes; a link's or hard link's target
  int mode = 0644;
};

inline std::string make_package(const std::vector<PackageEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  std::vector<char> buffer(size_t(16) << 20);
  size_t used = 0;
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const PackageEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case PackageEntry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case PackageEntry::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case PackageEntry::Link:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case PackageEntry::HardLink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case PackageEntry::Device:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
    }
    archive_write_header(a, entry);
    if (e.kind == PackageEntry::File && !e.content.empty())
      archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// Every path under `root` with its type, mode, size and link target: equal listings mean an
// unchanged tree.
inline std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const auto status = it->symlink_status();
    std::string what = std::to_string(static_cast<int>(status.type())) + " " +
                       std::to_string(static_cast<int>(status.permissions()));
    if (fs::is_symlink(status)) {
      what += " -> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_regular_file(status)) {
      what += " " + std::to_string(fs::file_size(it->path()));
    }
    out[fs::relative(it->path(), root).string()] = what;
  }
  return out;
}

}  // namespace vesk::testing
