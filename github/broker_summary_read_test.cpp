#include "github/broker_summary_read.hpp"

#include <gtest/gtest.h>

#include "github/https_fixture.hpp"

namespace vesk::github {
namespace {

using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::RecordedRequest;

const std::string kGrant(43, 'g');

std::string summary_json(uint64_t installation, uint64_t repository, const std::string& title) {
  return "{\"repository\":{\"installationId\":" + std::to_string(installation) + ",\"id\":" + std::to_string(repository) +
         ",\"fullName\":\"o/r\",\"private\":false},\"pullRequests\":[{\"number\":1,\"title\":\"" + title +
         "\",\"draft\":false,\"updatedAt\":\"\",\"url\":\"u\"}],\"workflowRuns\":[],\"checks\":[]}";
}

std::string outcome_of(const std::function<void()>& call) {
  try {
    call();
    return "ok";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

TEST(BrokerSummaryRead, ChecksTheGrantedRepositoryAndCutsTheText) {
  struct Case {
    unsigned status;
    std::string body;
    std::string outcome;
  };
  for (const Case& c : std::vector<Case>{
           {200, summary_json(12, 345, "t"), "ok"},
           {200, summary_json(13, 345, "t"), kConnectionChanged},
           {200, summary_json(12, 346, "t"), kConnectionChanged},
           {401, "", "The Vesk GitHub session expired or was disconnected. Connect again."},
       }) {
    FakeHttpsServer server(test::certificates(), [&](const RecordedRequest&) { return CannedResponse{c.status, {}, c.body}; });
    const auto client = validate_broker_url(server.origin() + "/", test::certificates().ca_file);
    std::string text;
    EXPECT_EQ(outcome_of([&] { text = read_broker_summary_text(client, kGrant, 12, 345); }), c.outcome) << c.body;
    if (c.outcome == "ok") {
      EXPECT_EQ(text, ::vesk::core::json::to_string(::vesk::core::json::from_str<GitHubSummary>(c.body)));
      EXPECT_EQ(server.requests()[0].target, "/v1/summary");
      EXPECT_EQ(server.requests()[0].body, "{}");
    }
  }

  // A long summary comes back as its first 22,000 characters, never split inside one.
  std::string title;
  for (int i = 0; i < 24'000; ++i) title += "\xc3\xa9";
  FakeHttpsServer server(test::certificates(), [&](const RecordedRequest&) {
    return CannedResponse{200, {}, summary_json(12, 345, title)};
  });
  const auto client = validate_broker_url(server.origin() + "/", test::certificates().ca_file);
  const std::string text = read_broker_summary_text(client, kGrant, 12, 345);
  size_t characters = 0;
  for (unsigned char ch : text) characters += (ch & 0xC0) != 0x80;
  EXPECT_EQ(characters, 22'000u);
  EXPECT_EQ(text.back(), '\xa9');

  EXPECT_EQ(cut_to_characters("ab\xc3\xa9" "c", 3), "ab\xc3\xa9");
  EXPECT_EQ(cut_to_characters("ab", 5), "ab");
  EXPECT_EQ(cut_to_characters(std::string(22'001, 'x'), 22'000).size(), 22'000u);
}

}  // namespace
}  // namespace vesk::github
