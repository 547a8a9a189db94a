// The console's run plan: what each run command sends, the row cap's reads,
// the labels of outcome lines, and the one confirmation asked before a run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/sql/commands.hpp"
#include "core/sql/console.hpp"
#include "core/sql/plan_shelf.hpp"
#include "core/sql/write_guard.hpp"

using namespace kestova::sql;
using Json = nlohmann::ordered_json;

// The first word alone doesn't decide. A WITH counts as a read only if nothing in it writes,
// whether in a named part or in the main statement, while the UPDATE in "FOR UPDATE" doesn't make
// a SELECT a write. "selected" shows that keywords match as whole words, and a text without a
// statement is not a read.
TEST(Console, ReadsGetTheRowCap) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"SELECT 1", true},
      {"  Select * from t", true},
      {"WITH a AS (SELECT 1) SELECT * FROM a", true},
      {"VALUES (1), (2)", true},
      {"(SELECT 1) UNION (SELECT 2)", true},
      {"-- note\nSELECT 1", true},
      {"/* a */ select 1", true},
      {"TABLE users", true},
      {"SHOW TABLES", true},
      {"EXPLAIN SELECT 1", true},
      {"WITH gone AS (DELETE FROM t RETURNING *) SELECT * FROM gone", false},
      {"WITH a AS (SELECT 1) INSERT INTO t SELECT * FROM a", false},
      {"WITH a AS (SELECT 1) (UPDATE t SET x = 1)", false},
      {"SELECT * FROM t FOR UPDATE", true},
      {"INSERT INTO t VALUES (1)", false},
      {"UPDATE t SET a = 1", false},
      {"selected", false},
      {"", false},
      {"-- only a comment", false},
  };
  for (const auto& [sql, read] : cases) EXPECT_EQ(isReadStatement(sql), read) << sql;
}

// CREATE and DROP are labelled with the kind of object, passing over "or replace", "if exists" and
// "unique", while MATERIALIZED stays. Without a usable word after it, the verb stands alone.
// Several statements give their number and the different verbs in order of first appearance, so
// the second INSERT is counted but not listed again.
TEST(Console, Labels) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"select 1", "SELECT"},
      {"create or replace view v as select 1", "CREATE VIEW"},
      {"drop table if exists t", "DROP TABLE"},
      {"CREATE MATERIALIZED VIEW m AS SELECT 1", "CREATE MATERIALIZED VIEW"},
      {"create unique index i on t(a)", "CREATE INDEX"},
      {"drop", "DROP"},
      {"create \"quoted\"", "CREATE QUOTED"},
      {"drop 123", "DROP"},
      {"insert into t values (1); update t set a = 2; insert into t values (3)", "3 statements (INSERT, UPDATE)"},
      {"-- add one\ninsert into t values (1)", "INSERT"},
  };
  for (const auto& [sql, label] : cases) EXPECT_EQ(runLabel(sql), label) << sql;
}

namespace {

struct PlanCase {
  // `sql` only borrows its text, so a string whose c_str() is put here must live as long as the
  // cases.
  const char* name;
  const char* sql;
  RunMode mode;
  // Byte offsets, the selection's end being exclusive; equal ends mean that nothing is selected.
  std::size_t selStart, selEnd, caret;
  // The start is nullopt where the text sent doesn't stand in the editor, as with the EXPLAIN that
  // is put in front of a statement.
  std::vector<std::pair<std::string, std::optional<std::size_t>>> requests;  // text, start
  bool script;
};

}  // namespace

TEST(Console, PlansWhatEachCommandSends) {
  const std::string tx = "BEGIN; INSERT INTO t VALUES (1); COMMIT";
  // Starts refer to the whole text even when a part is selected: selecting 10-28 finds statements
  // at 0 and 10 of the selection, reported as 10 and 20. Selecting 9-19 takes in a blank on both
  // sides, and the trimmed statement starts at 10. A selection of blanks only counts as none, so
  // the caret decides, and script mode ignores the selection 0-4. In these cases `script` is true
  // exactly when more than one request is sent.
  const std::vector<PlanCase> cases = {
      {"two statements run as a script", "SELECT 1; SELECT 2", RunMode::run, 0, 0, 0, {{"SELECT 1", 0}, {"SELECT 2", 10}}, true},
      {"caret inside the first", "SELECT 1; SELECT 2", RunMode::current, 3, 3, 3, {{"SELECT 1", 0}}, false},
      {"caret after the semicolon takes the next", "SELECT 1;  SELECT 2;", RunMode::current, 9, 9, 9, {{"SELECT 2", 11}}, false},
      {"a transaction is one request", tx.c_str(), RunMode::run, 0, 0, 0, {{tx, 0}}, false},
      {"a transaction then a read", "BEGIN; DELETE FROM t; COMMIT; SELECT 1", RunMode::run, 0, 0, 0,
       {{"BEGIN; DELETE FROM t; COMMIT", 0}, {"SELECT 1", 30}}, true},
      {"a selection is grouped with its own offsets", "SELECT 0; SELECT 1; SELECT 2", RunMode::current, 10, 28, 0,
       {{"SELECT 1", 10}, {"SELECT 2", 20}}, true},
      {"one statement selected", "SELECT 0; SELECT 1 ; x", RunMode::run, 9, 19, 0, {{"SELECT 1", 10}}, false},
      {"a blank selection falls back to the caret", "SELECT 1;   SELECT 2", RunMode::current, 9, 11, 15, {{"SELECT 2", 12}}, false},
      {"script mode over the whole text", "SELECT 1; SELECT 2", RunMode::script, 0, 4, 4, {{"SELECT 1", 0}, {"SELECT 2", 10}}, true},
      {"a requested run goes whole", "  SELECT 1; SELECT 2  ", RunMode::whole, 0, 0, 0, {{"SELECT 1; SELECT 2", 2}}, false},
      {"nothing to run", "   ", RunMode::run, 0, 0, 0, {}, false},
      {"explain one read", "SELECT * FROM t;", RunMode::explain, 0, 0, 0, {{"EXPLAIN COST SELECT * FROM t", std::nullopt}}, false},
  };
  for (const PlanCase& c : cases) {
    const RunPlan plan = planRun(c.sql, c.mode, c.selStart, c.selEnd, c.caret);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same count.
    ASSERT_EQ(plan.requests.size(), c.requests.size()) << c.name;
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
      EXPECT_EQ(plan.requests[i].text, c.requests[i].first) << c.name;
      EXPECT_EQ(plan.requests[i].start, c.requests[i].second) << c.name;
    }
    EXPECT_EQ(plan.script, c.script) << c.name;
    // Holds for the blank text too: having nothing to run gives an empty plan, not a refusal.
    EXPECT_FALSE(plan.refusal) << c.name;
  }
}

// A refused plan sends nothing at all, not even the harmless SELECT that comes first. Only parts
// of the message are compared, so its wording may change as long as it asks for one statement and
// tells how many there are.
TEST(Console, ExplainRefusesSeveralStatementsAndWrites) {
  const RunPlan several = planRun("SELECT 1; DROP TABLE users", RunMode::explain, 0, 0, 0);
  EXPECT_TRUE(several.requests.empty());
  // Stops here if there is no refusal, because the next lines dereference it.
  ASSERT_TRUE(several.refusal);
  EXPECT_NE(several.refusal->find("one statement"), std::string::npos);
  EXPECT_NE(several.refusal->find("holds 2"), std::string::npos);
  const RunPlan write = planRun("DELETE FROM t", RunMode::explain, 0, 0, 0);
  EXPECT_TRUE(write.requests.empty());
  EXPECT_TRUE(write.refusal);
}

TEST(Console, RequestFlags) {
  const RunPlan p = planRun("BEGIN; UPDATE t SET a = 1 WHERE id = 2; COMMIT; SELECT 1; CREATE TABLE x (a INT); DROP VIEW v",
                            RunMode::run, 0, 0, 0);
  // Six statements become four requests, because BEGIN, UPDATE and COMMIT travel as one.
  ASSERT_EQ(p.requests.size(), 4u);
  EXPECT_TRUE(p.requests[0].transaction);
  EXPECT_EQ(p.requests[0].statements, 3u);
  // One writing statement is enough to make the whole block no read.
  EXPECT_FALSE(p.requests[0].read);
  // BEGIN and COMMIT count as statements and are listed like any other verb.
  EXPECT_EQ(p.requests[0].label, "3 statements (BEGIN, UPDATE, COMMIT)");
  EXPECT_TRUE(p.requests[1].read);
  EXPECT_FALSE(p.requests[1].structure);
  EXPECT_TRUE(p.requests[2].structure);
  EXPECT_EQ(p.requests[2].label, "CREATE TABLE");
  // Describes the plan as a whole, so one changing request among reads sets it; the plan below,
  // made of two reads, leaves it unset.
  EXPECT_TRUE(p.changesData);
  EXPECT_FALSE(planRun("SELECT 1; WITH a AS (SELECT 1) SELECT * FROM a", RunMode::run, 0, 0, 0).changesData);
}

// The answer carries one confirmation for everything that would run. A DELETE without WHERE or a
// DROP TABLE asks for the typed form, a DELETE with WHERE for the plain one, and reads for none.
// In the second case the DROP TABLE decides, although a milder DELETE comes before it.
TEST(Console, PlanCommandAsksOnceForTheStrictestStatement) {
  kestova::commands::Dispatcher d;
  kestova::commands::Services services;
  register_commands(d, services);
  struct Case {
    const char* sql;
    const char* mode;
    bool required, typed;
  };
  const std::vector<Case> cases = {
      {"BEGIN; DELETE FROM t; COMMIT", "run", true, true},
      {"SELECT 1; DELETE FROM t WHERE id = 1; DROP TABLE t", "run", true, true},
      {"SELECT 1; DELETE FROM t WHERE id = 1", "script", true, false},
      {"SELECT 1; SELECT 2", "run", false, false},
      {"SELECT 1; DROP TABLE t", "current", false, false},  // the caret at 0 runs only SELECT 1
  };
  for (const Case& c : cases) {
    const Json answer = d.dispatch("sql.plan", Json{{"sql", c.sql}, {"mode", c.mode}, {"caret", 0}});
    // Ends the test on a refused command, since the lines below read members of `result`.
    ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
    EXPECT_EQ(answer["result"]["confirmation"]["required"], c.required) << c.sql;
    EXPECT_EQ(answer["result"]["confirmation"]["typed"], c.typed) << c.sql;
  }
  // Offsets in and out are UTF-16: "é" is one unit, two bytes.
  const Json u = d.dispatch("sql.plan", Json{{"sql", "SELECT 'é'; SELECT 2"}, {"mode", "current"}, {"caret", 13}});
  // "SELECT 'é'" is 10 units, then come a semicolon and a blank, so the second statement starts at
  // 12. In bytes it would be 13.
  EXPECT_EQ(u["result"]["requests"][0]["start"], 12);
  EXPECT_EQ(u["result"]["requests"][0]["text"], "SELECT 2");
}

// A long script reaches the view a page at a time: the first page comes with
// the plan, the rest by its id, and together they are the whole plan.
TEST(Console, PlanIsHandedOutInPages) {
  kestova::commands::Dispatcher d;
  kestova::commands::Services services;
  register_commands(d, services);
  std::string script;
  // 450 inserts and the DELETE added below make 451 requests, too many for one page.
  for (int i = 0; i < 450; ++i) script += "INSERT INTO t (id) VALUES (" + std::to_string(i) + ");\n";
  script += "DELETE FROM t WHERE note = 'é😀'";
  const Json plan = d.dispatch("sql.plan", Json{{"sql", script}, {"mode", "run"}});
  ASSERT_TRUE(plan.value("ok", false)) << plan.dump();
  const Json& r = plan["result"];
  EXPECT_EQ(r["count"], 451);
  ASSERT_TRUE(r["planId"].is_string());
  EXPECT_EQ(r["requests"].size(), PlanShelf::kPageRequests);
  // The confirmation comes with the first page, although the DELETE is the very last request of
  // the plan.
  EXPECT_EQ(r["confirmation"]["required"], true);

  Json all = r["requests"];
  // `from` is the number of requests held so far, so the pages join without gap or overlap.
  while (all.size() < 451) {
    const Json page = d.dispatch("sql.planPage", Json{{"planId", r["planId"]}, {"from", all.size()}});
    ASSERT_TRUE(page.value("ok", false)) << page.dump();
    EXPECT_EQ(page["result"]["from"], all.size());
    // An empty page before the end would keep this loop running for ever, so it has to stop the
    // test.
    ASSERT_FALSE(page["result"]["requests"].empty());
    EXPECT_LE(page["result"]["requests"].size(), PlanShelf::kPageRequests);
    for (const Json& q : page["result"]["requests"]) all.push_back(q);
  }
  // The same script is planned without the dispatcher, to show that paging neither loses, repeats
  // nor reorders a request.
  const RunPlan direct = planRun(script, RunMode::run, 0, 0, 0);
  ASSERT_EQ(all.size(), direct.requests.size());
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]["text"], direct.requests[i].text) << i;
  // rfind counts bytes and the answer counts UTF-16 units. They agree here because everything
  // before the DELETE is ASCII; the non-ASCII characters come after it.
  EXPECT_EQ(all[450]["start"], script.rfind("DELETE"));  // an offset in the editor
  // Past the end: an empty page.
  EXPECT_TRUE(d.dispatch("sql.planPage", Json{{"planId", r["planId"]}, {"from", 9999}})["result"]["requests"].empty());

  // A plan that fits one page is not kept.
  const Json small = d.dispatch("sql.plan", Json{{"sql", "SELECT 1; SELECT 2"}, {"mode", "run"}})["result"];
  EXPECT_EQ(small["count"], 2);
  // With the whole plan already in the answer there is nothing left to fetch, so there is no id.
  EXPECT_TRUE(small["planId"].is_null());
  EXPECT_EQ(small["requests"].size(), 2u);

  // Only the last few plans are kept; an old id is refused with a message.
  for (std::size_t i = 0; i < PlanShelf::kKept; ++i) d.dispatch("sql.plan", Json{{"sql", script}, {"mode", "script"}});
  // This is the first plan's id. The loop above stored kKept newer plans, and each took a place of
  // its own although the script was the same, which pushed the first one out.
  const Json gone = d.dispatch("sql.planPage", Json{{"planId", r["planId"]}, {"from", 200}});
  EXPECT_EQ(gone["ok"], false);
  EXPECT_NE(gone["error"]["message"].get<std::string>().find("no longer held"), std::string::npos);
  // An id that was never handed out is refused as well, not answered with an empty page.
  EXPECT_EQ(d.dispatch("sql.planPage", Json{{"planId", "nope"}, {"from", 0}})["ok"], false);
  EXPECT_EQ(d.dispatch("sql.planPage", Json{{"planId", r["planId"]}})["ok"], false);
}

TEST(Console, PlanPagesStopAtTheirByteBudget) {
  std::vector<Json> requests;
  const std::string big(40 * 1024, 'x');
  for (int i = 0; i < 5; ++i) requests.push_back(Json{{"text", big}});
  // The size is tested after a request is added, so the one that crosses the limit still belongs
  // to the page. One request of 40 KiB fits, the second goes over, and the page closes with two.
  EXPECT_EQ(PlanShelf::slice(requests, 0).requests.size(), 2u);  // the second passes the budget
  // From index 4 only the fifth request is left, so here the list ends the page and not the
  // budget.
  EXPECT_EQ(PlanShelf::slice(requests, 4).requests.size(), 1u);
  // A single request twice the size of the budget must still be handed out, or a caller asking for
  // page after page would never get past it.
  const std::vector<Json> huge{Json{{"text", std::string(PlanShelf::kPageBytes * 2, 'y')}}};
  EXPECT_EQ(PlanShelf::slice(huge, 0).requests.size(), 1u);  // never an empty page before the end
}

// The dialog's preview is the text trimmed and cut to 2000 characters, never
// half of one: a 400 KB script is not copied into the dialog.
TEST(Console, ConfirmationPreviewIsCut) {
  kestova::commands::Dispatcher d;
  kestova::commands::Services services;
  register_commands(d, services);
  struct Case {
    std::string sql;
    std::string preview;
  };
  const std::string pad(1998, 'a');
  // The first case shows the trimming. In the second, 17 characters and 1998 more make 2015, cut
  // to 2000. With 1982 b's the text before the emoji is 1998 units, so the emoji fits exactly and
  // only the z is lost. The last case has "İ" as unit 2000: it takes two bytes but one unit, so it
  // stays.
  const std::vector<Case> cases = {
      {"  DELETE FROM t  ", "DELETE FROM t"},
      {"DELETE FROM t -- " + pad, ("DELETE FROM t -- " + pad).substr(0, 2000)},
      // 1999 units, then an emoji whose second half would be unit 2001.
      {"DELETE FROM t --" + std::string(1983, 'b') + "😀z", "DELETE FROM t --" + std::string(1983, 'b')},
      {"DELETE FROM t --" + std::string(1982, 'b') + "😀z", "DELETE FROM t --" + std::string(1982, 'b') + "😀"},
      {"DELETE FROM t --" + std::string(1983, 'b') + "İz", "DELETE FROM t --" + std::string(1983, 'b') + "İ"},
  };
  for (const Case& c : cases) {
    // Both commands show the same dialog text, so each case runs through both.
    for (const char* command : {"sql.plan", "sql.confirmation"}) {
      const Json a = d.dispatch(command, Json{{"sql", c.sql}, {"mode", "run"}});
      ASSERT_TRUE(a.value("ok", false)) << a.dump();
      // sql.plan nests the confirmation inside its result, while sql.confirmation answers with it
      // directly; the test picks whichever place applies. On failure the length of the script is
      // printed, as the text itself runs to about 2000 characters.
      EXPECT_EQ(a["result"]["confirmation"].is_object() ? a["result"]["confirmation"]["preview"] : a["result"]["preview"], c.preview)
          << command << " " << c.sql.size();
    }
  }
}
