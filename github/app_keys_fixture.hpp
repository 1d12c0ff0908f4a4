// Shared for the connector's tests: RSA keys made with the openssl tool once per test binary.
#pragma once

#include <string>

#include "core/git/child_process.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::github::test {

struct TestKeys {
  std::string pkcs8;       // "BEGIN PRIVATE KEY", RSA
  std::string pkcs1;       // "BEGIN RSA PRIVATE KEY"
  std::string ec_pkcs8;    // "BEGIN PRIVATE KEY", elliptic curve
  std::string public_pem;  // the public half of pkcs8
};

inline const TestKeys& test_keys() {
  static vesk::testing::TempDir dir;
  static TestKeys keys = [] {
    auto run = [](std::vector<std::string> args) {
      core::git::ChildCommand child{"openssl", std::move(args), dir.path()};
      auto out = core::git::run_child(child, std::chrono::seconds(60));
      if (out.exit_code != 0) throw std::runtime_error("openssl failed: " + out.err);
    };
    run({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", "k8.pem"});
    run({"genrsa", "-traditional", "-out", "k1.pem", "2048"});
    run({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "ec.pem"});
    run({"pkey", "-in", "k8.pem", "-pubout", "-out", "pub.pem"});
    return TestKeys{vesk::testing::read_file(dir / "k8.pem"), vesk::testing::read_file(dir / "k1.pem"),
                    vesk::testing::read_file(dir / "ec.pem"), vesk::testing::read_file(dir / "pub.pem")};
  }();
  return keys;
}

}  // namespace vesk::github::test
