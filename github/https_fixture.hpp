// Shared for the connector's tests: one certificate authority per test binary, made on first use.
#pragma once

#include "testing/fake_https_server.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::github::test {

inline const vesk::testing::TestCertificates& certificates() {
  static vesk::testing::TempDir dir;
  static vesk::testing::TestCertificates certs = vesk::testing::make_test_certificates(dir.path());
  return certs;
}

}  // namespace vesk::github::test
