// Rows for a table's bulk import: CSV fields converted by the schema, rows the
// reader or the conversion rejects kept back with their file row, and server
// errors mapped back to the file.
#include <gtest/gtest.h>

#include "core/transfer/table_import.hpp"

using namespace kestova::transfer;
using Json = nlohmann::ordered_json;

namespace {

// The table is spelled "Users" while the tests ask for "users", so the cases that prepare rows
// also prove that the table name matches without regard to case.
std::optional<std::vector<kestova::sql::TableSchema>> usersSchema() {
  kestova::sql::TableSchema t;
  t.table = "Users";
  t.primaryKey = "id";
  t.columns = {{"id", "INT", false}, {"name", "TEXT", true}, {"active", "BOOL", true}};
  return std::vector<kestova::sql::TableSchema>{t};
}

struct CsvCase {
  const char* name;
  const char* csv;
  const char* failure;  // "" when rows are prepared
  const char* rows;     // JSON of the prepared rows
  // Pairs of item and error text, in the order the import must report them.
  std::vector<std::pair<std::string, std::string>> errors;
};

}  // namespace

TEST(TableImport, CsvRowsByTheSchema) {
  const std::vector<CsvCase> cases = {
      {"values converted, header case-insensitive", "ID,Name,active\n1,Ada,true\n2,,FALSE\n", "",
       R"([{"id":1,"name":"Ada","active":true},{"id":2,"name":null,"active":false}])", {}},
      {"a bad value rejects its row only", "id,name\n1,a\nx,b\n3,c\n", "", R"([{"id":1,"name":"a"},{"id":3,"name":"c"}])",
       {{"csv row 3", "rejected before upload: column 'id': 'x' is not a valid INT"}}},
      {"an unknown header", "id,nick\n1,a\n", "CSV header 'nick' is not a column of table 'Users'", "[]", {}},
      {"a column twice", "id,ID\n1,2\n", "CSV header lists column 'id' more than once", "[]", {}},
      {"a header and nothing else", "id,name\n", "CSV: the file has a header row but no data rows", "[]", {}},
      {"text keeps its spaces", "id,name\n 5 , x \n", "", R"([{"id":5,"name":" x "}])", {}},
  };
  // Each check streams the case name, since otherwise a failure in the loop would not tell which
  // row of the table broke.
  for (const CsvCase& c : cases) {
    const PreparedImport p = prepareCsvImport(c.csv, "users", usersSchema());
    EXPECT_EQ(p.failure.value_or(""), c.failure) << c.name;
    EXPECT_EQ(p.rows, Json::parse(c.rows)) << c.name;
    // An ASSERT rather than an EXPECT: the loop below indexes p.errors by the expected count and
    // would run past its end if fewer errors came back.
    ASSERT_EQ(p.errors.size(), c.errors.size()) << c.name;
    for (std::size_t i = 0; i < c.errors.size(); ++i) {
      EXPECT_EQ(p.errors[i].item, c.errors[i].first) << c.name;
      EXPECT_EQ(p.errors[i].error, c.errors[i].second) << c.name;
    }
  }
  // A schema list that lacks the table and no list at all both end in a failure, because CSV text
  // cannot be converted without column types.
  EXPECT_EQ(prepareCsvImport("id\n1\n", "orders", usersSchema()).failure.value_or(""),
            "CSV import needs the schema of table 'orders' to convert values, but it could not be loaded");
  EXPECT_TRUE(prepareCsvImport("id\n1\n", "users", std::nullopt).failure);
}

TEST(TableImport, JsonRows) {
  EXPECT_EQ(prepareJsonImport("[{\"id\": 1}]").rows, Json::parse("[{\"id\":1}]"));
  EXPECT_EQ(prepareJsonImport("{").failure.value_or(""), "import file is not valid JSON");
  // Valid JSON of the wrong shape gets its own message, for an array of non-objects as for a
  // single object.
  EXPECT_EQ(prepareJsonImport("[1]").failure.value_or(""), "import file must be a JSON array of row objects");
  EXPECT_EQ(prepareJsonImport("{\"id\": 1}").failure.value_or(""), "import file must be a JSON array of row objects");
}

TEST(TableImport, ServerErrorsPointBackIntoTheFile) {
  const PreparedImport p = prepareCsvImport("id,name\n1,a\nx,b\n3,c\n4,d\n", "users", usersSchema());
  // The header is file row 1, so the uploaded rows sit at 2, 4 and 5; row 3 was rejected and never
  // uploaded.
  ASSERT_EQ(p.sourceRows, (std::vector<std::size_t>{2, 4, 5}));
  // Both "row" and "item" index the uploaded rows from 0: row 2 is the third upload, file row 5,
  // and item 0 is file row 2. Row 9 has no source row and keeps its uploaded number.
  const Json answer = {{"ok", true}, {"inserted", 1}, {"failed", 2},
                       {"errors", {{{"row", 2}, {"error", "duplicate key"}}, {{"item", 0}, {"error", "nope"}}, {{"row", 9}, {"error", "?"}}}}};
  const ImportOutcome o = importOutcome(p, answer, true);
  EXPECT_EQ(o.inserted, 1);
  // Two failures counted by the server plus the one rejected before upload.
  EXPECT_EQ(o.failed, 3);
  std::vector<std::string> items;
  for (const auto& e : o.errors) items.push_back(e.item + ": " + e.error);
  // The errors come out by file row, the local rejection between the server's, although the answer
  // lists row 2 before item 0. The one that maps to no file row comes last.
  EXPECT_EQ(items, (std::vector<std::string>{"csv row 2: rejected by server: nope",
                                             "csv row 3: rejected before upload: column 'id': 'x' is not a valid INT",
                                             "csv row 5: rejected by server: duplicate key",
                                             "uploaded row 9: rejected by server: ?"}));
}
