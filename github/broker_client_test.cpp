#include "github/broker_client.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "github/https_fixture.hpp"
#include "github/rest_answers.hpp"
#include "github/user_tokens.hpp"

namespace vesk::github {
namespace {

using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::RecordedRequest;

const std::string kGrant = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234";  // 43 characters

BrokerClient client_for(const FakeHttpsServer& server) {
  return validate_broker_url(server.origin() + "/", test::certificates().ca_file);
}

const char* text_of(const auto& result) {
  return std::holds_alternative<BrokerErrorKind>(result)
             ? broker_error_text(std::get<BrokerErrorKind>(result))
             : "ok";
}

TEST(BrokerAddress, AcceptsOnlyAnHttpsBaseWithTheRootPath) {
  struct Case {
    const char* address;
    bool accepted;
  };
  for (const Case& c : {
           Case{"https://broker.example.com/", true},
           Case{"https://broker.example.com", true},
           Case{"https://broker.example.com:8443/", true},
           Case{"https://broker.example.com/v1/", false},
           Case{"http://broker.example.com/", false},
           Case{"https://user@broker.example.com/", false},
           Case{"https://user:pw@broker.example.com/", false},
           Case{"https://broker.example.com/?a=1", false},
           Case{"https://broker.example.com/#top", false},
           Case{"broker.example.com", false},
           Case{"", false},
       }) {
    EXPECT_EQ(parse_broker_url(c.address).has_value(), c.accepted) << c.address;
    if (!c.accepted) {
      try {
        validate_broker_url(c.address);
        ADD_FAILURE() << c.address;
      } catch (const BrokerAddressError& e) {
        EXPECT_STREQ(e.what(), "The Vesk GitHub broker address is invalid.");
      }
    }
  }
  // Everything after a NUL counts: the address is refused, not cut.
  EXPECT_FALSE(parse_broker_url(std::string_view("https://broker.example.com\0.evil.test", 37)));
  EXPECT_EQ(validate_broker_url("https://broker.example.com").base(),
            "https://broker.example.com/");
  EXPECT_EQ(validate_broker_url("https://broker.example.com").origin_text(),
            "https://broker.example.com");
}

TEST(BrokerAddress, ComesFromTheEnvironmentOrTheBuiltInAddress) {
  ::unsetenv("VESK_OFFICIAL_GITHUB_BROKER_URL");
  auto built_in = broker_base_url();
  ASSERT_TRUE(built_in.has_value());
  EXPECT_EQ(built_in->origin_text(), "https://broker.vesk.invalid/");
  ::setenv("VESK_OFFICIAL_GITHUB_BROKER_URL", "", 1);
  EXPECT_FALSE(broker_base_url().has_value());
  ::setenv("VESK_OFFICIAL_GITHUB_BROKER_URL", "https://b.example.com:8443", 1);
  EXPECT_EQ(broker_base_url()->origin_text(), "https://b.example.com:8443");
  ::setenv("VESK_OFFICIAL_GITHUB_BROKER_URL", "https://b.example.com/x", 1);
  EXPECT_THROW(broker_base_url(), BrokerAddressError);
  ::setenv("VESK_OFFICIAL_GITHUB_BROKER_URL", "https://b.example.com/\xFF", 1);
  EXPECT_EQ(broker_base_url()->origin_text(), "https://broker.vesk.invalid/");
  ::unsetenv("VESK_OFFICIAL_GITHUB_BROKER_URL");
}

TEST(BrokerChecks, GrantIdsAuthorizeAddressesAndRepositoryReferences) {
  EXPECT_TRUE(is_broker_grant_id(kGrant));
  for (const std::string& bad :
       {kGrant.substr(1), kGrant + "a", kGrant.substr(1) + "+", kGrant.substr(1) + "/",
        kGrant.substr(2) + "\xc3\xa9", std::string()}) {
    EXPECT_FALSE(is_broker_grant_id(bad)) << bad;
  }

  struct Url {
    const char* text;
    bool ok;
  };
  for (const Url& c : {Url{"https://github.com/login/oauth/authorize?client_id=1&state=2", true},
                       Url{"https://github.com:443/login/oauth/authorize", true},
                       Url{"https://github.com:8443/login/oauth/authorize", false},
                       Url{"http://github.com/login/oauth/authorize", false},
                       Url{"https://github.com/login/oauth/other", false},
                       Url{"https://github.com/login/oauth/authorize#x", false},
                       Url{"https://u@github.com/login/oauth/authorize", false},
                       Url{"https://evil.com/login/oauth/authorize", false}}) {
    EXPECT_EQ(is_github_authorize_url(c.text), c.ok) << c.text;
  }

  EXPECT_EQ(parse_repository_reference("12:345"), (RepositoryReference{12, 345}));
  EXPECT_EQ(parse_repository_reference("18446744073709551615:1"),
            (RepositoryReference{18446744073709551615ull, 1}));
  for (const char* bad : {"0:345", "012:345", "+12:345", ":345", "12:", "12-345", "12:345:6", "345",
                          "18446744073709551616:1", " 12:345"}) {
    try {
      parse_repository_reference(bad);
      ADD_FAILURE() << bad;
    } catch (const RepositoryReferenceError& e) {
      EXPECT_STREQ(e.what(), "Choose a GitHub repository.");
    }
  }
}

TEST(BrokerCall, SendsOnePostWithTheFixedHeadersAndBody) {
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest& r) {
    if (r.target == "/v1/pull") {
      return CannedResponse{409, {}, ""};
    }
    return CannedResponse{200, {}, "{\"ok\":true}\n"};
  });
  const auto client = client_for(server);
  auto receipt = broker_revoke(client, kGrant);
  ASSERT_TRUE(std::holds_alternative<Receipt>(receipt));
  EXPECT_TRUE(std::get<Receipt>(receipt).ok);
  EXPECT_EQ(text_of(broker_pull(client, std::nullopt, 42)),
            std::string(broker_error_text(BrokerErrorKind::PullChanged)));
  EXPECT_EQ(text_of(broker_pull(client, kGrant, 1)),
            std::string("The pull request changed or closed. Read the latest revision."));

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/revoke");
  EXPECT_EQ(seen[0].body, "{}");
  EXPECT_EQ(seen[0].header("accept"), "application/json");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer " + kGrant);
  EXPECT_EQ(seen[1].body, "42");
  EXPECT_FALSE(seen[1].has_header("authorization"));
  EXPECT_EQ(seen[2].body, "1");
}

TEST(BrokerCall, WritesRequestRecordsInTheirKeyOrder) {
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest&) {
    return CannedResponse{422, {}, ""};
  });
  const auto client = client_for(server);
  GitHubPrRevision revision{std::string(40, 'a'), std::string(40, 'b')};
  broker_files(client, kGrant, 7, revision, 2);
  Review review{7, revision, {"Looks fine.", {{"src/a.cc", 3, GitHubReviewSide::Left, "why?"}}}};
  auto published = broker_request_review(client, kGrant, review);
  EXPECT_STREQ(
      text_of(published),
      "The Vesk GitHub service refused this request. Check the connection code or review.");
  broker_grant(client, kGrant, {12, 345});
  broker_connect(client, kGrant, {kGrant, kGrant});
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  const std::string rev =
      "{\"headSha\":\"" + std::string(40, 'a') + "\",\"baseSha\":\"" + std::string(40, 'b') + "\"}";
  EXPECT_EQ(seen[0].body, "{\"number\":7,\"revision\":" + rev + ",\"page\":2}");
  EXPECT_EQ(
      seen[1].body,
      "{\"number\":7,\"revision\":" + rev +
          ",\"draft\":{\"body\":\"Looks fine.\",\"comments\":[{\"path\":\"src/a.cc\",\"line\":3,"
          "\"side\":\"LEFT\",\"body\":\"why?\"}]}}");
  EXPECT_EQ(seen[2].body, "{\"installationId\":12,\"repositoryId\":345}");
  EXPECT_EQ(seen[3].body, "{\"attemptId\":\"" + kGrant + "\",\"code\":\"" + kGrant + "\"}");
}

// A review is read strictly: it is what the owner approved, so a key it does not know refuses it.
TEST(BrokerRecords, AReviewWithAKeyOfItsOwnIsRefused) {
  const std::string rev = R"({"headSha":"h","baseSha":"b"})";
  const std::string draft = R"({"body":"x"})";
  struct Case {
    std::string text;
    bool reads;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"number":7,"revision":)" + rev + R"(,"draft":)" + draft + "}", true},
           {R"({"number":7,"revision":)" + rev + R"(,"draft":)" + draft + R"(,"event":"APPROVE"})",
            false},
           {R"({"number":-1,"revision":)" + rev + R"(,"draft":)" + draft + "}", false},
           {R"({"number":7,"revision":)" + rev + "}", false},
       }) {
    bool read = true;
    try {
      core::json::from_str<Review>(c.text);
    } catch (const core::json::Error&) {
      read = false;
    }
    EXPECT_EQ(read, c.reads) << c.text;
  }
}

TEST(BrokerCall, MapsEachStatusToItsKind) {
  struct Case {
    unsigned status;
    std::string body;
    const char* text;
  };
  const std::string receipt = "{\"ok\":false}";
  const char* unavailable = "The Vesk GitHub service is unavailable. Try again in a moment.";
  for (const Case& c : {
           Case{200, receipt, "ok"},
           Case{201, receipt, unavailable},
           Case{204, "", unavailable},
           Case{302, "", unavailable},
           Case{401, "", "The Vesk GitHub session expired or was disconnected. Connect again."},
           Case{403, "", "GitHub refused access to the selected installation or repository."},
           Case{404, "", "GitHub refused access to the selected installation or repository."},
           Case{409, "", "The pull request changed or closed. Read the latest revision."},
           Case{422, "",
                "The Vesk GitHub service refused this request. Check the connection code or "
                "review."},
           Case{400, "", unavailable},
           Case{410, "", unavailable},
           Case{500, "", unavailable},
           Case{200, receipt + "\n \t\r", "ok"},
           Case{200, receipt + "x", unavailable},
           Case{200, receipt + receipt, unavailable},
           Case{200, "{\"ok\":\"true\"}", unavailable},
       }) {
    FakeHttpsServer server(test::certificates(), [&](const RecordedRequest&) {
      return CannedResponse{c.status, {}, c.body};
    });
    EXPECT_STREQ(text_of(broker_disconnect(client_for(server), kGrant)), c.text)
        << c.status << " " << c.body;
  }
}

TEST(BrokerCall, ABadBearerSendsNothing) {
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest&) {
    return CannedResponse{200, {}, "{\"ok\":true}"};
  });
  const auto client = client_for(server);
  for (const std::string& bad : {kGrant.substr(1), kGrant + "x", kGrant.substr(1) + "+",
                                 kGrant.substr(1) + "/", kGrant.substr(1) + "\n"}) {
    EXPECT_STREQ(text_of(broker_revoke(client, bad)),
                 "The Vesk GitHub session expired or was disconnected. Connect again.");
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(BrokerCall, AnswersAreCappedAt600000Bytes) {
  for (size_t size : {600000u, 600001u}) {
    std::string body = "{\"ok\":true}";
    body.resize(size, ' ');
    FakeHttpsServer server(test::certificates(), [&](const RecordedRequest&) {
      return CannedResponse{200, {}, body};
    });
    EXPECT_STREQ(
        text_of(broker_revoke(client_for(server), kGrant)),
        size == 600000 ? "ok" : "The Vesk GitHub service is unavailable. Try again in a moment.");
  }
}

TEST(BrokerCall, RedirectsStayWithinTheBaseOrigin) {
  FakeHttpsServer elsewhere(test::certificates(), [](const RecordedRequest&) {
    return CannedResponse{200, {}, "{\"ok\":true}"};
  });
  FakeHttpsServer server(test::certificates(), [&](const RecordedRequest& r) {
    if (r.target == "/v1/revoke") return CannedResponse{308, {{"location", "/v1/moved"}}, ""};
    if (r.target == "/v1/moved") return CannedResponse{200, {}, "{\"ok\":true}"};
    return CannedResponse{307, {{"location", elsewhere.origin() + "/v1/disconnect"}}, ""};
  });
  const auto client = client_for(server);
  EXPECT_STREQ(text_of(broker_revoke(client, kGrant)), "ok");
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer " + kGrant);
  EXPECT_STREQ(text_of(broker_disconnect(client, kGrant)),
               "The Vesk GitHub service is unavailable. Try again in a moment.");
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

TEST(BrokerCall, ReadsTheSummaryAndPullRecords) {
  const std::string summary =
      "{\"repository\":{\"installationId\":12,\"id\":345,\"fullName\":\"o/r\",\"private\":true},"
      "\"pullRequests\":[],\"workflowRuns\":[],\"checks\":[]}";
  FakeHttpsServer server(test::certificates(), [&](const RecordedRequest&) {
    return CannedResponse{200, {}, summary};
  });
  auto read = broker_summary(client_for(server), kGrant);
  ASSERT_TRUE(std::holds_alternative<GitHubSummary>(read));
  EXPECT_EQ(std::get<GitHubSummary>(read).repository, (GitHubRepository{12, 345, "o/r", true}));
  EXPECT_EQ(server.requests()[0].body, "{}");
}

TEST(BrokerCall, AGrantOfAnotherRepositoryIsRevoked) {
  const std::string asked = "{\"installationId\":1,\"id\":2,\"fullName\":\"o/r\",\"private\":true}";
  std::string answered;
  FakeHttpsServer server(test::certificates(), [&](const RecordedRequest& r) {
    if (r.target == "/v1/grant")
      return CannedResponse{
          200, {}, "{\"repository\":" + answered + ",\"token\":\"" + kGrant + "\"}"};
    return CannedResponse{200, {}, "{}"};
  });
  const auto client = client_for(server);
  const auto revokes = [&] {
    size_t count = 0;
    for (const RecordedRequest& r : server.requests()) {
      if (r.target == "/v1/revoke") {
        EXPECT_EQ(r.header("authorization"), "Bearer " + kGrant);
        ++count;
      }
    }
    return count;
  };
  for (const std::string& other :
       {std::string("{\"installationId\":1,\"id\":3,\"fullName\":\"o/x\",\"private\":true}"),
        std::string("{\"installationId\":7,\"id\":2,\"fullName\":\"o/r\",\"private\":true}")}) {
    answered = other;
    const size_t before = revokes();
    EXPECT_STREQ(text_of(broker_grant(client, kGrant, {1, 2})),
                 broker_error_text(BrokerErrorKind::Unavailable))
        << other;
    EXPECT_EQ(revokes(), before + 1) << other;
  }
  answered = asked;
  const auto granted = broker_grant(client, kGrant, {1, 2});
  ASSERT_TRUE(std::holds_alternative<ScopedGrant>(granted));
  EXPECT_EQ(std::get<ScopedGrant>(granted).repository, (GitHubRepository{1, 2, "o/r", true}));
  EXPECT_EQ(revokes(), 2u);
}

TEST(BrokerCall, NoTokenReachesAnErrorTextOrTheProcessOutput) {
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest& r) {
    if (r.target == "/v1/grant")
      return CannedResponse{200, {}, "{\"repository\":1,\"token\":\"" + kGrant + "\"}"};
    return CannedResponse{500, {}, "token " + kGrant};
  });
  ::setenv("CURL_VERBOSE", "1", 1);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  std::vector<std::string> texts;
  const auto client = client_for(server);
  texts.push_back(text_of(broker_revoke(client, kGrant)));
  texts.push_back(text_of(broker_grant(client, kGrant, {1, 2})));
  texts.push_back(text_of(broker_revoke(client, kGrant.substr(1) + "!")));
  try {
    read_scoped_grant("{\"repository\":{},\"token\":\"" + kGrant + "\"}");
  } catch (const SecretRecordError& e) {
    texts.push_back(e.what());
  }
  try {
    read_linked_account("{\"identity\":{\"id\":1,\"login\":\"x\"},\"token\":7" + kGrant + "}");
  } catch (const SecretRecordError& e) {
    texts.push_back(e.what());
  }
  try {
    read_minted_installation_token("{\"token\":\"" + kGrant +
                                   "\",\"expires_at\":1,\"permissions\":{}}");
  } catch (const SecretRecordError& e) {
    texts.push_back(e.what());
  }
  try {
    read_token_response("{\"access_token\":\"" + kGrant + "\",\"expires_in\":\"" + kGrant + "\"}");
  } catch (const SecretRecordError& e) {
    texts.push_back(e.what());
  }
  const std::string out =
      ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  ::unsetenv("CURL_VERBOSE");
  ASSERT_EQ(texts.size(), 7u);
  for (const auto& t : texts) EXPECT_EQ(t.find(kGrant.substr(1, 20)), std::string::npos) << t;
  EXPECT_EQ(out.find(kGrant.substr(1, 20)), std::string::npos) << out;
  EXPECT_EQ(texts[3], "The GitHub repository grant could not be read.");
}

}  // namespace
}  // namespace vesk::github
