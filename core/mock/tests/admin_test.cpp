// Identity, administration and cluster operations of the offline mock, driven
// through MockBridge. Sequences of calls with their expected answers live in
// admin_cases.json; behaviour that needs code (clocks, tokens) is below.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/bridge/catalogue.hpp"
#include "core/mock/mock_bridge.hpp"
#include "core/mock/state.hpp"
#include "core/mock/tests/json_match.hpp"

namespace kestova::mock {
namespace {

// A dotted path ("engines.document.note", "applied.0.down") that must not exist.
bool has_path(const Json& value, const std::string& dotted) {
  const Json* at = &value;
  std::size_t start = 0;
  while (start <= dotted.size()) {
    std::size_t dot = dotted.find('.', start);
    std::string part = dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (at->is_object()) {
      if (!at->contains(part)) return false;
      at = &at->at(part);
    } else if (at->is_array()) {
      std::size_t i = std::stoul(part);
      if (i >= at->size()) return false;
      at = &(*at)[i];
    } else {
      return false;
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return true;
}

struct Case {
  std::string name;
  Json steps;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> load_cases() {
  std::ifstream in(MOCK_ADMIN_CASES);
  Json all = Json::parse(in);
  std::vector<Case> out;
  for (auto& c : all) out.push_back({c.at("name").get<std::string>(), c.at("steps")});
  return out;
}

class AdminCase : public ::testing::TestWithParam<Case> {};

TEST_P(AdminCase, AnswersAsExpected) {
  MockBridge mock;
  int n = 0;
  for (const auto& step : GetParam().steps) {
    ++n;
    const std::string op = step.at("op").get<std::string>();
    const Json args = step.value("args", Json::object());
    SCOPED_TRACE("step " + std::to_string(n) + ": " + op + " " + args.dump());
    Json answer = mock.call(op, args);
    EXPECT_EQ(json_mismatch(step.at("expect"), answer, "$"), "") << answer.dump(2);
    for (const auto& path : step.value("absent", Json::array())) {
      EXPECT_FALSE(has_path(answer, path.get<std::string>())) << path << " in " << answer.dump(2);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AdminCase, ::testing::ValuesIn(load_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(MockAdmin, MigrationRecordsTheTimeItWasApplied) {
  MockBridge mock;
  ASSERT_EQ(mock.call("migrationsApply", {{"database", "main"}, {"version", 1}, {"up", "x"}})["ok"], true);
  Json applied = mock.call("migrationsStatus", {{"database", "main"}})["applied"];
  ASSERT_EQ(applied.size(), 1u);
  const std::string at = applied[0]["appliedAt"].get<std::string>();
  // "2026-07-01T12:00:00.000Z": digits where digits belong, UTC marker at the end.
  ASSERT_EQ(at.size(), 24u) << at;
  for (std::size_t i = 0; i < at.size(); ++i) {
    char expected = "0000-00-00T00:00:00.000Z"[i];
    if (expected == '0') {
      EXPECT_TRUE(at[i] >= '0' && at[i] <= '9') << at;
    } else {
      EXPECT_EQ(at[i], expected) << at;
    }
  }
  EXPECT_GE(at.substr(0, 4), "2026");
}

TEST(MockAdmin, LoginTokenIsStableWithinAMockAndDiffersBetweenMocks) {
  MockBridge first;
  MockBridge second;
  Json a = first.call("login", {{"username", "x"}, {"password", "y"}});
  Json b = first.call("login", {{"username", "z"}, {"password", ""}});
  Json c = second.call("login", {{"username", "x"}, {"password", "y"}});
  ASSERT_TRUE(a["token"].is_string());
  EXPECT_GE(a["token"].get<std::string>().size(), 32u);
  EXPECT_EQ(a["token"], b["token"]);
  EXPECT_NE(a["token"], c["token"]);
}

// Every endpoint of the catalogue has a mock operation of the same name, and
// its catalogue path reaches it too (a misspelt name would answer route.unknown).
TEST(MockAdmin, EveryCatalogueEndpointIsAnswered) {
  MockBridge mock;
  for (const auto& e : bridge::endpoints()) {
    SCOPED_TRACE(std::string(e.name));
    Json byName = mock.call(std::string(e.name), Json::object());
    Json byPath = mock.operation(std::string(e.path), Json::object());
    for (const Json* answer : {&byName, &byPath}) {
      EXPECT_FALSE(answer->is_object() && answer->value("code", "") == "route.unknown") << answer->dump();
    }
  }
}

}  // namespace
}  // namespace kestova::mock
