// The dev bridge's SQL engine through the built executable over real HTTP:
// answer shapes of statements and catalogue statements as the studio reads
// them, the row cap, a database file kept between runs (read back by the
// sqlite3 shell), and latency together with the studio's own cancellation.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "core/bridge/bridge_client.hpp"
#include "core/bridge/commands.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/sql/schema.hpp"
#include "tools/devbridge/tests/process.hpp"

namespace {

using Json = nlohmann::ordered_json;
using kestova::devbridge::testing::parse_start_line;
using kestova::devbridge::testing::Process;
namespace bridge = kestova::bridge;

// A devbridge with a logged-in studio client.
struct Bridge {
  Process process;
  int port = 0;
  std::shared_ptr<bridge::BridgeClient> client;

  explicit Bridge(std::vector<std::string> args) : process(with_password(std::move(args))) {
    port = parse_start_line(process.start_line()).port;
    if (port <= 0) throw std::runtime_error("no start line: " + process.start_line());
    client = std::make_shared<bridge::BridgeClient>(bridge::BridgeConfig{"127.0.0.1", port, false});
    client->login("admin", "sql-test");
  }
  static std::vector<std::string> with_password(std::vector<std::string> args) {
    args.insert(args.end(), {"--port", "0", "--password", "sql-test"});
    return args;
  }
  Json sql(const std::string& text, Json extra = Json::object()) {
    extra["sql"] = text;
    return client->call("sql", extra);
  }
};

Bridge& shared_bridge() {
  static Bridge b({});
  return b;
}

std::string first_cells(const Json& rows) {
  std::string out;
  for (const auto& r : rows) out += (out.empty() ? "" : ",") + (r[0].is_string() ? r[0].get<std::string>() : "null");
  return out;
}

TEST(DevBridgeSql, AnswerShapesAsTheStudioReadsThem) {
  Bridge& b = shared_bridge();
  struct Case {
    const char* sql;
    const char* kind;     // "rows", "json" or "error"
    const char* columns;  // JSON list, or the error text the answer must contain
    const char* row;      // the first row (JSON), or a payload for "json"; "" to skip
    const char* names;    // first cells of every row, comma-joined; nullptr to skip
  };
  const Case cases[] = {
      // Cells are text, NULL is null, the text 'NULL' stays text; Unicode and
      // integers beyond 2^53 and at the ends of 64 bits arrive exact.
      {"SELECT id, name, nickname FROM staff WHERE id IN (2, 3, 4) ORDER BY id", "rows",
       R"j(["id","name","nickname"])j", R"j(["2","Émile Laurent",null])j", "2,3,4"},
      {"SELECT exact, as_text FROM big_numbers WHERE id IN (1, 2, 3) ORDER BY id", "rows", R"j(["exact","as_text"])j",
       R"j(["9007199254740993","9007199254740993"])j", "9007199254740993,9223372036854775807,-9223372036854775808"},
      {"SELECT nickname FROM staff WHERE id = 3", "rows", R"j(["nickname"])j", R"j(["NULL"])j", nullptr},
      {"  -- a comment first\n  select count(*) AS n from sensor_readings;", "rows", R"j(["n"])j", R"j(["100000"])j",
       nullptr},
      // Writes answer kind json with the rows they changed.
      {"UPDATE users SET active = 1 WHERE id <= 3", "json", "", R"j({"rows_affected":3})j", nullptr},
      {"BEGIN; UPDATE products SET price_cents = price_cents WHERE id < 3; COMMIT", "json", "",
       R"j({"rows_affected":2})j", nullptr},
      // Engine failures carry SQLite's own message.
      {"SELEC 1", "error", "near \"SELEC\": syntax error", "", nullptr},
      {"SELECT * FROM no_such_table", "error", "no such table: no_such_table", "", nullptr},
      {"INSERT INTO staff (name, department_id) VALUES ('x', 999)", "error", "FOREIGN KEY constraint failed", "",
       nullptr},
      {"BEGIN; UPDATE users SET active = 0", "error", "send BEGIN … COMMIT together", "", nullptr},
      {"", "error", "no SQL statement", "", nullptr},
      // information_schema, which the view scripts and the dump read, from SQLite's catalogue.
      {"SELECT table_schema, table_name FROM information_schema.views", "rows", R"j(["table_schema","table_name"])j",
       R"j(["public","order_totals"])j", nullptr},
      {"SELECT column_name, data_type, is_nullable FROM information_schema.columns WHERE table_name = 'orders' "
       "ORDER BY ordinal_position",
       "rows", R"j(["column_name","data_type","is_nullable"])j", R"j(["id","INTEGER","NO"])j",
       "id,user_id,status,ordered_at,note"},
      {"SELECT constraint_name FROM information_schema.key_column_usage WHERE table_name = 'order_items' AND "
       "column_name = 'order_id'",
       "rows", R"j(["constraint_name"])j", "", "order_items_pkey,order_items_order_id_fkey"},
      // Catalogue statements. The tree and the dump read them by position:
      // tables and views by their first cell; columns [name, type, "NO" for
      // not null, key, default]; indexes [name, table, columns, unique];
      // constraints [name, table, type, columns, definition]; triggers and
      // other objects [name, event, table, definition].
      {"SHOW TABLES", "rows", R"j(["name","schema","type"])j", R"j(["big_numbers","public","table"])j",
       "big_numbers,departments,order_items,order_status_log,orders,products,sensor_readings,staff,users"},
      {"show columns from staff", "rows", R"j(["column_name","data_type","is_nullable","column_key","column_default"])j",
       R"j(["id","INTEGER","NO","PRI",null])j", "id,name,email,department_id,nickname,salary,hired_on"},
      {"SHOW COLUMNS FROM public.\"Staff\";", "rows",
       R"j(["column_name","data_type","is_nullable","column_key","column_default"])j", "", nullptr},
      {"SHOW INDEXES FROM orders", "rows", R"j(["index_name","table_name","columns","unique"])j",
       R"j(["idx_orders_user_date","orders","user_id, ordered_at","NO"])j", "idx_orders_user_date"},
      // A UNIQUE constraint's index goes by the constraint's name, so a dump can create it again.
      {"SHOW INDEXES FROM staff", "rows", R"j(["index_name","table_name","columns","unique"])j",
       R"j(["idx_staff_department","staff","department_id","NO"])j", "idx_staff_department,staff_email_key"},
      {"SHOW INDEXES", "rows", R"j(["index_name","table_name","columns","unique"])j",
       R"j(["departments_name_key","departments","name","YES"])j",
       "departments_name_key,idx_order_items_product,idx_orders_user_date,products_sku_key,idx_staff_department,"
       "staff_email_key,users_email_key"},
      {"SHOW CONSTRAINTS FROM departments", "rows",
       R"j(["constraint_name","table_name","constraint_type","columns","definition"])j",
       R"j(["departments_pkey","departments","PRIMARY KEY","id","PRIMARY KEY (id)"])j",
       "departments_pkey,departments_head_id_fkey,departments_parent_id_fkey,departments_name_key,"
       "departments_name_not_null"},
      {"SHOW CONSTRAINTS FROM order_items", "rows",
       R"j(["constraint_name","table_name","constraint_type","columns","definition"])j",
       R"j(["order_items_pkey","order_items","PRIMARY KEY","order_id, product_id","PRIMARY KEY (order_id, product_id)"])j",
       nullptr},
      // SQLite keeps CHECK constraints only in the CREATE text; they are read from there.
      {"SHOW CONSTRAINTS FROM products", "rows",
       R"j(["constraint_name","table_name","constraint_type","columns","definition"])j", "",
       "products_pkey,products_sku_key,products_check,products_sku_not_null,products_name_not_null,"
       "products_price_cents_not_null"},
      {"SHOW TRIGGERS", "rows", R"j(["trigger_name","event","table_name","definition"])j", "", "trg_orders_status"},
      {"SHOW VIEWS", "rows", R"j(["name","schema","definition"])j", "", "order_totals"},
      {"SHOW SCHEMAS", "rows", R"j(["name"])j", "", ""},
      {"SHOW DATABASES", "rows", R"j(["name","file"])j", "", "main"},
      {"SHOW MATERIALIZED VIEWS", "rows", R"j(["name","schema","table","definition"])j", "", ""},
      {"SHOW SEQUENCES", "rows", R"j(["name","schema","table","definition"])j", "", ""},
      {"SHOW FUNCTIONS", "rows", R"j(["name","schema","table","definition"])j", "", ""},
      // Names are looked up, never run: quotes, dots and SQL in them only fail to match.
      {"SHOW COLUMNS FROM \"no\"\"pe\"", "error", "no such table: no\"pe", "", nullptr},
      {"SHOW COLUMNS FROM \"staff'); DROP TABLE staff; --\"", "error", "no such table", "", nullptr},
      {"SHOW CONSTRAINTS FROM other.staff", "error", "no such table: other.staff", "", nullptr},
      {"SHOW COLUMNS", "error", "SHOW COLUMNS needs FROM", "", nullptr},
      // A form the engine does not know says so in words the tree recognises.
      {"SHOW INDEX ADVICE", "error", "supported SHOW forms", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const Json answer = b.sql(c.sql);
    ASSERT_TRUE(answer.contains("diagnostics"));
    EXPECT_EQ(answer["diagnostics"]["module"], "sql");
    if (std::string(c.kind) == "error") {
      EXPECT_EQ(answer["ok"], false);
      EXPECT_EQ(answer["status"], "error");
      ASSERT_TRUE(answer["error"].is_string()) << answer.dump();
      EXPECT_NE(answer["error"].get<std::string>().find(c.columns), std::string::npos) << answer["error"];
      continue;
    }
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["status"], "ok");
    ASSERT_EQ(answer["kind"], c.kind) << answer.dump();
    if (std::string(c.kind) == "json") {
      EXPECT_EQ(answer["json"], Json::parse(c.row));
      continue;
    }
    const Json& rows = answer["rows"];
    EXPECT_EQ(rows["columns"], Json::parse(c.columns));
    EXPECT_EQ(rows["truncated"], false);
    EXPECT_EQ(rows["rowCap"], 100000);
    for (const auto& r : rows["rows"]) {
      ASSERT_EQ(r.size(), rows["columns"].size());
      for (const auto& cell : r) EXPECT_TRUE(cell.is_string() || cell.is_null()) << cell;
    }
    if (*c.row != '\0') {
      ASSERT_FALSE(rows["rows"].empty());
      EXPECT_EQ(rows["rows"][0], Json::parse(c.row));
    }
    if (c.names != nullptr) {
      EXPECT_EQ(first_cells(rows["rows"]), c.names);
    }
  }
  // Nothing above dropped anything.
  EXPECT_EQ(b.sql("SELECT count(*) FROM staff")["rows"]["rows"][0][0], "6");

  // The foreign keys the dump orders tables by: the self-reference and the
  // cycle between departments and staff, as "REFERENCES {table}".
  const Json constraints = b.sql("SHOW CONSTRAINTS FROM departments")["rows"]["rows"];
  EXPECT_EQ(constraints[1][4], "FOREIGN KEY (head_id) REFERENCES staff (id) ON DELETE SET NULL");
  EXPECT_EQ(constraints[2][4], "FOREIGN KEY (parent_id) REFERENCES departments (id)");
  EXPECT_EQ(b.sql("SHOW CONSTRAINTS FROM products")["rows"]["rows"][2][4], "CHECK (price_cents >= 0)");
  // A trigger's definition is what goes between its name and "ON {table}" plus the rest.
  const Json trigger = b.sql("SHOW TRIGGERS")["rows"]["rows"][0];
  EXPECT_EQ(trigger[1], "UPDATE");
  EXPECT_EQ(trigger[2], "orders");
  EXPECT_TRUE(trigger[3].get<std::string>().starts_with("AFTER UPDATE OF status FOR EACH ROW")) << trigger[3];
  EXPECT_TRUE(b.sql("SHOW VIEWS")["rows"]["rows"][0][2].get<std::string>().starts_with("SELECT o.id AS order_id"));
}

TEST(DevBridgeSql, SchemaAnswerReadsWithTheStudiosReader) {
  Bridge& b = shared_bridge();
  for (const char* format : {"json", "toon"}) {
    SCOPED_TRACE(format);
    const Json answer = b.client->call("llmSchema", Json{{"format", format}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["kind"], format);
    const auto tables = kestova::sql::parseSqlTables(answer);
    ASSERT_TRUE(tables.has_value());
    std::map<std::string, kestova::sql::TableSchema> byName;
    for (const auto& t : *tables) byName[t.table] = t;
    ASSERT_EQ(byName.count("users"), 1u);
    EXPECT_EQ(byName["users"].primaryKey, "id");
    ASSERT_EQ(byName["users"].columns.size(), 6u);
    EXPECT_EQ(byName["users"].columns[1].name, "name");
    EXPECT_EQ(byName["users"].columns[1].type, "TEXT");
    EXPECT_FALSE(byName["users"].columns[1].nullable);
    EXPECT_TRUE(byName["users"].columns[3].nullable);
    // The studio's TOON reader knows no quoting, so a type holding a comma
    // (staff.salary NUMERIC(12,2), quoted in the TOON text) reads whole only from JSON.
    if (std::string(format) == "json") {
      EXPECT_EQ(byName["staff"].columns[5].type, "NUMERIC(12,2)");
    }
    // Rows are edited by one key column; a composite key names none.
    EXPECT_FALSE(byName["order_items"].primaryKey.has_value());
    EXPECT_EQ(byName["sensor_readings"].columns.size(), 20u);
    EXPECT_EQ(byName.count("order_totals"), 0u);  // a view is no table
  }
}

TEST(DevBridgeSql, RowCapAndTruncated) {
  Bridge& b = shared_bridge();
  struct Case {
    const char* sql;
    Json maxRows;
    std::size_t rows;
    bool truncated;
    int rowCap;
  };
  const Case cases[] = {
      {"SELECT id FROM sensor_readings", 1000, 1000, true, 1000},
      {"SELECT id FROM sensor_readings WHERE id <= 1000", 1000, 1000, false, 1000},
      {"SELECT id FROM sensor_readings", 0, 0, true, 0},
      {"SELECT id FROM sensor_readings WHERE id < 0", 0, 0, false, 0},
      {"SELECT id FROM sensor_readings", nullptr, 100000, false, 100000},
      {"SELECT id FROM sensor_readings UNION ALL SELECT 0", nullptr, 100000, true, 100000},
      {"SELECT id FROM sensor_readings UNION ALL SELECT 0", 500000, 100000, true, 100000},
      {"SHOW TABLES", 2, 2, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sql) + " maxRows " + c.maxRows.dump());
    Json extra = Json::object();
    if (!c.maxRows.is_null()) extra["maxRows"] = c.maxRows;
    const Json answer = b.sql(c.sql, extra);
    ASSERT_EQ(answer["kind"], "rows") << answer.dump().substr(0, 300);
    EXPECT_EQ(answer["rows"]["rows"].size(), c.rows);
    EXPECT_EQ(answer["rows"]["truncated"], c.truncated);
    EXPECT_EQ(answer["rows"]["rowCap"], c.rowCap);
  }
  const Json full = b.sql("SELECT * FROM sensor_readings WHERE id = 100000");
  EXPECT_EQ(full["rows"]["columns"].size(), 20u);

  // The result-cache flag: a text asked for with a cache time is a miss, then a hit.
  const Json ttl{{"cacheTtlMs", 60000}};
  EXPECT_EQ(b.sql("SELECT 42 AS cached", ttl)["diagnostics"]["cache"], "miss");
  EXPECT_EQ(b.sql("SELECT 42 AS cached", ttl)["diagnostics"]["cache"], "hit");
  EXPECT_EQ(b.sql("SELECT 42 AS cached")["diagnostics"]["cache"], "disabled");
  // TOON on request.
  const Json toon = b.sql("SELECT id, name FROM users WHERE id <= 2 ORDER BY id", Json{{"format", "toon"}});
  EXPECT_EQ(toon["kind"], "toon");
  EXPECT_EQ(toon["toon"], "rows[2]{id,name}\n1,Alice Martin\n2,Bob Okafor");
}

TEST(DevBridgeSql, ImportAndExportUseTheRealTable) {
  Bridge& b = shared_bridge();
  const Json imported = b.client->call(
      "sqlImport", Json{{"table", "products"},
                        {"rows", Json::parse(R"j([{"sku":"IM-1","name":"Imported, with \"quotes\"","price_cents":5},
                                                  {"sku":"IM-2","nope":1},
                                                  {"sku":"KB-001","name":"duplicate sku","price_cents":1}])j")}});
  ASSERT_EQ(imported["ok"], true) << imported.dump();
  EXPECT_EQ(imported["inserted"], 1);
  EXPECT_EQ(imported["failed"], 2);
  EXPECT_EQ(imported["errors"][0]["error"], "table products has no column named nope");
  EXPECT_EQ(imported["errors"][1]["error"], "UNIQUE constraint failed: products.sku");
  EXPECT_EQ(b.client->call("sqlImport", Json{{"table", "nope"}, {"rows", Json::array()}})["ok"], false);

  const Json json = b.client->call("sqlExport", Json{{"table", "big_numbers"}, {"format", "json"}});
  ASSERT_EQ(json["ok"], true) << json.dump();
  EXPECT_EQ(json["rows"], 8);
  const Json items = Json::parse(json["content"].get<std::string>());
  EXPECT_EQ(items[1]["exact"].dump(), "9223372036854775807");  // exact, never through a double
  EXPECT_TRUE(items[1]["approx"].is_null());

  // The CSV as Python's csv module reads it: quotes, commas and a line break inside a cell.
  const Json csv = b.client->call("sqlExport", Json{{"table", "products"}, {"format", "csv"}});
  ASSERT_EQ(csv["ok"], true) << csv.dump();
  const auto file = std::filesystem::temp_directory_path() / ("devbridge-export-" + std::to_string(getpid()) + ".csv");
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string content = csv["content"];
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  const std::string command = "python3 -c \"import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], "
                              "newline='')))))\" '" + file.string() + "'";
  FILE* py = popen(command.c_str(), "r");
  ASSERT_NE(py, nullptr);
  std::string out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, py) != nullptr) out += buf;
  pclose(py);
  std::filesystem::remove(file);
  const Json rows = Json::parse(out);
  EXPECT_EQ(rows[0], Json::parse(R"j(["id","sku","name","price_cents","description"])j"));
  EXPECT_EQ(rows[5][4], "Line one\nline two, with a comma and \"quotes\"");
  EXPECT_EQ(rows[2][4], "");  // NULL
  EXPECT_EQ(rows.back()[2], "Imported, with \"quotes\"");
}

TEST(DevBridgeSql, ADatabaseFileIsFilledOnceAndKept) {
  const auto dir = std::filesystem::temp_directory_path() / ("devbridge-sql-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "demo.db").string();
  {
    Bridge b({"--sql-db", file});
    EXPECT_EQ(b.sql("INSERT INTO users (name, email, created_at) VALUES ('Kept', 'kept@example.com', 'now')")["json"]
                  ["rows_affected"],
              1);
  }
  {
    Bridge b({"--sql-db", file});  // not filled a second time
    EXPECT_EQ(b.sql("SELECT count(*) FROM users")["rows"]["rows"][0][0], "9");
  }
  // The file is an ordinary SQLite database: the sqlite3 shell reads it.
  const std::string command = "sqlite3 '" + file + "' \"SELECT name FROM users WHERE email = 'kept@example.com'\"";
  FILE* shell = popen(command.c_str(), "r");
  ASSERT_NE(shell, nullptr);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, shell), nullptr);
  pclose(shell);
  EXPECT_STREQ(line, "Kept\n");
  std::filesystem::remove_all(dir);
}

TEST(DevBridgeSql, LatencyDelaysEachAnswerAloneAndTheStudiosCancelEndsTheWait) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kLatency = std::chrono::milliseconds(6000);
  Bridge b({"--latency", "6000"});  // the login above waited too

  // Four requests at once each wait the latency, not four times it.
  {
    const auto start = Clock::now();
    std::vector<std::future<Json>> calls;
    for (int i = 0; i < 4; ++i)
      calls.push_back(std::async(std::launch::async, [&] { return b.sql("SELECT 1 AS one"); }));
    for (auto& c : calls) EXPECT_EQ(c.get()["rows"]["rows"][0][0], "1");
    const auto took = Clock::now() - start;
    EXPECT_GE(took, kLatency);
    EXPECT_LT(took, 3 * kLatency);
  }

  // bridge.call with a requestId through the studio's dispatcher and its
  // BridgeClient, ended by bridge.cancel long before the answer would come.
  kestova::commands::Dispatcher dispatcher;
  kestova::commands::Services services;
  services.backendFor = [&](const std::optional<std::string>&) -> std::shared_ptr<bridge::Backend> { return b.client; };
  bridge::register_commands(dispatcher, services);
  const auto start = Clock::now();
  auto call = std::async(std::launch::async, [&] {
    return dispatcher.dispatch("bridge.call",
                               Json{{"op", "sql"}, {"args", {{"sql", "SELECT 1"}}}, {"requestId", "slow-1"}});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(dispatcher.dispatch("bridge.cancel", Json{{"requestId", "slow-1"}})["result"]["cancelled"], true);
  const Json answer = call.get();
  const auto took = Clock::now() - start;
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"]["code"], "request.aborted");
  EXPECT_EQ(answer["error"]["aborted"], true);
  EXPECT_LT(took, kLatency * 2 / 3);

  // A stop does not wait for the answers still delayed.
  auto pending = std::async(std::launch::async, [&] {
    try {
      return b.sql("SELECT 1").dump();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto stopAt = Clock::now();
  EXPECT_EQ(b.process.terminate(), 0);
  EXPECT_LT(Clock::now() - stopAt, kLatency * 2 / 3);
  pending.get();
}

}  // namespace
