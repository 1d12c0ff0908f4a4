#include "rpc/operation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/thrown.hpp"

namespace vesk::rpc {
namespace {

// One row per method, in table order: its canonical form, whether the server journals it, a
// result as the server answers it, and for methods with fields the expected form of the array
// form ("" for methods without fields).
struct Row {
  std::string name;
  std::string text;
  bool journaled;
  std::string result;
  std::string array_form;
};

const std::string kCheckout =
    R"({"path":"/srv/app","gitCommonDir":"/srv/app/.git","gitIdentity":"2049:131","branch":null,"head":"abc"})";

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"land", R"({"method":"land","from":)" + kCheckout + "}", true, R"("Landed.")",
       "struct variant Operation::Land with 1 element"},
      {"beginTurn", R"({"method":"beginTurn"})", false,
       R"({"head":"abc","states":{"a.txt":{"staged":null,"unstaged":"modified","original_path":null,)"
       R"("digest":{"Metadata":[5,1700000000123456789]}}},"truncated":false})",
       ""},
      {"endTurn",
       R"({"method":"endTurn","begin":{"head":null,"states":{},"truncated":false},)"
       R"("window":{"started_at":-5,"ended_at":10,"shared":true}})",
       false,
       R"({"startedAt":-5,"endedAt":10,"shared":true,"truncated":false,)"
       R"("files":[{"path":"a.txt","originalPath":null,"kind":"added"}]})",
       "struct variant Operation::EndTurn with 2 elements"},
      {"createWorktree", R"({"method":"createWorktree","path":"/srv/wt","branch":"feature"})", true,
       kCheckout, "struct variant Operation::CreateWorktree with 2 elements"},
      {"directory", R"({"method":"directory","path":"src"})", false,
       R"({"entries":[{"name":"a","kind":"directory","symlink":false,"ignored":true}],"truncated":false})",
       "struct variant Operation::Directory with 1 element"},
      {"read", R"({"method":"read","path":"a.txt"})", false, R"({"content":"hi","hash":"h"})",
       "struct variant Operation::Read with 1 element"},
      {"image", R"({"method":"image","path":"i.png"})", false,
       R"({"mime":"image/png","data":"AAE="})", "struct variant Operation::Image with 1 element"},
      {"write", R"({"method":"write","path":"a.txt","content":"x","expectedHash":null})", true,
       R"({"content":"x","hash":"h"})", "struct variant Operation::Write with 3 elements"},
      {"search",
       R"({"method":"search","directory":"","query":"ma","includeIgnored":false,"includeHidden":true})",
       false, R"([{"path":"main.c","ignored":false}])",
       "struct variant Operation::Search with 4 elements"},
      {"create", R"({"method":"create","directory":"src","name":"n","folder":true})", true,
       R"("src/n")", "struct variant Operation::Create with 3 elements"},
      {"rename", R"({"method":"rename","path":"a","name":"b"})", true, R"("b")",
       "struct variant Operation::Rename with 2 elements"},
      {"delete", R"({"method":"delete","path":"a"})", true, "null",
       "struct variant Operation::Delete with 1 element"},
      {"diff",
       R"({"method":"diff","path":"a","originalPath":"o","source":{"kind":"commit","hash":"abc"}})",
       false, R"({"original":null,"modified":"x"})",
       "struct variant Operation::Diff with 3 elements"},
      {"stage", R"({"method":"stage","paths":["a","b"]})", true, "null",
       "struct variant Operation::Stage with 1 element"},
      {"unstage", R"({"method":"unstage","path":"a","originalPath":null})", true, "null",
       "struct variant Operation::Unstage with 2 elements"},
      {"commit",
       R"({"method":"commit","summary":"s","description":"","amend":true,"allowPushed":false})",
       true, "null", "struct variant Operation::Commit with 4 elements"},
      {"lastMessage", R"({"method":"lastMessage"})", false, R"({"summary":"s","description":"d"})",
       ""},
      {"branch", R"({"method":"branch"})", false,
       R"({"branch":"main","upstream":"origin/main","ahead":1,"behind":0,"remote":"origin","rewritten":false})",
       ""},
      {"push", R"({"method":"push"})", true, "null", ""},
      {"history", R"({"method":"history","limit":4294967295})", false,
       R"([{"hash":"h","shortHash":"h","subject":"s","author":"a","timestamp":1,"pushed":true}])",
       "struct variant Operation::History with 1 element"},
      {"commitFiles", R"({"method":"commitFiles","hash":"abc"})", false,
       R"([{"path":"a","originalPath":null,"kind":"modified","lines":{"added":1,"removed":0}}])",
       "struct variant Operation::CommitFiles with 1 element"},
      {"fetch", R"({"method":"fetch"})", true, "null", ""},
      {"pull", R"({"method":"pull","kind":"rebase"})", true, "null",
       "struct variant Operation::Pull with 1 element"},
      {"forcePush", R"({"method":"forcePush"})", true, "null", ""},
      {"status", R"({"method":"status"})", false,
       R"([[{"path":"a","originalPath":null,"staged":null,"unstaged":"untracked","stagedLines":null,)"
       R"("unstagedLines":{"added":1,"removed":0}}],null])",
       ""},
      {"pr", R"({"method":"pr"})", false,
       R"({"number":7,"title":"t","url":"u","state":"open","isDraft":false,"review":null,"headBranch":"b",)"
       R"("headSha":"abc","baseBranch":"main","mergeState":"clean","autoMerge":false,)"
       R"("checks":[{"name":"ci / test","state":"failed","detailsUrl":"https://x.test/j/1"}]})",
       ""},
      {"prForm", R"({"method":"prForm"})", false, R"({"headBranch":"b","remote":"origin","bases":["main"],"defaultBase":"main","needsPush":true,"suggestedTitle":"t"})", ""},
      {"createPr",
       R"({"method":"createPr","request":{"base":"main","title":"t","body":"b","draft":false}})",
       true, R"({"url":"https://example.test/pull/7"})",
       "struct variant Operation::CreatePr with 1 element"},
      {"mergeMethods", R"({"method":"mergeMethods"})", false, R"(["merge","squash"])", ""},
      {"prAction", R"({"method":"prAction","number":7,"action":{"kind":"close"},"head":null})", true,
       "null", "struct variant Operation::PrAction with 3 elements"},
      {"prFiles", R"({"method":"prFiles","number":7,"head":"abc","page":1})", false,
       R"({"files":[{"filename":"a","status":"modified","additions":1,"deletions":0,"patch":null}],"nextPage":2})", "struct variant Operation::PrFiles with 3 elements"},
      {"prDiscussion", R"({"method":"prDiscussion","number":7})", false, R"({"comments":[],"reviews":[],"threads":[],"threadsError":null})",
       "struct variant Operation::PrDiscussion with 1 element"},
      {"prComment", R"({"method":"prComment","number":7,"body":"hi"})", true, "null",
       "struct variant Operation::PrComment with 2 elements"},
      {"reply", R"({"method":"reply","thread":"T","body":"hi"})", true, "null",
       "struct variant Operation::Reply with 2 elements"},
      {"resolve", R"({"method":"resolve","thread":"T","resolved":true})", true, "null",
       "struct variant Operation::Resolve with 2 elements"},
      {"checkLog", R"({"method":"checkLog","detailsUrl":"https://x.test/j/1","failedOnly":false})",
       false, R"({"text":"log","truncated":false})",
       "struct variant Operation::CheckLog with 2 elements"},
      {"discard", R"({"method":"discard","paths":["a"]})", true, "null",
       "struct variant Operation::Discard with 1 element"},
      {"draftCommit", R"({"method":"draftCommit","agent":"claude","style":"plain"})", true,
       R"({"summary":"s","description":"d","agentLabel":"Claude Code"})",
       "struct variant Operation::DraftCommit with 2 elements"},
      {"draftPr", R"({"method":"draftPr","base":"main","agent":"auto","style":"g"})", true,
       R"({"title":"t","body":"b","agentLabel":"Codex"})",
       "struct variant Operation::DraftPr with 3 elements"},
      {"createGithubRemote",
       R"({"method":"createGithubRemote","request":{"owner":"o","name":"n","visibility":"private","push":true}})",
       true, "null", "struct variant Operation::CreateGithubRemote with 1 element"},
      {"githubAccount", R"({"method":"githubAccount"})", false,
       R"({"login":"me","organizations":["org"]})", ""},
      {"removeWorktree", R"({"method":"removeWorktree","force":false,"mergedHead":null})", true,
       R"({"branch":"b","branchDeleted":true,"branchKeptReason":null})",
       "struct variant Operation::RemoveWorktree with 2 elements"},
      {"ports", R"({"method":"ports"})", false, "[3000,8080]", ""},
  };
  return table;
}

// The failure text of reading `text`, without its place; checks that a failure read from text
// carries one.
std::string text_failure(std::string_view text) {
  try {
    read_operation(text);
  } catch (const json::Error& e) {
    EXPECT_TRUE(e.has_place()) << text;
    return e.text();
  }
  return "(no failure)";
}

// The failure text of reading `text` through a parsed value.
std::string value_failure(std::string_view text) {
  return testing::failure_text<json::Error>([&] { read_operation(json::parse(text)); });
}

// Both readers fail alike.
std::string failure(std::string_view text) {
  std::string from_text = text_failure(text);
  EXPECT_EQ(value_failure(text), from_text) << text;
  return from_text;
}

// The array form of a canonical object: the method, then every field's value in order.
std::string array_form(const std::string& canonical, size_t drop_last = 0) {
  const json::Value object = json::parse(canonical);
  json::Array elements;
  for (const auto& [key, value] : object.as_object()) elements.push_back(value);
  elements.resize(elements.size() - drop_last);
  return json::to_string(json::Value(std::move(elements)));
}

std::string all_names() {
  std::string list = "one of ";
  for (size_t i = 0; i < rows().size(); ++i) {
    if (i) list += ", ";
    list += "`" + rows()[i].name + "`";
  }
  return list;
}

TEST(OperationTest, EveryMethodRoundTripsByNameIndexAndArrayForm) {
  ASSERT_EQ(rows().size(), kOperationCount);
  for (size_t i = 0; i < rows().size(); ++i) {
    const Row& row = rows()[i];
    SCOPED_TRACE(row.name);
    const Operation op = read_operation(row.text);
    EXPECT_EQ(op.index(), i);
    EXPECT_EQ(method_name(op), row.name);
    EXPECT_EQ(journaled(op), row.journaled);
    EXPECT_EQ(write_operation(op), row.text);
    EXPECT_EQ(read_operation(json::parse(row.text)), op);

    // The index in place of the name, from text and from a parsed value.
    std::string by_index = row.text;
    const std::string tag = R"("method":")" + row.name + "\"";
    by_index.replace(by_index.find(tag), tag.size(), "\"method\":" + std::to_string(i));
    EXPECT_EQ(read_operation(by_index), op);
    EXPECT_EQ(read_operation(json::parse(by_index)), op);

    // The array form: every field by position; one short fails with the method's own text.
    EXPECT_EQ(read_operation(array_form(row.text)), op);
    EXPECT_EQ(read_operation(json::parse(array_form(row.text))), op);
    if (!row.array_form.empty()) {
      const size_t fields = json::parse(row.text).as_object().size() - 1;
      EXPECT_EQ(failure(array_form(row.text, 1)),
                "invalid length " + std::to_string(fields - 1) + ", expected " + row.array_form);
    } else {
      EXPECT_EQ(failure("[\"" + row.name + "\",1]"), "invalid length 1, expected 0 elements in sequence");
    }

    // The answer decodes as the method's result and writes back the same.
    std::visit(
        [&](const auto& alt) {
          using Op = std::decay_t<decltype(alt)>;
          EXPECT_EQ(json::to_string(read_result<Op>(json::parse(row.result))), row.result);
        },
        static_cast<const Operation::variant&>(op));
  }
}

TEST(OperationTest, MethodIsReadWhereverItStands) {
  EXPECT_EQ(read_operation(R"({"path":"p","method":"read"})"), Operation{operation::Read{"p"}});
  EXPECT_EQ(read_operation(R"({"kind":"rebase","method":"pull"})"),
            read_operation(R"({"method":"pull","kind":"rebase"})"));
  EXPECT_EQ(read_operation(R"({"method":5,"path":"p"})"), Operation{operation::Read{"p"}});
  EXPECT_EQ(read_operation(R"({"method":42})"), Operation{operation::Ports{}});
  // A source whose tag follows its hash.
  const Operation diff = read_operation(
      R"({"method":"diff","path":"a","source":{"hash":"h","kind":"commit"}})");
  EXPECT_EQ(diff, (Operation{operation::Diff{"a", std::nullopt, core::changes::DiffCommit{"h"}}}));
}

TEST(OperationTest, MethodsWithoutFieldsIgnoreEveryOtherKey) {
  EXPECT_EQ(read_operation(R"({"method":"beginTurn","path":"x"})"), Operation{operation::BeginTurn{}});
  EXPECT_EQ(read_operation(R"({"method":"fetch","paths":["a"],"x":{"y":[1,null]}})"),
            Operation{operation::Fetch{}});
  EXPECT_EQ(read_operation(json::parse(R"({"paths":7,"method":"status"})")), Operation{operation::Status{}});
}

TEST(OperationTest, MethodIdentifierFailures) {
  EXPECT_EQ(failure(R"({"method":"Read","path":"a"})"), "unknown variant `Read`, expected " + all_names());
  EXPECT_EQ(failure(R"({"method":43})"),
            "invalid value: integer `43`, expected variant index 0 <= i < 43");
  EXPECT_EQ(failure(R"({"method":-1})"), "invalid type: integer `-1`, expected variant identifier");
  EXPECT_EQ(failure(R"({"method":5.0})"),
            "invalid type: floating point `5.0`, expected variant identifier");
  EXPECT_EQ(failure(R"({"method":true})"), "invalid type: boolean `true`, expected variant identifier");
  EXPECT_EQ(failure(R"({"method":null})"), "invalid type: null, expected variant identifier");
  EXPECT_EQ(failure(R"({"method":["read"]})"), "invalid type: sequence, expected variant identifier");
  EXPECT_EQ(failure(R"({"path":"a"})"), "missing field `method`");
  EXPECT_EQ(failure("{}"), "missing field `method`");
  EXPECT_EQ(failure("[]"), "missing field `method`");
  EXPECT_EQ(failure(R"("read")"),
            "invalid type: string \"read\", expected internally tagged enum Operation");
  EXPECT_EQ(failure("7"), "invalid type: integer `7`, expected internally tagged enum Operation");
  // Repeated keys only reach the text reader: a parsed value keeps one entry per key.
  EXPECT_EQ(text_failure(R"({"method":"read","method":"read","path":"a"})"), "duplicate field `method`");
}

TEST(OperationTest, FieldsFollowTheRecordRules) {
  struct Case {
    std::string text;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {R"({"method":"read"})", "missing field `path`"},
      {R"({"method":"create"})", "missing field `directory`"},
      {R"({"method":"search","directory":"","query":"q","includeIgnored":true})",
       "missing field `includeHidden`"},
      {R"({"method":"search","directory":"","query":"q","includeIgnored":true,"includeHidden":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"method":"diff","path":"a"})", "missing field `source`"},
      {R"({"method":"diff","originalPath":"a"})", "missing field `path`"},
      {R"({"method":"diff","path":"a","source":{"kind":"commit"}})", "missing field `hash`"},
      {R"({"method":"commit","summary":"s","amend":false,"allowPushed":false})",
       "missing field `description`"},
      {R"({"method":"history","limit":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"method":"history","limit":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"method":"history","limit":10.5})", "invalid type: floating point `10.5`, expected u32"},
      {R"({"method":"history","limit":"5"})", "invalid type: string \"5\", expected u32"},
      {R"({"method":"prDiscussion","number":7.0})", "invalid type: floating point `7.0`, expected u32"},
      {R"({"method":"stage","paths":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"method":"stage","paths":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"method":"read","path":null})", "invalid type: null, expected a string"},
      {R"({"method":"pull","kind":"Rebase"})",
       "unknown variant `Rebase`, expected `fastForward` or `rebase`"},
      {R"({"method":"draftCommit","agent":"omp","style":"s"})",
       "unknown variant `omp`, expected one of `auto`, `claude`, `codex`, `opencode`"},
      {R"({"method":"checkLog","detailsURL":"u","details_url":"u","failedOnly":true})",
       "missing field `detailsUrl`"},
      {R"({"method":"checkLog","detailsUrl":"u","failedOnly":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"method":"resolve","thread":"T","resolved":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"method":"removeWorktree","mergedHead":null})", "missing field `force`"},
      {R"({"method":"prFiles","number":7,"page":1})", "missing field `head`"},
      {R"({"method":"land","from":{"path":"/p","gitCommonDir":"/p/.git","gitIdentity":"1:2"}})",
       "missing field `head`"},
      {R"({"method":"prAction","number":7,"action":{"kind":"merge","method":"squash"},"head":null})",
       "missing field `auto`"},
      {R"({"method":"prAction","number":7,"action":{"kind":"rebase"}})",
       "unknown variant `rebase`, expected one of `merge`, `close`, `reopen`, `markReady`, `markDraft`"},
      {R"({"method":"createPr","request":{"base":"main","title":"t","body":""}})", "missing field `draft`"},
      {R"({"method":"createGithubRemote","request":{"owner":"o","name":"n","visibility":"internal","push":true}})",
       "unknown variant `internal`, expected `private` or `public`"},
      {R"({"method":"prComment","number":-1,"body":"b"})", "invalid value: integer `-1`, expected u32"},
      {R"(["write","a","x"])", "invalid length 2, expected struct variant Operation::Write with 3 elements"},
      {R"(["read","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["beginTurn",null])", "invalid length 1, expected 0 elements in sequence"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.failure) << c.text;

  // An operation is taken whole before its method is known, so its fields follow the rules of a
  // taken value from text too: a one-name enum field names the forms it accepts, takes an empty
  // object under its name, and surplus elements are counted.
  EXPECT_EQ(failure(R"({"method":"pull","kind":{}})"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(failure(R"({"method":"pull","kind":1})"),
            "invalid type: integer `1`, expected string or map");
  EXPECT_EQ(failure(R"({"method":"draftCommit","agent":{"claude":null,"codex":null},"style":""})"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(failure(R"({"method":"land","from":["/p","/p/.git","1:2",null,"abc","x"]})"),
            "invalid length 6, expected 5 elements in sequence");
  EXPECT_EQ(read_operation(R"({"method":"pull","kind":{"rebase":{}}})"),
            read_operation(R"({"method":"pull","kind":"rebase"})"));

  // Repeated keys, which only text can carry: a field twice fails even when the first is null;
  // a key that names no field may come any number of times.
  EXPECT_EQ(text_failure(R"({"method":"read","path":"a","path":"a"})"), "duplicate field `path`");
  EXPECT_EQ(text_failure(R"({"method":"write","expectedHash":null,"path":"a","content":"","expectedHash":"h"})"),
            "duplicate field `expectedHash`");
  EXPECT_EQ(text_failure(R"({"method":"prComment","number":1,"body":"a","body":"b"})"),
            "duplicate field `body`");
  EXPECT_EQ(read_operation(R"({"method":"read","note":[1],"path":"a","note":{}})"),
            Operation{operation::Read{"a"}});
}

TEST(OperationTest, OptionalFieldsAreNoneWhenAbsentAndAlwaysWritten) {
  const Operation write = read_operation(R"({"method":"write","path":"a","content":"x"})");
  EXPECT_EQ(write, (Operation{operation::Write{"a", "x", std::nullopt}}));
  EXPECT_EQ(write_operation(write), R"({"method":"write","path":"a","content":"x","expectedHash":null})");
  EXPECT_EQ(read_operation(R"(["write","a","x",null])"), write);
  EXPECT_EQ(write_operation(read_operation(R"({"method":"diff","path":"a","source":{"kind":"head","hash":"h"}})")),
            R"({"method":"diff","path":"a","originalPath":null,"source":{"kind":"head"}})");
  EXPECT_EQ(write_operation(read_operation(R"({"method":"removeWorktree","force":false})")),
            R"({"method":"removeWorktree","force":false,"mergedHead":null})");
  EXPECT_EQ(write_operation(read_operation(R"({"method":"prAction","number":7,"action":{"kind":"close"}})")),
            R"({"method":"prAction","number":7,"action":{"kind":"close"},"head":null})");
  EXPECT_EQ(read_operation(R"({"method":"reply","thread":"T","body":"hi","note":1})"),
            (Operation{operation::Reply{"T", "hi"}}));
  EXPECT_EQ(std::get<operation::PrDiscussion>(read_operation(R"({"method":"prDiscussion","number":4294967295})")).number,
            4294967295u);
  EXPECT_EQ(read_operation(R"({"method":"stage","paths":[]})"), Operation{operation::Stage{}});
  EXPECT_EQ(std::get<operation::Pull>(read_operation(R"({"method":"pull","kind":{"rebase":null}})")).kind,
            core::changes::PullKind::Rebase);
  EXPECT_EQ(std::get<operation::Commit>(read_operation(
                R"({"method":"commit","summary":"s","description":"","amend":false,"allowPushed":true})"))
                .description,
            "");
}

// An answer is read under the rules of the frame text it came in: keys the result does not have
// are skipped, a key given twice or a missing one refuses it.
TEST(OperationTest, AnswersRefuseARepeatedKey) {
  struct Row {
    std::string answer;
    std::string failure;  // "(no failure)": the answer reads
  };
  const auto image = [](const std::string& answer) {
    return testing::failure_text<json::Error>(
        [&] { read_result<operation::Image>(json::parse(answer)); });
  };
  const auto draft = [](const std::string& answer) {
    return testing::failure_text<json::Error>(
        [&] { read_result<operation::DraftCommit>(json::parse(answer)); });
  };
  for (const Row& row : std::vector<Row>{
           {R"({"mime":"image/png","data":"AA==","size":10})", "(no failure)"},
           {R"(["image/png","AA=="])", "(no failure)"},
           {R"({"mime":"image/png","data":"AA==","mime":"image/gif"})", "duplicate field `mime`"},
           {R"({"data":"AA=="})", "missing field `mime`"},
       }) {
    SCOPED_TRACE(row.answer);
    EXPECT_EQ(image(row.answer), row.failure);
  }
  for (const Row& row : std::vector<Row>{
           {R"({"summary":"s","description":"","agentLabel":"Claude"})", "(no failure)"},
           {R"({"summary":"s","description":"d"})", "missing field `agentLabel`"},
           {R"({"summary":"s","description":"d","agentLabel":"a","summary":"t"})",
            "duplicate field `summary`"},
           {R"({"summary":"s","description":1,"agentLabel":"a"})",
            "invalid type: integer `1`, expected a string"},
       }) {
    SCOPED_TRACE(row.answer);
    EXPECT_EQ(draft(row.answer), row.failure);
  }
}

TEST(OperationTest, ReadsFromTextCarryTheirPlace) {
  try {
    read_operation("{\"method\":\"read\",\n\"path\":1}");
    FAIL() << "read";
  } catch (const json::Error& e) {
    EXPECT_EQ(e.line(), 2u);
    EXPECT_EQ(e.text(), "invalid type: integer `1`, expected a string");
  }
}

TEST(OperationTest, EndTurnReadFromAParsedValueKeepsPresentDayTimes) {
  const std::string text =
      R"({"method":"endTurn","begin":{"head":"h","states":{"big.bin":{"staged":null,"unstaged":"modified",)"
      R"("original_path":null,"digest":{"Metadata":[300000,1754000000123456789]}}},"truncated":false},)"
      R"("window":{"started_at":1754000000,"ended_at":1754000100,"shared":false}})";
  const Operation op = read_operation(json::parse(text));
  EXPECT_EQ(write_operation(op), text);
  EXPECT_EQ(read_operation(text), op);
}

TEST(OperationTest, OperationsEmbedInRecordsThroughTheirCodec) {
  // A record that carries an operation reads it with the same rules (the index form included).
  std::vector<Operation> list = json::from_str<std::vector<Operation>>(R"([{"method":17},["read","a"]])");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], Operation{operation::Branch{}});
  EXPECT_EQ(json::to_string(list), R"([{"method":"branch"},{"method":"read","path":"a"}])");
}

}  // namespace
}  // namespace vesk::rpc
