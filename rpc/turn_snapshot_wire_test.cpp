// The turn records as they cross the wire: alone, and inside an endTurn request, which the
// server reads from the buffered operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/turns/turn_records.hpp"
#include "rpc/request.hpp"
#include "testing/json_table.hpp"
#include "testing/thrown.hpp"

namespace vesk::rpc {
namespace {

namespace json = core::json;
namespace turns = core::turns;
using testing::reads_from_text;
using testing::reads_from_value;

TEST(TurnSnapshotWireTest, FormsOfTheFourRecords) {
  testing::expect_canonical(turns::TurnSnapshot{}, R"({"head":null,"states":{},"truncated":false})");
  testing::expect_reads(R"({"states":{},"truncated":false})", turns::TurnSnapshot{},
                        R"({"head":null,"states":{},"truncated":false})");
  testing::expect_reads(R"({"digest":"Missing"})", turns::PathState{{}, {}, {}, turns::MissingDigest{}},
                        R"({"staged":null,"unstaged":null,"original_path":null,"digest":"Missing"})");
  testing::expect_reads(R"({"Unavailable":null})", turns::Digest{turns::UnavailableDigest{}},
                        R"("Unavailable")");
  testing::expect_reads(R"({"Content":"abc"})", turns::Digest{turns::ContentDigest{"abc"}},
                        R"({"Content":"abc"})");
  testing::expect_canonical(turns::TurnWindow{-5, 10, true},
                            R"({"started_at":-5,"ended_at":10,"shared":true})");
  // Paths in ascending byte order.
  turns::TurnSnapshot three;
  for (const char* path : {"b.txt", "a.txt", "B.txt"}) {
    three.states[path] = turns::PathState{{}, {}, {}, turns::MissingDigest{}};
  }
  const std::string written = json::to_string(three);
  EXPECT_LT(written.find("\"B.txt\""), written.find("\"a.txt\""));
  EXPECT_LT(written.find("\"a.txt\""), written.find("\"b.txt\""));
}

TEST(TurnSnapshotWireTest, Refusals) {
  const auto snapshot = reads_from_value<turns::TurnSnapshot>();
  const auto path_state = reads_from_value<turns::PathState>();
  const auto digest = reads_from_value<turns::Digest>();
  const auto digest_text = reads_from_text<turns::Digest>();
  const auto window = reads_from_value<turns::TurnWindow>();
  testing::expect_refusals({
      {R"({"head":"abc","truncated":false})", snapshot, "missing field `states`"},
      {R"({"head":"abc","states":{}})", snapshot, "missing field `truncated`"},
      {R"(["abc",{}])", snapshot, "invalid length 2, expected struct TurnSnapshot with 3 elements"},
      {R"({"staged":"modified"})", path_state, "missing field `digest`"},
      {R"({"staged":"Modified","digest":"Missing"})", path_state,
       "unknown variant `Modified`, expected one of `added`, `modified`, `deleted`, `renamed`, "
       "`copied`, `typeChanged`, `untracked`, `conflicted`"},
      {R"({"Metadata":[1]})", digest,
       "invalid length 1, expected tuple variant Digest::Metadata with 2 elements"},
      {R"({"Metadata":[1]})", digest_text,
       "invalid length 1, expected tuple variant Digest::Metadata with 2 elements at line 1 column 15"},
      {R"({"Metadata":[-1,0]})", digest, "invalid value: integer `-1`, expected u64"},
      {R"({"Metadata":[0,-1]})", digest, "invalid value: integer `-1`, expected u128"},
      {R"({"Sha":"x"})", digest,
       "unknown variant `Sha`, expected one of `Content`, `Metadata`, `Link`, `Missing`, `Unavailable`"},
      {R"({"started_at":9223372036854775808,"ended_at":0,"shared":true})", window,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"ended_at":0,"shared":true})", window, "missing field `started_at`"},
  });
  EXPECT_NE(testing::failure_text<json::Error>([&] { digest(R"("Content")"); }), "(no failure)");
  // A modification time above 2^64 ns reads from text.
  EXPECT_EQ(json::from_str<turns::Digest>(R"({"Metadata":[1,1180591620717411303424]})"),
            (turns::Digest{turns::MetadataDigest{1, static_cast<unsigned __int128>(1) << 70}}));
}

// What the server wrote in its answer to beginTurn comes back inside endTurn and reads again,
// from the text and from the buffered request.
TEST(TurnSnapshotWireTest, ASnapshotRoundTripsInsideAnEndTurnRequest) {
  turns::TurnSnapshot begin;
  begin.head = "0123456789abcdef0123456789abcdef01234567";
  begin.states["big.bin"] = turns::PathState{
      {}, core::changes::ChangeKind::Modified, {},
      turns::MetadataDigest{300000, static_cast<unsigned __int128>(1766000000) * 1000000000}};
  begin.states["gone.txt"] =
      turns::PathState{core::changes::ChangeKind::Deleted, {}, {}, turns::MissingDigest{}};
  const Request request = request::Worktree{
      RemoteCheckout{"/p", "/p/.git", "1:2", "main", "h"},
      Operation{operation::EndTurn{begin, turns::TurnWindow{1766000000, 1766000100, false}}}};
  const std::string text = json::to_string(request);
  EXPECT_NE(text.find(R"("big.bin":{"staged":null,"unstaged":"modified","original_path":null,"digest":{"Metadata":[300000,1766000000000000000]}})"),
            std::string::npos)
      << text;
  EXPECT_EQ(json::from_str<Request>(text), request);
  EXPECT_EQ(json::from_value<Request>(json::parse(text)), request);

  // Read from the buffered operation, a unit digest may hold an empty object under its name, and
  // a digest's forms are those of a buffered value, from text as from a parsed value.
  const auto with_digest = [&](std::string_view digest) {
    std::string changed = text;
    const std::string missing = R"("digest":"Missing")";
    changed.replace(changed.find(missing), missing.size(), "\"digest\":" + std::string(digest));
    return changed;
  };
  const Request same = json::from_str<Request>(with_digest(R"({"Missing":{}})"));
  EXPECT_EQ(same, request);
  for (const auto& read : {reads_from_text<Request>(), reads_from_value<Request>()}) {
    const auto fails = [&](std::string_view digest) {
      return testing::failure_text<json::Error>([&] { read(with_digest(digest)); });
    };
    EXPECT_TRUE(fails("5").starts_with("invalid type: integer `5`, expected string or map"));
    EXPECT_TRUE(fails(R"({"Content":"a","Link":"b"})")
                    .starts_with("invalid value: map, expected map with a single key"));
    EXPECT_TRUE(fails(R"({"Metadata":[1,2,3]})")
                    .starts_with("invalid length 3, expected 2 elements in sequence"));
  }
}

}  // namespace
}  // namespace vesk::rpc
