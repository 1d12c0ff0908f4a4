// Compares our JSON reader and writer with nlohmann::json in one run, text to record and record to
// text on both sides:
//   large: one 32 MiB document of long strings with escapes;
//   small: 1,000 small message records, each its own document;
//   escaped: a 1 MiB terminal snapshot of coloured lines, a \u escape every few bytes;
//   many long: 256 escaped strings of 128 KiB in one document, where a reader that sizes each
//   string's room by the rest of the input turns quadratic;
//   repeats: an object of 240 KB and one of 768 KB whose keys all stand twice, read as untyped
//   values, against objects of the same sizes whose keys stand once (our reader on both sides).
// Prints the best time of several rounds per side and ends with `ratio NAME: VALUE` lines
// (our time / the reference's time, nlohmann's unless the row names another; below 1.0 is
// faster).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "bench/best_of.hpp"

namespace bench {

using vesk::bench::best_of;

struct FileText {
  std::string path;
  uint64_t size = 0;
  std::string text;
};
VESK_JSON_RECORD(FileText, .module("bench").fields(VESK_FIELD(path), VESK_FIELD(size), VESK_FIELD(text)))
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(FileText, path, size, text)

struct LargeDoc {
  std::vector<FileText> files;
};
VESK_JSON_RECORD(LargeDoc, .module("bench").fields(VESK_FIELD(files)))
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(LargeDoc, files)

struct Message {
  uint64_t id = 0;
  std::string kind;
  std::string session;
  uint32_t seq = 0;
  bool ok = false;
  double elapsed = 0;
  std::string data;
  std::vector<std::string> tags;
};
VESK_JSON_RECORD(Message, .module("bench").fields(
    VESK_FIELD(id), VESK_FIELD(kind), VESK_FIELD(session), VESK_FIELD(seq), VESK_FIELD(ok),
    VESK_FIELD(elapsed), VESK_FIELD(data), VESK_FIELD(tags)))
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Message, id, kind, session, seq, ok, elapsed, data, tags)

// A line of source-like text with quotes, backslashes, tabs and non-ASCII letters.
std::string long_text(uint32_t seed, size_t bytes) {
  static const char* pieces[] = {"if (a == \"b\") {", "\treturn x\\y;", "  // caf\xc3\xa9 na\xc3\xafve",
                                 "path = \"C:\\\\dir\\\\file\";", "\xe2\x82\xac 12.50", "}"};
  std::string s;
  while (s.size() < bytes) {
    s += pieces[seed++ % 6];
    s += '\n';
  }
  return s;
}

LargeDoc make_large() {
  LargeDoc doc;
  size_t total = 0;
  for (uint32_t i = 0; total + 16 + 24 * 1024 < 32u << 20; ++i) {
    FileText f;
    f.path = "src/module_" + std::to_string(i) + "/file.cpp";
    f.text = long_text(i, 16384 + (i % 7) * 1024);
    f.size = f.text.size();
    total += vesk::core::json::to_string(f).size() + 1;
    doc.files.push_back(std::move(f));
  }
  return doc;
}

std::vector<Message> make_small() {
  std::vector<Message> out;
  for (uint32_t i = 0; i < 1000; ++i) {
    Message m;
    m.id = 1000000 + i;
    m.kind = i % 3 ? "output" : "status";
    m.session = "session-" + std::to_string(i % 17);
    m.seq = i;
    m.ok = i % 5 != 0;
    m.elapsed = 0.25 * i;
    m.data = "line " + std::to_string(i) + "\r\n\x1b[32mok\x1b[0m \"done\"";
    m.tags = {"a", "bb"};
    out.push_back(std::move(m));
  }
  return out;
}

struct Snapshot {
  std::string id;
  std::string data;
  uint32_t seq = 0;
};
VESK_JSON_RECORD(Snapshot, .module("bench").fields(VESK_FIELD(id), VESK_FIELD(data), VESK_FIELD(seq)))
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Snapshot, id, data, seq)

// What a coloured build log leaves on a terminal: an escape sequence around every few words.
Snapshot make_snapshot() {
  Snapshot snap{"4f1c2a9e-0b7d-4e51-9a36-2d8c1f0e7b64", {}, 9000};
  for (uint32_t i = 0; snap.data.size() < (1u << 20); ++i) {
    snap.data += "\x1b[1;3" + std::to_string(i % 8) + "m[" + std::to_string(i) + "/9000]\x1b[0m ";
    snap.data += "\x1b[32mcompiling\x1b[0m src/unit_" + std::to_string(i) + ".cpp \x1b[2m(" +
                 std::to_string(i % 97) + " ms)\x1b[0m\r\n";
  }
  return snap;
}

// An object of `distinct` keys of one width, each given `times` times in a row of all of them:
// the two texts of the same `distinct * times` are the same size.
std::string keyed_object(size_t distinct, size_t times) {
  std::string text = "{";
  char key[32];
  for (size_t t = 0; t < times; ++t) {
    for (size_t i = 0; i < distinct; ++i) {
      std::snprintf(key, sizeof key, "\"k%06zu\":1", i);
      if (text.size() > 1) text += ',';
      text += key;
    }
  }
  return text + "}";
}

// The best wall time of `rounds` runs, in seconds, of our side and of the reference.
struct Result {
  const char* name;
  double ours;
  double theirs;
  const char* reference = "nlohmann";
};

}  // namespace bench

int main() {
  using namespace bench;
  namespace json = vesk::core::json;
  std::vector<Result> results;
  size_t sink = 0;

  LargeDoc large = make_large();
  const std::string large_text = json::to_string(large);
  std::printf("large document: %zu bytes, %zu strings\n", large_text.size(), large.files.size());
  if (json::to_string(json::from_str<LargeDoc>(large_text)) != large_text ||
      nlohmann::json::parse(large_text).get<LargeDoc>().files.size() != large.files.size()) {
    std::fprintf(stderr, "the large document does not read back\n");
    return 1;
  }
  results.push_back({"parse_large",
                     best_of(5, [&] { sink += json::from_str<LargeDoc>(large_text).files.size(); }),
                     best_of(5, [&] {
                       sink += nlohmann::json::parse(large_text).get<LargeDoc>().files.size();
                     })});
  results.push_back({"write_large", best_of(5, [&] { sink += json::to_string(large).size(); }),
                     best_of(5, [&] { sink += nlohmann::json(large).dump().size(); })});
  results.push_back({"parse_large_untyped",
                     best_of(5, [&] { sink += json::parse(large_text).is_object(); }),
                     best_of(5, [&] { sink += nlohmann::json::parse(large_text).is_object(); })});

  const Snapshot snapshot = make_snapshot();
  const std::string snapshot_text = json::to_string(snapshot);
  std::printf("escaped snapshot: %zu bytes of text, %zu of JSON\n", snapshot.data.size(),
              snapshot_text.size());
  if (json::from_str<Snapshot>(snapshot_text).data != snapshot.data ||
      nlohmann::json::parse(snapshot_text).get<Snapshot>().data != snapshot.data) {
    std::fprintf(stderr, "the escaped snapshot does not read back\n");
    return 1;
  }
  results.push_back({"parse_escaped",
                     best_of(5, [&] { sink += json::from_str<Snapshot>(snapshot_text).data.size(); }),
                     best_of(5, [&] {
                       sink += nlohmann::json::parse(snapshot_text).get<Snapshot>().data.size();
                     })});

  LargeDoc many_long;
  for (uint32_t i = 0; i < 256; ++i) {
    many_long.files.push_back({"f" + std::to_string(i), 0, long_text(i, 128 * 1024)});
  }
  const std::string many_long_text = json::to_string(many_long);
  std::printf("many long strings: %zu bytes, %zu strings\n", many_long_text.size(),
              many_long.files.size());
  results.push_back({"parse_many_long",
                     best_of(3, [&] { sink += json::from_str<LargeDoc>(many_long_text).files.size(); }),
                     best_of(3, [&] {
                       sink += nlohmann::json::parse(many_long_text).get<LargeDoc>().files.size();
                     })});

  std::vector<Message> small = make_small();
  std::vector<std::string> small_texts;
  for (const auto& m : small) small_texts.push_back(json::to_string(m));
  const int loops = 20;
  results.push_back({"parse_small",
                     best_of(5,
                             [&] {
                               for (int l = 0; l < loops; ++l)
                                 for (const auto& t : small_texts) sink += json::from_str<Message>(t).seq;
                             }),
                     best_of(5, [&] {
                       for (int l = 0; l < loops; ++l)
                         for (const auto& t : small_texts) sink += nlohmann::json::parse(t).get<Message>().seq;
                     })});
  results.push_back({"write_small",
                     best_of(5,
                             [&] {
                               for (int l = 0; l < loops; ++l)
                                 for (const auto& m : small) sink += json::to_string(m).size();
                             }),
                     best_of(5, [&] {
                       for (int l = 0; l < loops; ++l)
                         for (const auto& m : small) sink += nlohmann::json(m).dump().size();
                     })});

  // Every key given twice costs what the same size of keys given once costs.
  for (const auto& [name, keys] : {std::pair{"parse_repeats_240k", size_t{10000}},
                                   std::pair{"parse_repeats_768k", size_t{32000}}}) {
    const std::string repeats = keyed_object(keys, 2);
    const std::string once = keyed_object(2 * keys, 1);
    if (repeats.size() != once.size() || json::parse(repeats).as_object().size() != keys ||
        !json::parse(repeats).as_object().repeated("k000000")) {
      std::fprintf(stderr, "the objects of repeated keys are not what they should be\n");
      return 1;
    }
    std::printf("%s: %zu bytes, %zu keys each twice against %zu once\n", name, repeats.size(), keys,
                2 * keys);
    results.push_back({name, best_of(5, [&] { sink += json::parse(repeats).as_object().size(); }),
                       best_of(5, [&] { sink += json::parse(once).as_object().size(); }),
                       "no repeats"});
  }

  std::printf("(checksum %zu)\n", sink);
  for (const auto& r : results) {
    std::printf("%-20s ours %9.3f ms   %-10s %9.3f ms\n", r.name, r.ours * 1e3, r.reference,
                r.theirs * 1e3);
  }
  for (const auto& r : results) std::printf("ratio %s: %.3f\n", r.name, r.ours / r.theirs);
  return 0;
}
