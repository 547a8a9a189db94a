// Runs the real executable in --serve mode and talks to it over loopback.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace {

class ServeProcess {
public:
  explicit ServeProcess(const std::string& token) {
    dir_ = std::filesystem::temp_directory_path() / ("kestova-serve-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string bin = STUDIO_BIN;
    std::vector<std::string> args = {bin, "--serve", "--port", "0"};
    if (!token.empty()) {
      args.push_back("--token");
      args.push_back(token);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
    char buf[512] = {0};
    if (out_ && std::fgets(buf, sizeof buf, out_)) line_ = buf;
  }
  ~ServeProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
    std::filesystem::remove_all(dir_);
  }
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& line() const { return line_; }
  int port() const {
    const auto colon = line_.find("127.0.0.1:");
    return colon == std::string::npos ? 0 : std::stoi(line_.substr(colon + 10));
  }
  std::string token() const {
    const auto t = line_.find("token=");
    std::string s = t == std::string::npos ? "" : line_.substr(t + 6);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  const std::filesystem::path& dir() const { return dir_; }

private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string line_;
  std::filesystem::path dir_;
};

}  // namespace

TEST(Serve, ChannelDocumentsAndGuards) {
  ServeProcess p("");
  ASSERT_EQ(p.line().rfind("Kestova Studio serving at http://127.0.0.1:", 0), 0u) << p.line();
  ASSERT_GT(p.port(), 0);
  const std::string token = p.token();
  EXPECT_EQ(token.size(), 64u);  // 256 random bits

  httplib::Client c("127.0.0.1", p.port());
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};

  auto index = c.Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_NE(index->get_header_value("Content-Security-Policy").find("'sha256-"), std::string::npos);
  EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(c.Get("/missing.js")->status, 404);

  auto identity = c.Post("/ipc/shell_identity", auth, "{}", "application/json");
  ASSERT_TRUE(identity);
  ASSERT_EQ(identity->status, 200);
  auto j = nlohmann::ordered_json::parse(identity->body);
  EXPECT_EQ(j["ok"], true);
  std::vector<std::string> keys;
  for (auto& [k, v] : j["result"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "identifier", "platform", "arch", "data_dir", "log_file"}));
  EXPECT_EQ(j["result"]["version"], "0.1.0-rc.3");

  struct Case { std::string path; httplib::Headers headers; std::string body; int status; std::string name; } cases[] = {
      {"/ipc/shell_identity", {}, "{}", 401, "Unauthorized"},
      {"/ipc/shell_identity", {{"Authorization", "Bearer wrong"}}, "{}", 401, "Unauthorized"},
      {"/ipc/shell_identity", {{"Authorization", "Bearer " + token}, {"Host", "evil.example:" + std::to_string(p.port())}},
       "{}", 403, "Forbidden"},
      {"/ipc/shell_identity", auth, "{not json", 400, "CommandError"},
      {"/ipc/no.such", auth, "{}", 200, "CommandError"},
      {"/ipc/save_text_file", auth, R"({"suggestedName":"a.csv"})", 200, "CommandError"},
  };
  for (const auto& cs : cases) {
    auto r = c.Post(cs.path, cs.headers, cs.body, "application/json");
    ASSERT_TRUE(r) << cs.path;
    EXPECT_EQ(r->status, cs.status) << cs.body;
    auto a = nlohmann::json::parse(r->body, nullptr, false);
    ASSERT_FALSE(a.is_discarded()) << r->body;
    EXPECT_EQ(a["ok"], false);
    EXPECT_EQ(a["error"]["name"], cs.name) << r->body;
  }

  EXPECT_EQ(p.stop(), 0);
  // The start line went to the diagnostics log.
  std::ifstream log(p.dir() / "io.kestova.studio" / "logs" / "studio.log");
  std::string first;
  std::getline(log, first);
  EXPECT_NE(first.find(" start version=0.1.0-rc.3 platform="), std::string::npos) << first;
}

TEST(Serve, FixedTokenIsUsed) {
  ServeProcess p("fixed-token-1");
  EXPECT_EQ(p.token(), "fixed-token-1");
  httplib::Client c("127.0.0.1", p.port());
  auto r = c.Post("/ipc/shell_identity", {{"Authorization", "Bearer fixed-token-1"}}, "", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(p.stop(), 0);
}
