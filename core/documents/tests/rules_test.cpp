// The form of the Documents page into pipelines, the two filter readers, ids,
// cell and whole-document edits, typed pipelines, index rows and import files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/documents/rules.hpp"

namespace kestova::documents {
namespace {

// Throws on malformed text, so a typo in an expectation stops the test and is not compared as
// null.
Json J(const char* text) { return Json::parse(text); }

// Skip is the form's skip plus page times size: 10 + 2 * 25 = 60. Limit is one more than the page
// size, cut down to what the form's own limit leaves: with limit 30, page 1 asks for 30 - 25 = 5,
// and page 3 would start at 75, past the end, so it asks for 0. The count pipeline takes the
// form's skip and limit as they are and ignores the page.
TEST(DocumentPipelines, PageAndCountFromTheForm) {
  struct Case {
    const char* name;
    QueryForm form;
    const char* page;
    // nullptr leaves the count pipeline of that row unchecked.
    const char* count;
  };
  auto form = [](std::int64_t page, std::int64_t size, std::int64_t skip, std::optional<std::int64_t> limit) {
    QueryForm f;
    f.page = page;
    f.pageSize = size;
    f.skip = skip;
    f.limit = limit;
    return f;
  };
  // Sorting and projecting do not change how many documents match, so the count row for this form
  // expects Match and Count alone.
  QueryForm sorted = form(0, 25, 0, std::nullopt);
  sorted.sortField = "age";
  sorted.descending = true;
  sorted.projection = {"name", "age"};
  sorted.filter = J(R"({"Gt":{"field":"age","value":30}})");
  // include = false makes the list name the fields to leave out; it travels in the Project stage
  // beside the names. The limit of 11 is the page size of 10 plus one.
  QueryForm dropped = form(0, 10, 0, std::nullopt);
  dropped.projection = {"secret"};
  dropped.include = false;
  const Case cases[] = {
      {"first page, nothing set", form(0, 25, 0, std::nullopt), R"([{"Match":"All"},{"Limit":26}])",
       R"([{"Match":"All"},{"Count":{"field":"count"}}])"},
      {"limit 30, page 1 asks 26", form(0, 25, 0, 30), R"([{"Match":"All"},{"Limit":26}])",
       R"([{"Match":"All"},{"Limit":30},{"Count":{"field":"count"}}])"},
      {"limit 30, page 2 asks 5", form(1, 25, 0, 30), R"([{"Match":"All"},{"Skip":25},{"Limit":5}])", nullptr},
      {"limit 0 asks nothing", form(0, 25, 0, 0), R"([{"Match":"All"},{"Limit":0}])",
       R"([{"Match":"All"},{"Limit":0},{"Count":{"field":"count"}}])"},
      {"past the limit asks nothing", form(3, 25, 0, 30), R"([{"Match":"All"},{"Skip":75},{"Limit":0}])", nullptr},
      {"skip 10 on page 3", form(2, 25, 10, std::nullopt), R"([{"Match":"All"},{"Skip":60},{"Limit":26}])",
       R"([{"Match":"All"},{"Skip":10},{"Count":{"field":"count"}}])"},
      {"sort, filter, projection", sorted,
       R"([{"Match":{"Gt":{"field":"age","value":30}}},{"Sort":[{"field":"age","descending":true}]},{"Limit":26},{"Project":{"fields":["name","age"],"include":true}}])",
       R"([{"Match":{"Gt":{"field":"age","value":30}}},{"Count":{"field":"count"}}])"},
      {"projection that drops", dropped, R"([{"Match":"All"},{"Limit":11},{"Project":{"fields":["secret"],"include":false}}])",
       nullptr},
  };
  for (const Case& c : cases) {
    // ordered_json compares object members in sequence, so the order of keys within a stage is
    // part of what is expected.
    EXPECT_EQ(pagePipeline(c.form), J(c.page)) << c.name;
    if (c.count) {
      EXPECT_EQ(countPipeline(c.form), J(c.count)) << c.name;
    }
  }
}

// The readers differ on input they cannot use: a skip or limit text gives no value at all, while a
// page size falls back to 25.
TEST(DocumentPipelines, FieldTexts) {
  struct Whole {
    const char* text;
    std::optional<std::int64_t> want;
  };
  // The text is read as a number and then cut to its whole part, so "1e2" is 100 and " 7.9 " is 7.
  // "0" is a real value and must not be confused with an empty field.
  for (const Whole& c : std::initializer_list<Whole>{
           {"", std::nullopt}, {"  ", std::nullopt}, {"12", 12}, {" 7.9 ", 7}, {"0", 0}, {"-1", std::nullopt},
           {"abc", std::nullopt}, {"1e2", 100}, {"Infinity", std::nullopt}})
    EXPECT_EQ(readWhole(c.text), c.want) << c.text;
  struct Size {
    Json given;
    std::int64_t want;
  };
  // Zero is below the smallest page size and so gives 25, unlike a skip or limit of 0. A string
  // that reads as a number counts as that number: "50" gives 50.
  for (const Size& c : std::initializer_list<Size>{{Json(10), 10}, {Json(0), 25}, {Json(-3), 25}, {Json(1000), 500},
                                                   {Json(12.7), 12}, {Json("50"), 50}, {Json("x"), 25}, {Json(nullptr), 25}})
    EXPECT_EQ(normalisePageSize(c.given), c.want) << c.given.dump();
  EXPECT_EQ(readProjection(" a, ,b ,, c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(readProjection(" , ").empty());
}

// A value text is tried as JSON first: 30 becomes a number, abc does not parse and stays text, and
// "30" typed with its quotes stays a string. No condition gives All, a single one stands alone,
// and two are wrapped in And.
TEST(DocumentFilters, BuilderConditions) {
  struct Case {
    std::vector<Condition> conditions;
    const char* filter;  // nullptr: refused
    const char* error;
    // nullptr leaves the description unchecked.
    const char* description;
  };
  // Field names are trimmed (" age " is sent as age), but a value that is not JSON keeps its
  // spaces as typed. For In, "a, b, 3" is split at the commas and each piece read on its own,
  // which makes 3 a number, while a text that is a JSON array supplies the list directly.
  const Case cases[] = {
      {{}, R"("All")", nullptr, "every document"},
      {{{"age", "Gt", "30"}}, R"({"Gt":{"field":"age","value":30}})", nullptr, "age greater than 30"},
      {{{"name", "Eq", "abc"}}, R"({"Eq":{"field":"name","value":"abc"}})", nullptr, "name equals abc"},
      {{{"code", "Eq", "\"30\""}}, R"({"Eq":{"field":"code","value":"30"}})", nullptr, "code equals \"30\""},
      {{{"name", "Eq", "  two words "}}, R"({"Eq":{"field":"name","value":"  two words "}})", nullptr, nullptr},
      {{{"name", "Ne", ""}}, R"({"Ne":{"field":"name","value":""}})", nullptr, "name does not equal \"\""},
      {{{"tag", "In", "a, b, 3"}}, R"({"In":{"field":"tag","values":["a","b",3]}})", nullptr, "tag is one of a, b, 3"},
      {{{"tag", "In", "[1, \"x\"]"}}, R"({"In":{"field":"tag","values":[1,"x"]}})", nullptr, nullptr},
      {{{" age ", "Gte", "1"}, {"active", "Eq", "true"}},
       R"({"And":[{"Gte":{"field":"age","value":1}},{"Eq":{"field":"active","value":true}}]})", nullptr,
       "age greater than or equal 1 and active equals true"},
      {{{"", "Eq", "x"}, {"age", "Lt", "3"}}, nullptr, "Choose a field.", nullptr},
      {{{"tag", "In", " , "}}, nullptr, "`is one of` needs at least one value.", nullptr},
  };
  for (const Case& c : cases) {
    const FilterReading r = builderFilter(c.conditions);
    const std::string name = c.conditions.empty() ? "none" : c.conditions[0].field + "/" + c.conditions[0].value;
    if (c.filter) {
      EXPECT_FALSE(r.error) << name << ": " << r.error.value_or("");
      EXPECT_EQ(r.filter, J(c.filter)) << name;
    } else {
      EXPECT_EQ(r.error.value_or(""), c.error) << name;
      // One bad condition refuses the whole filter: the row with an empty field also holds a valid
      // age condition, and still nothing may come back that could be sent in part.
      EXPECT_TRUE(r.filter.is_null()) << name;
    }
    if (c.description) {
      EXPECT_EQ(r.description, c.description) << name;
    }
  }
  // Each condition carries its own problem, in order.
  const FilterReading two = builderFilter({{"a", "Eq", "1"}, {"", "Eq", ""}, {"b", "In", ""}});
  ASSERT_EQ(two.problems.size(), 3u);
  // A good condition keeps an empty slot, so that problems[i] always belongs to conditions[i].
  EXPECT_FALSE(two.problems[0]);
  EXPECT_EQ(two.problems[1].value_or(""), "Choose a field.");
  EXPECT_EQ(two.problems[2].value_or(""), "`is one of` needs at least one value.");
}

// The checks go from the outside in: valid JSON, then the kind of value, then exactly one member,
// then a known name, then what that operator takes. A text with several faults reports the
// outermost one.
TEST(DocumentFilters, RawFilterMessagesInOrder) {
  // Spelled out here and not taken from filterNames(), so a change to the names or their order
  // shows up as a failure.
  const std::string names = "All, Eq, Ne, Gt, Gte, Lt, Lte, In, Contains, And";
  struct Case {
    const char* text;
    std::string error;  // "" = accepted
    const char* description;
  };
  // The And row with a nested Or expects the same message as a bare Or, so filters inside a list
  // go through the same checks. An In description shows its list as compact JSON here, whereas the
  // builder shows the text as typed.
  const Case cases[] = {
      {"", "", "every document"},
      {"  \"All\" ", "", "every document"},
      {R"({"Gt":{"field":"age","value":30}})", "", "age greater than 30"},
      {R"({"And":[{"Eq":{"field":"active","value":true}},{"In":{"field":"t","values":["a",2]}}]})", "",
       "active equals true and t is one of [\"a\",2]"},
      {"{nope", "filter is not valid JSON — see the placeholder for examples", nullptr},
      {"[1]", "not a filter — the filters this engine has are " + names + ".", nullptr},
      {"\"Some\"", "not a filter — the filters this engine has are " + names + ".", nullptr},
      {"{}", "a filter carries exactly one of " + names + " — this one carries 0.", nullptr},
      {R"({"Eq":{},"Ne":{}})", "a filter carries exactly one of " + names + " — this one carries 2.", nullptr},
      {R"({"And":{"Eq":{}}})", "And takes a list of filters.", nullptr},
      {R"({"Or":[]})", "unknown filter \"Or\" — the filters this engine has are " + names + ".", nullptr},
      {R"({"And":[{"Eq":{"field":"a","value":1}},{"Or":[]}]})",
       "unknown filter \"Or\" — the filters this engine has are " + names + ".", nullptr},
      {R"({"Gt":5})", "Gt takes an object naming a field.", nullptr},
      {R"({"Gt":{"value":5}})", "Gt needs a field name.", nullptr},
      {R"({"Gt":{"field":"  ","value":5}})", "Gt needs a field name.", nullptr},
      {R"({"In":{"field":"a","values":3}})", "In takes `values`, a list.", nullptr},
      {R"({"Contains":{"field":"a"}})", "Contains needs a value.", nullptr},
  };
  for (const Case& c : cases) {
    const FilterReading r = rawFilter(c.text);
    EXPECT_EQ(r.error.value_or(""), c.error) << c.text;
    if (c.description) {
      EXPECT_EQ(r.description, c.description) << c.text;
    }
  }
}

// The id 9007199254740993 is 2^53 + 1, which a double would turn into 9007199254740992, and
// 18446744073709551615 is the largest unsigned 64-bit value. The number 7 and the string "7" share
// the same text and differ only in json, so json is the form to send back.
TEST(DocumentIds, NumbersStayNumbersAndExact) {
  struct Case {
    const char* document;
    // nullopt means the document has no usable id: it is missing, it is neither a string nor a
    // number, or the document is no object.
    std::optional<std::string> text;
    std::string json;
  };
  const Case cases[] = {
      {R"({"_id":7})", "7", "7"},
      {R"({"_id":"7"})", "7", "\"7\""},
      {R"({"_id":9007199254740993})", "9007199254740993", "9007199254740993"},
      {R"({"_id":18446744073709551615})", "18446744073709551615", "18446744073709551615"},
      {R"({"_id":"a\"b"})", "a\"b", R"("a\"b")"},
      {R"({"name":"x"})", std::nullopt, ""},
      {R"({"_id":{"x":1}})", std::nullopt, ""},
      {R"([1])", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto id = documentId(J(c.document));
    ASSERT_EQ(id.has_value(), c.text.has_value()) << c.document;
    if (!id) continue;
    EXPECT_EQ(id->text, *c.text) << c.document;
    EXPECT_EQ(id->json, c.json) << c.document;
    const Json back = idFromJson(id->json);
    // The dumped texts are compared because == would also accept 7.0 for 7; here the digits
    // themselves must survive the round trip.
    EXPECT_EQ(back.dump(), J(c.document)["_id"].dump()) << c.document;
  }
  EXPECT_TRUE(idFromJson("7").is_number());
  EXPECT_TRUE(idFromJson("\"7\"").is_string());
  // Valid JSON is not enough: an object cannot be an id.
  EXPECT_THROW(idFromJson("{}"), std::exception);
}

// The old value decides how the typed text is read. A number, a boolean or a structured value
// accepts only text of its own kind, a string takes the text as it is, and null or a missing key
// takes JSON where it parses and plain text otherwise.
TEST(DocumentEdits, CellRules) {
  struct Case {
    const char* old;  // nullptr: the key is absent
    const char* typed;
    const char* value;    // expected JSON, nullptr when none
    const char* problem;  // nullptr when none
    bool unchanged;
  };
  // Spaces around a number or boolean are ignored (" 13.5 " gives 13.5), but for a string they are
  // part of the value. 9007199254740995 is beyond what a double holds exactly, so it checks that
  // an edit keeps every digit.
  const Case cases[] = {
      {R"("hi")", " spaced ", R"(" spaced ")", nullptr, false},
      {"12", "12a", nullptr, "This field holds a number.", false},
      {"12", "  ", nullptr, "This field holds a number.", false},
      {"12", "12", nullptr, nullptr, true},
      {"12", " 13.5 ", "13.5", nullptr, false},
      {"9007199254740993", "9007199254740995", "9007199254740995", nullptr, false},
      {"true", "yes", nullptr, "This field holds true or false.", false},
      {"true", " false ", "false", nullptr, false},
      {R"({"a":1})", "{bad", nullptr, "This field holds JSON; what was typed is not JSON.", false},
      {R"({"a":1})", R"({"a":1})", nullptr, nullptr, true},
      {"[1]", "[1,2]", "[1,2]", nullptr, false},
      {"null", "word", R"("word")", nullptr, false},
      {"null", "null", nullptr, nullptr, true},
      {nullptr, "42", "42", nullptr, false},
      {nullptr, "plain text", R"("plain text")", nullptr, false},
      {nullptr, "", R"("")", nullptr, false},
  };
  for (const Case& c : cases) {
    const Json old = c.old ? J(c.old) : Json();
    // A missing key is passed as nullptr and not as a null value, since cellEdit treats the
    // pointer itself as the sign of absence.
    const CellEdit e = cellEdit(c.old ? &old : nullptr, c.typed);
    const std::string name = std::string(c.old ? c.old : "(absent)") + " <- " + c.typed;
    EXPECT_EQ(e.problem.value_or(""), c.problem ? c.problem : "") << name;
    EXPECT_EQ(e.unchanged, c.unchanged) << name;
    if (c.value) {
      ASSERT_TRUE(e.value) << name;
      EXPECT_EQ(e.value->dump(), J(c.value).dump()) << name;
    } else {
      // An unchanged cell carries neither a value nor a problem, so a caller has to look at all
      // three members.
      EXPECT_FALSE(e.value) << name;
    }
  }
  // A dotted name reaches into a nested value and _id identifies the document; both must give a
  // reason, while a plain top-level name gives none.
  EXPECT_TRUE(cellBlocked("address.city"));
  EXPECT_TRUE(cellBlocked("_id"));
  EXPECT_FALSE(cellBlocked("city"));
}

// An _id equal to the document's own is accepted but removed from what is sent; a different one is
// refused, because a replacement must not move the document to another id.
TEST(DocumentEdits, WholeDocumentChecks) {
  struct Case {
    const char* text;
    // Only the start is compared, which leaves the parser's detail after "Not valid JSON: " open.
    const char* problemStart;  // nullptr: accepted
    const char* sent;
  };
  const Case cases[] = {
      {R"({"a":1})", nullptr, R"({"a":1})"},
      {R"({"_id":"d1","a":1})", nullptr, R"({"a":1})"},
      {R"({"_id":"d2","a":1})", "The id cannot be changed here (this is d1). Insert a new document instead.", nullptr},
      {"{oops", "Not valid JSON: ", nullptr},
      {"[1,2]", "A document is a JSON object: { … }.", nullptr},
  };
  for (const Case& c : cases) {
    const ReplaceCheck r = replaceCheck(c.text, "d1");
    if (c.problemStart) {
      ASSERT_TRUE(r.problem) << c.text;
      // rfind from position 0 can match only at the very start, so a result of 0 means the text
      // has this prefix.
      EXPECT_EQ(r.problem->rfind(c.problemStart, 0), 0u) << *r.problem;
    } else {
      ASSERT_TRUE(r.document) << c.text << ": " << r.problem.value_or("");
      EXPECT_EQ(*r.document, J(c.sent));
    }
  }
  // A number id typed as the same number is the same id.
  EXPECT_FALSE(replaceCheck(R"({"_id":7,"a":1})", "7").problem);
}

// The document count is accepted as document_count or as documents, both inside json. A reply
// without either still gives a full sentence, and a count of 1 takes the singular.
TEST(DocumentTexts, Messages) {
  EXPECT_EQ(analyzeMessage("people", J(R"({"ok":true,"json":{"document_count":1234,"indexed_fields":["a","b"]}})")),
            "Analyzed people — 1,234 documents; indexed: a, b.");
  EXPECT_EQ(analyzeMessage("people", J(R"({"ok":true,"json":{"documents":1}})")),
            "Analyzed people — 1 document; no indexed fields.");
  EXPECT_EQ(analyzeMessage("people", J(R"({"ok":true})")),
            "Analyzed people — the server reported no document count; no indexed fields.");
  EXPECT_EQ(countMessage("people", Json(1000000), "age greater than 30"),
            "people holds 1,000,000 documents matching age greater than 30.");
  EXPECT_EQ(countMessage("people", Json(1), "every document"), "people holds 1 document matching every document.");
  EXPECT_EQ(countMessage("people", std::nullopt, "x"), "The server answered without a count for people.");
  EXPECT_EQ(exportFileName("people"), "people.jsonl");
  EXPECT_EQ(exportFileName("../x"), exportFileName("../x"));
  // A slash left in the name would make it a path into another folder.
  EXPECT_EQ(exportFileName("a/b").find('/'), std::string::npos);
}

TEST(DocumentReplies, DocumentsCountsAndIndexRows) {
  // The places are tried in turn: documents at the top, json as an array, then documents within
  // json. A reply with none of them gives an empty list and no error.
  EXPECT_EQ(documentsOf(J(R"({"documents":[1]})")), J("[1]"));
  EXPECT_EQ(documentsOf(J(R"({"json":[2]})")), J("[2]"));
  EXPECT_EQ(documentsOf(J(R"({"json":{"documents":[3]}})")), J("[3]"));
  EXPECT_EQ(documentsOf(J(R"({"json":{}})")), J("[]"));
  EXPECT_EQ(countOf(J(R"([{"count":5}])")), Json(5));
  // A count sent as a string is not converted; it reads as no count.
  EXPECT_FALSE(countOf(J(R"([{"count":"5"}])")));
  EXPECT_FALSE(countOf(J("[]")));
  // Five entries give three rows. A bare string becomes a name with an empty field and a null
  // unique, index_name serves as the name, and a unique that is not a boolean turns into null. The
  // entry without a name and the number 3 are dropped.
  EXPECT_EQ(*indexRows(J(R"({"json":{"indexes":["by_email",{"index_name":"a","field":"x","unique":true},
                                                 {"name":"b","unique":"yes"},{"field":"nameless"},3]}})")),
            J(R"([{"name":"by_email","field":"","unique":null},{"name":"a","field":"x","unique":true},
                  {"name":"b","field":"","unique":null}])"));
  // A reply with no list gives nullopt, which keeps it apart from a list without rows.
  EXPECT_FALSE(indexRows(J(R"({"json":{}})")));
}

// Only the outline is checked: an array of objects, each with one known stage name. What a stage
// holds is not examined, so a Limit of "whatever" passes, and so does an empty array, though blank
// text does not. Stages are numbered from 1 in the messages.
TEST(DocumentPipelines, TypedPipelineChecks) {
  const std::string stages = "Match, Group, Sort, Skip, Limit, Project, Count";
  struct Case {
    const char* text;
    std::string problem;
  };
  const Case cases[] = {
      {"  ", "the pipeline is empty"},
      {"[{", "the pipeline is not valid JSON"},
      {R"({"Match":"All"})", "the pipeline must be a JSON array of stages"},
      {R"([{"Match":"All"}, 3])", "stage 2 is not an object"},
      {R"([{"Match":"All","Limit":2}])", "stage 1 must name exactly one stage"},
      {R"([{"Match":"All"},{"Foo":1}])", "stage 2: no stage called Foo — this engine has " + stages},
      {"[]", ""},
      {R"([{"Group":{"by":"x"}},{"Limit":"whatever"}])", ""},
  };
  for (const Case& c : cases) {
    Json out;
    EXPECT_EQ(pipelineProblem(c.text, out).value_or(""), c.problem) << c.text;
  }
}

// Follows the order ImportReader requires: check() goes over the whole input, and next() is called
// only when it found no problem. A file with a problem therefore gives no documents, not even
// those ahead of the bad line.
std::vector<Json> readAll(std::string_view text, std::optional<std::string>& problem) {
  // The reader keeps a reference to the source, so the source is declared first and outlives it.
  TextSource source(text);
  ImportReader reader(source);
  problem = reader.check();
  std::vector<Json> out;
  if (problem) return out;
  while (auto d = reader.next()) out.push_back(std::move(*d));
  return out;
}

TEST(DocumentImportFiles, LinesAreNumberedAsInTheFile) {
  struct Case {
    const char* text;
    std::string problem;
    std::size_t count;
  };
  const Case cases[] = {
      {"{\"a\":1}\n\n{\"a\":3}\nnot json\n", "line 4 is not valid JSON", 0},
      {"\n\n{\"a\":1}\n{bad\n", "line 4 is not valid JSON", 0},
      {"{\"a\":1}\r\n\r\n{\"a\":2}\r\n", "", 2},
      {"{\"a\":1}\n{\"a\":2}", "", 2},
      {"  \n \t ", "import file is empty", 0},
      {"[{\"a\":1},{\"a\":2},3]", "", 3},
      {"[{\"a\":1},", "import file is not valid JSON", 0},
      {"\"just text\"", "", 1},
  };
  for (const Case& c : cases) {
    std::optional<std::string> problem;
    const auto docs = readAll(c.text, problem);
    EXPECT_EQ(problem.value_or(""), c.problem) << c.text;
    EXPECT_EQ(docs.size(), c.count) << c.text;
  }
  // Lines longer than one read piece and exact big numbers come through whole.
  std::string big = "{\"_id\":9007199254740993,\"pad\":\"" + std::string(3 << 20, 'x') + "\"}\n{\"_id\":\"7\"}\n";
  std::optional<std::string> problem;
  const auto docs = readAll(big, problem);
  // The streamed text is evaluated only when the assertion fails, which is when problem holds a
  // value.
  ASSERT_FALSE(problem) << *problem;
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0]["_id"].dump(), "9007199254740993");
  // 3 << 20 is 3,145,728 characters; a line cut or joined wrongly between reads would change this
  // length.
  EXPECT_EQ(docs[0]["pad"].get<std::string>().size(), std::size_t(3 << 20));
  EXPECT_TRUE(docs[1]["_id"].is_string());
}

}  // namespace
}  // namespace kestova::documents
