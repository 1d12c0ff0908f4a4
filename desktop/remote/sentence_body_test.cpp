#include "desktop/remote/sentence_body.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "desktop/remote/preview_tunnel.hpp"
#include "desktop/remote/server_connection_error.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::remote {
namespace {

struct Told : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct ToldMore : Told {
  using Told::Told;
};

// The sentence a failing body rejects the call with.
std::string rejection(const std::exception_ptr& failure) {
  return vesk::testing::failure_text<ipc::TextError>([&] {
    sentence_body<Told, std::invalid_argument>([&]() -> int { std::rethrow_exception(failure); });
  });
}

TEST(SentenceBody, ListedFailuresKeepTheirSentenceAndOthersGetTheFixedOne) {
  const struct {
    std::exception_ptr failure;
    std::string sentence;
  } cases[] = {
      {std::make_exception_ptr(ipc::TextError("as it was")), "as it was"},
      {std::make_exception_ptr(Told("told")), "told"},
      {std::make_exception_ptr(ToldMore("told more")), "told more"},
      {std::make_exception_ptr(std::invalid_argument("second kind")), "second kind"},
      {std::make_exception_ptr(std::runtime_error("internal detail")), kRemoteBodyBroke},
      {std::make_exception_ptr(std::out_of_range("map::at")), kRemoteBodyBroke},
  };
  for (const auto& c : cases) EXPECT_EQ(rejection(c.failure), c.sentence);
  EXPECT_EQ(sentence_body<Told>([] { return 7; }), 7);
}

// The server's text reaches the call whole, a NUL it quotes included, also when a preview's
// disconnection reason carries it.
TEST(SentenceBody, AServerTextIsKeptWhole) {
  const std::string said = std::string("remote frame: a") + '\0' + "b";
  for (const std::exception_ptr& failure :
       {std::make_exception_ptr(ServerConnectionError::remembered(said)),
        std::make_exception_ptr(PreviewError(said))}) {
    try {
      sentence_body<ServerConnectionError, PreviewError>(
          [&]() -> int { std::rethrow_exception(failure); });
      ADD_FAILURE() << "the body did not fail";
    } catch (const ipc::TextError& error) {
      EXPECT_EQ(error.message(), said);
    }
  }
}

}  // namespace
}  // namespace vesk::desktop::remote
