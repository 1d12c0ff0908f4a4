#include "core/turns/turn_records.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/json/json.hpp"
#include "testing/json_table.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::turns {
namespace {

template <class T>
std::string value_failure(std::string_view text) {
  return testing::failure_text<json::Error>([&] { json::from_value<T>(json::parse(text)); });
}

TEST(TurnRecordsTest, SnapshotsTravelSnakeCaseWithCapitalisedDigests) {
  TurnSnapshot snapshot;
  snapshot.states["b.txt"] = PathState{std::nullopt, ChangeKind::Modified, std::nullopt, MissingDigest{}};
  snapshot.states["a.txt"] = PathState{ChangeKind::Renamed, std::nullopt, "old.txt", LinkDigest{"t"}};
  snapshot.states["c.bin"] = PathState{std::nullopt, ChangeKind::TypeChanged, std::nullopt,
                                       MetadataDigest{7, static_cast<unsigned __int128>(1) << 100}};
  snapshot.states["d.txt"] = PathState{ChangeKind::Added, std::nullopt, std::nullopt, ContentDigest{"ab"}};
  snapshot.states["e.txt"] = PathState{std::nullopt, ChangeKind::Untracked, std::nullopt, UnavailableDigest{}};
  testing::expect_json_rows<TurnSnapshot>({
      {"every digest",
            R"({"head":null,"states":{)"
            R"("a.txt":{"staged":"renamed","unstaged":null,"original_path":"old.txt","digest":{"Link":"t"}},)"
            R"("b.txt":{"staged":null,"unstaged":"modified","original_path":null,"digest":"Missing"},)"
            R"("c.bin":{"staged":null,"unstaged":"typeChanged","original_path":null,"digest":{"Metadata":[7,1267650600228229401496703205376]}},)"
            R"("d.txt":{"staged":"added","unstaged":null,"original_path":null,"digest":{"Content":"ab"}},)"
            R"("e.txt":{"staged":null,"unstaged":"untracked","original_path":null,"digest":"Unavailable"}},)"
            R"("truncated":false})",
       snapshot, "states",
       // A parsed value holds integers up to 64 bits; the 128-bit time reads from text only.
       /*reads_from_value=*/false},
  });
  EXPECT_EQ(json::from_value<TurnSnapshot>(json::parse(R"({"states":{"x":{"digest":"Missing"}},"truncated":true})")),
            (TurnSnapshot{std::nullopt, {{"x", PathState{{}, {}, {}, MissingDigest{}}}}, true}));
}

TEST(TurnRecordsTest, SnapshotReadFailures) {
  EXPECT_EQ(value_failure<TurnSnapshot>(R"({"head":"h","truncated":false})"), "missing field `states`");
  EXPECT_EQ(value_failure<PathState>(R"({"staged":null})"), "missing field `digest`");
  EXPECT_NE(value_failure<Digest>(R"("Content")"), "read");
  EXPECT_NE(value_failure<Digest>(R"({"Metadata":[1]})"), "read");
  EXPECT_NE(value_failure<Digest>(R"({"Metadata":[1,18446744073709551616]})"), "read");
}

TEST(TurnRecordsTest, TurnChangesTravelCamelCase) {
  const TurnChanges changes{-5, 10, true, false,
                            {{"a.txt", std::nullopt, TurnChangeKind::Staged},
                             {"b.txt", "old.txt", TurnChangeKind::Reverted}}};
  testing::expect_json_rows<TurnChanges>({
      {"two files",
       R"({"startedAt":-5,"endedAt":10,"shared":true,"truncated":false,"files":[)"
       R"({"path":"a.txt","originalPath":null,"kind":"staged"},)"
       R"({"path":"b.txt","originalPath":"old.txt","kind":"reverted"}]})",
       changes, "files"},
  });
  testing::expect_json_rows<TurnFile>({
      {"no original path", R"({"path":"a.txt","originalPath":null,"kind":"staged"})",
       changes.files[0], "path"},
      {"renamed", R"({"path":"b.txt","originalPath":"old.txt","kind":"reverted"})",
       changes.files[1], "kind"},
  });
  EXPECT_EQ(value_failure<TurnFile>(R"({"path":"a","kind":"Staged"})"),
            "unknown variant `Staged`, expected one of `added`, `modified`, `staged`, `deleted`, "
            "`committed`, `reverted`");
  EXPECT_EQ(value_failure<TurnChanges>(R"({"startedAt":1.5})"),
            "invalid type: floating point `1.5`, expected i64");
  testing::expect_json_rows<TurnWindow>({
      {"snake case", R"({"started_at":1,"ended_at":2,"shared":false})", TurnWindow{1, 2, false},
       "started_at"},
  });
  const int64_t max = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(TurnWindow::from_seconds(std::numeric_limits<uint64_t>::max(), 7, true),
            (TurnWindow{max, 7, true}));
}

}  // namespace
}  // namespace vesk::core::turns
