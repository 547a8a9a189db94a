// The offline mock answers the pipelines the page builds, and a collection
// exported to JSON Lines and imported into another comes back the same,
// number ids included.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/bridge/backend.hpp"
#include "core/documents/rules.hpp"
#include "core/documents/transfer.hpp"
#include "core/mock/mock_bridge.hpp"

namespace kestova::documents {
namespace {

Json J(const char* text) { return Json::parse(text); }

// Fills "people" with five documents whose gaps matter to the cases: Cy has no tags, Ed has no
// age, and the ids 7 and "7" differ only in type. The id 9007199254740993 is 2^53 + 1, which a
// double would round to 9007199254740992.
void seed(mock::MockBridge& m) {
  const char* docs[] = {
      R"({"_id":"a","name":"Ada","age":36,"tags":["math","rust"],"active":true})",
      R"({"_id":"b","name":"Bo","age":25,"tags":["go"],"active":false})",
      R"({"_id":7,"name":"Cy","age":41,"active":true})",
      R"({"_id":"7","name":"Di","age":30,"tags":["rust"]})",
      R"({"_id":9007199254740993,"name":"Ed","note":"big id"})",
  };
  Json list = Json::array();
  for (const char* d : docs) list.push_back(J(d));
  const Json reply = m.call("documentImport", Json{{"collection", "people"}, {"documents", list}});
  // A fatal assertion needs a function returning void, and a failure here leaves only seed, not
  // the test that called it.
  ASSERT_EQ(reply["inserted"], 5) << reply.dump();
}

// Ids are compared as dumped JSON, so the number gives 7 and the text gives "7" with its quotes. A
// document without an _id is dumped whole, so it shows up in the failure message.
std::vector<std::string> idsOf(const Json& reply) {
  std::vector<std::string> out;
  for (const Json& d : documentsOf(reply)) out.push_back(d.contains("_id") ? d["_id"].dump() : d.dump());
  return out;
}

TEST(MockAggregate, AnswersThePagesPipelines) {
  mock::MockBridge m;
  seed(m);
  struct Case {
    const char* name;
    QueryForm form;
    std::vector<std::string> ids;
  };
  auto with = [](auto change) {
    QueryForm f;
    change(f);
    return f;
  };
  // Page numbers count from 0 and a page asks for one document more than its size: size 2 with
  // page 1 passes over a and b and expects three ids. With gt 30, Di at exactly 30 is left out,
  // and so is Ed, who has no age.
  const Case cases[] = {
      {"all, insertion order", QueryForm{}, {"\"a\"", "\"b\"", "7", "\"7\"", "9007199254740993"}},
      {"page size 2, page 2", with([](QueryForm& f) { f.pageSize = 2; f.page = 1; }), {"7", "\"7\"", "9007199254740993"}},
      {"gt on numbers", with([](QueryForm& f) { f.filter = J(R"({"Gt":{"field":"age","value":30}})"); }), {"\"a\"", "7"}},
      {"number 7 is not the text 7",
       with([](QueryForm& f) { f.filter = J(R"({"Eq":{"field":"_id","value":7}})"); }), {"7"}},
      {"text 7", with([](QueryForm& f) { f.filter = J(R"({"Eq":{"field":"_id","value":"7"}})"); }), {"\"7\""}},
      {"contains in a list", with([](QueryForm& f) { f.filter = J(R"({"Contains":{"field":"tags","value":"rust"}})"); }),
       {"\"a\"", "\"7\""}},
      {"contains in a text", with([](QueryForm& f) { f.filter = J(R"({"Contains":{"field":"note","value":"big"}})"); }),
       {"9007199254740993"}},
      {"in and ne", with([](QueryForm& f) {
         // In keeps Ada, Bo and Cy, then Ne drops Bo, whose active is false.
         f.filter = J(R"({"And":[{"In":{"field":"name","values":["Ada","Bo","Cy"]}},{"Ne":{"field":"active","value":false}}]})");
       }),
       {"\"a\"", "7"}},
      {"sort descending, skip, limit", with([](QueryForm& f) {
         // By age downwards the order is Cy 41, Ada 36, Di 30, Bo 25; skipping one and taking two
         // leaves Ada and Di.
         f.sortField = "age";
         f.descending = true;
         f.skip = 1;
         f.limit = 2;
       }),
       {"\"a\"", "\"7\""}},
      {"sort ascending puts the missing first", with([](QueryForm& f) { f.sortField = "age"; }),
       {"9007199254740993", "\"b\"", "\"7\"", "\"a\"", "7"}},
  };
  for (const Case& c : cases) {
    const Json reply = m.call("documentAggregate", Json{{"collection", "people"}, {"pipeline", pagePipeline(c.form)}});
    ASSERT_EQ(reply["ok"], true) << c.name << reply.dump();
    EXPECT_EQ(idsOf(reply), c.ids) << c.name;
  }
  // Count follows the same filter, skip and limit.
  QueryForm counted;
  // Ages 36, 41 and 30 pass the filter and the skip takes one away, so the count is 2.
  counted.filter = J(R"({"Gte":{"field":"age","value":30}})");
  counted.skip = 1;
  const Json count = m.call("documentAggregate", Json{{"collection", "people"}, {"pipeline", countPipeline(counted)}});
  EXPECT_EQ(countOf(documentsOf(count)), Json(2)) << count.dump();
  // Project keeps the id unless it is dropped by name.
  QueryForm projected;
  projected.projection = {"name"};
  projected.pageSize = 1;
  EXPECT_EQ(documentsOf(m.call("documentAggregate", Json{{"collection", "people"}, {"pipeline", pagePipeline(projected)}})),
            J(R"([{"_id":"a","name":"Ada"},{"_id":"b","name":"Bo"}])"));
  projected.projection = {"name", "age", "tags", "_id"};
  // With include off the list names the fields to drop, so only active is left of Ada.
  projected.include = false;
  EXPECT_EQ(documentsOf(m.call("documentAggregate", Json{{"collection", "people"}, {"pipeline", pagePipeline(projected)}}))[0],
            J(R"({"active":true})"));
  // Any other stage keeps the not-available answer.
  const Json group = m.call("documentAggregate",
                            Json{{"collection", "people"}, {"pipeline", J(R"([{"Match":"All"},{"Group":{"by":"x"}}])")}});
  EXPECT_EQ(group["ok"], false);
  EXPECT_NE(group["error"].get<std::string>().find("not available in mock mode"), std::string::npos);
}

TEST(MockAggregate, NumberIdsAreAddressedExactly) {
  mock::MockBridge m;
  seed(m);
  // Deleting the number 7 leaves the text "7".
  m.call("documentDelete", Json{{"collection", "people"}, {"id", idFromJson("7")}});
  QueryForm all;
  EXPECT_EQ(idsOf(m.call("documentAggregate", Json{{"collection", "people"}, {"pipeline", pagePipeline(all)}})),
            (std::vector<std::string>{"\"a\"", "\"b\"", "\"7\"", "9007199254740993"}));
  // The big id is updated, not its rounded neighbour.
  m.call("documentUpdate", Json{{"collection", "people"}, {"id", idFromJson("9007199254740993")}, {"set", {{"x", 1}}}});
  // Only the updated document has x. An id that had passed through a double would have become
  // 9007199254740992 and would not have found Ed.
  const Json big = m.call("documentAggregate",
                          Json{{"collection", "people"}, {"pipeline", J(R"([{"Match":{"Eq":{"field":"x","value":1}}}])")}});
  EXPECT_EQ(idsOf(big), (std::vector<std::string>{"9007199254740993"}));
  // The id is given as JSON text here, so it means "7" and not the number. The replacement drops
  // age and tags but keeps the _id, which the new body does not carry.
  const Json replaced = m.operation("/document/replace",
                                    Json{{"collection", "people"}, {"id", "7"}, {"document", {{"name", "Dee"}}}});
  EXPECT_EQ(replaced["ok"], true) << replaced.dump();
  const Json dee = m.call("documentAggregate",
                          Json{{"collection", "people"}, {"pipeline", J(R"([{"Match":{"Eq":{"field":"name","value":"Dee"}}}])")}});
  EXPECT_EQ(documentsOf(dee), J(R"([{"_id":"7","name":"Dee"}])"));
}

TEST(DocumentTransfer, ExportThenImportGivesTheSameDocuments) {
  mock::MockBridge m;
  seed(m);
  TransferProgress progress;
  std::string file;
  // The writer appends, since the text can arrive in more than one piece: exportDocuments adds a
  // missing final newline by a second write.
  const ExportOutcome out =
      exportDocuments(m, "people", [&](std::string_view s) { file.append(s); }, progress, nullptr);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.count, 5);
  EXPECT_EQ(file.back(), '\n');
  // A blank line in the middle is skipped.
  file.insert(file.find('\n') + 1, "\n");
  TextSource source(file);
  TransferProgress back;
  const ImportOutcome in = importDocuments(m, "copy", source, back, nullptr);
  ASSERT_FALSE(in.fileError) << *in.fileError;
  EXPECT_EQ(in.inserted, 5);
  EXPECT_FALSE(in.error);
  QueryForm all;
  const auto page = [&](const char* c) {
    return documentsOf(m.call("documentAggregate", Json{{"collection", c}, {"pipeline", pagePipeline(all)}}));
  };
  EXPECT_EQ(page("copy"), page("people"));
  EXPECT_EQ(back.documents.load(), 5);
  // The size includes the blank line added above, because the import ends by setting bytesDone to
  // the size of the whole source.
  EXPECT_EQ(back.bytesDone.load(), file.size());
}

TEST(DocumentTransfer, ImportSendsBatchesAndNamesItemsByFilePosition) {
  mock::MockBridge m;
  std::string file;
  // 2005 short lines make batches of 1000, 1000 and 5, as the byte limit is far off.
  const std::size_t n = kImportBatchDocuments * 2 + 5;
  // Line index 1003 is valid JSON but no object, so it passes the check of the file and is refused
  // only as a document.
  for (std::size_t i = 0; i < n; ++i) file += i == kImportBatchDocuments + 3 ? "[1]\n" : "{\"n\":" + std::to_string(i) + "}\n";
  TextSource source(file);
  TransferProgress progress;
  const ImportOutcome out = importDocuments(m, "many", source, progress, nullptr);
  EXPECT_EQ(out.inserted, static_cast<std::int64_t>(n - 1));
  ASSERT_EQ(out.errors.size(), 1u);
  // The bad line is item 3 of the second batch; adding the 1000 documents sent before it gives
  // 1003, counted from 0.
  EXPECT_EQ(out.errors[0]["item"], kImportBatchDocuments + 3);
  // A bad line stops the import before anything is sent.
  TextSource bad("{\"a\":1}\n\n{\"a\":2}\n{oops\n");
  const ImportOutcome refused = importDocuments(m, "none", bad, progress, nullptr);
  EXPECT_EQ(refused.fileError.value_or(""), "line 4 is not valid JSON");
  // A collection named "none" would be listed if the good lines before the broken one had been
  // sent.
  EXPECT_EQ(m.call("documentList", Json::object())["json"]["collections"], J(R"(["many"])"));
}

}  // namespace
}  // namespace kestova::documents
