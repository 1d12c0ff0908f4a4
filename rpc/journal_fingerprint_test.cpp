#include "rpc/journal_fingerprint.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::rpc {
namespace {

namespace json = core::json;

std::string fingerprint_of(std::string_view text) {
  return journal_fingerprint(json::from_str<Request>(text));
}

TEST(JournalFingerprintTest, IsTheSha256OfTheRequestsOwnEncoding) {
  // printf '%s' '{"request":"terminalList"}' | sha256sum
  EXPECT_EQ(fingerprint_of(R"({"request":"terminalList","ignored":[1,2]})"),
            "e53b7d256433bfceac313a8b9cfb1db7986dac4cfa49362f7d4fefe981daf310");
}

TEST(JournalFingerprintTest, OneRequestGivesOneFingerprintWhateverItsSpelling) {
  const std::vector<std::vector<std::string>> groups = {
      {
          R"({"request":"bootstrap","origin":"o","publishedBase":"main","expectedBase":null,"branch":"b"})",
          R"({"branch":"b","expectedBase":null,"publishedBase":"main","origin":"o","request":"bootstrap"})",
          R"({"request":"bootstrap","origin":"o","publishedBase":"main","branch":"b"})",
          R"({"request":"bootstrap","origin":"o","publishedBase":"main","branch":"b","note":{"x":[]}})",
          R"(["bootstrap","o","main",null,"b"])",
      },
      {
          R"({"request":"worktree","checkout":{"path":"/p","gitCommonDir":"/p/.git","gitIdentity":"1:2","branch":null,"head":"h"},"operation":{"method":"write","path":"a","content":"x","expectedHash":null}})",
          R"({"operation":{"content":"x","path":"a","method":"write"},"checkout":{"head":"h","gitIdentity":"1:2","gitCommonDir":"/p/.git","path":"/p","extra":0},"request":"worktree"})",
          R"({"request":"worktree","checkout":["/p","/p/.git","1:2",null,"h"],"operation":{"method":7,"path":"a","content":"x"}})",
      },
  };
  std::vector<std::string> seen;
  for (const auto& group : groups) {
    const std::string first = fingerprint_of(group.front());
    for (const auto& text : group) EXPECT_EQ(fingerprint_of(text), first) << text;
    seen.push_back(first);
  }
  EXPECT_NE(seen[0], seen[1]);
  // A change of any value is a different request.
  EXPECT_NE(fingerprint_of(R"({"request":"bootstrap","origin":"o","publishedBase":"main","expectedBase":"","branch":"b"})"),
            seen[0]);
  EXPECT_NE(fingerprint_of(R"({"request":"worktree","checkout":{"path":"/p","gitCommonDir":"/p/.git","gitIdentity":"1:2","branch":"b","head":"h"},"operation":{"method":"write","path":"a","content":"x"}})"),
            seen[1]);
}

}  // namespace
}  // namespace vesk::rpc
