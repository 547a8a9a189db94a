// Runs the real executable in --serve mode and talks to it over loopback.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/http/tests/stall_clients.hpp"

// Handed to the child as it stands, so a variable set with setenv before the spawn reaches the
// program.
extern char** environ;

namespace {

// Starts the program on a port the system picks and waits for its first output line, from which
// port() and token() are read. A start that fails leaves that line empty and port() at 0, so tests
// check these before going on.
class ServeProcess {
public:
  // `reuse`: start on the data of an earlier process instead of a fresh folder.
  explicit ServeProcess(const std::string& token, const std::filesystem::path& reuse = {},
                        std::vector<std::string> extra = {}) {
    // The folder depends only on the test's process id: each fresh start wipes what the one before
    // left, so two fresh instances must not be alive together.
    if (reuse.empty()) {
      dir_ = std::filesystem::temp_directory_path() / ("kestova-serve-" + std::to_string(::getpid()));
      std::filesystem::remove_all(dir_);
      std::filesystem::create_directories(dir_);
      owned_ = true;
    } else {
      dir_ = reuse;
    }
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    // The child writes its standard output to fds[1] and the test reads it from fds[0].
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string bin = STUDIO_BIN;
    // Port 0 lets the system choose a free port; the real one comes back in the start line.
    std::vector<std::string> args = {bin, "--serve", "--port", "0"};
    if (!token.empty()) {
      args.push_back("--token");
      args.push_back(token);
    }
    for (auto& e : extra) args.push_back(std::move(e));
    // These pointers lead into the strings of `args`, so `args` must not change from here until
    // the spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // After a failed spawn the pid has no defined value, so it is set back to -1 for the
    // destructor.
    if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's copy of the write end is closed by now, so a child that exits without a word
    // gives end of file here instead of a read that never returns.
    out_ = ::fdopen(fds[0], "r");
    char buf[512] = {0};
    if (out_ && std::fgets(buf, sizeof buf, out_)) line_ = buf;
  }
  // Covers tests that leave early through a failed ASSERT. After stop() the pid is -1 and nothing
  // is killed; the waitpid keeps a killed child from staying behind as a zombie.
  ~ServeProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
    if (owned_) std::filesystem::remove_all(dir_);
  }
  // Asks the program to end and waits for it. Returns its exit code, or -1 if a signal ended it,
  // so a result of 0 proves that SIGTERM was handled. Needs a running process and may be called
  // once, because kill() takes pid -1 as every process the user may signal.
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Once reaped, the number may go to another process, so the destructor must not use it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& line() const { return line_; }
  int port() const {
    const auto colon = line_.find("127.0.0.1:");
    return colon == std::string::npos ? 0 : std::stoi(line_.substr(colon + 10));
  }
  // Takes everything after "token=" up to the line end, so this relies on the token being the last
  // thing in the line.
  std::string token() const {
    const auto t = line_.find("token=");
    std::string s = t == std::string::npos ? "" : line_.substr(t + 6);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  const std::filesystem::path& dir() const { return dir_; }
  pid_t pid() const { return pid_; }

private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string line_;
  std::filesystem::path dir_;
  // True only for the instance that created the folder, so a restart on borrowed data leaves it in
  // place for the first one to remove.
  bool owned_ = false;
};

}  // namespace

TEST(Serve, ChannelDocumentsAndGuards) {
  ServeProcess p("");
  // rfind with position 0 matches only at the start of the line, so this is a prefix test.
  ASSERT_EQ(p.line().rfind("Kestova Studio serving at http://127.0.0.1:", 0), 0u) << p.line();
  ASSERT_GT(p.port(), 0);
  const std::string token = p.token();
  EXPECT_EQ(token.size(), 64u);  // 256 random bits

  httplib::Client c("127.0.0.1", p.port());
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};

  auto index = c.Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  // A sha256 source in the policy admits inline code by its digest.
  EXPECT_NE(index->get_header_value("Content-Security-Policy").find("'sha256-"), std::string::npos);
  EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(c.Get("/missing.js")->status, 404);

  auto identity = c.Post("/ipc/shell_identity", auth, "{}", "application/json");
  ASSERT_TRUE(identity);
  ASSERT_EQ(identity->status, 200);
  // The ordered type keeps the keys as they were sent; the plain one would sort them and the
  // comparison below would fail.
  auto j = nlohmann::ordered_json::parse(identity->body);
  EXPECT_EQ(j["ok"], true);
  std::vector<std::string> keys;
  for (auto& [k, v] : j["result"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "identifier", "platform", "arch", "data_dir", "log_file"}));
  EXPECT_EQ(j["result"]["version"], "0.1.0-rc.3");

  // Requests turned away before a command runs carry an HTTP error status: 401 for the token, 403
  // for a foreign Host even with the right token, 400 for a body that is not JSON. Failures of the
  // command itself, an unknown one included, come as 200 with ok set to false.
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
    // With exceptions off, a bad body becomes a discarded value, and the next check can print it.
    auto a = nlohmann::json::parse(r->body, nullptr, false);
    ASSERT_FALSE(a.is_discarded()) << r->body;
    EXPECT_EQ(a["ok"], false);
    EXPECT_EQ(a["error"]["name"], cs.name) << r->body;
  }

  EXPECT_EQ(p.stop(), 0);
  // The start line went to the diagnostics log.
  std::ifstream log(p.dir() / "io.kestova.studio" / "logs" / "studio.log");
  // The data folder was fresh, so the first line of the log belongs to this start.
  std::string first;
  std::getline(log, first);
  EXPECT_NE(first.find(" start version=0.1.0-rc.3 platform="), std::string::npos) << first;
}

TEST(Serve, FixedTokenIsUsed) {
  ServeProcess p("fixed-token-1");
  EXPECT_EQ(p.token(), "fixed-token-1");
  httplib::Client c("127.0.0.1", p.port());
  // The empty body is deliberate: it has to be answered with 200 just as "{}" is.
  auto r = c.Post("/ipc/shell_identity", {{"Authorization", "Bearer fixed-token-1"}}, "", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(p.stop(), 0);
}

namespace {

// nested(3) gives "[[[]]]": valid JSON, twice as many characters as levels.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

// Nothing a page or a server sends may take the process down: JSON nested far
// past the limit is answered with an error, and the process keeps serving.
TEST(Serve, DeepJsonIsAnsweredWithAnErrorAndTheProcessLives) {
  // A server whose /health answer is nested as deep as the case asks.
  std::atomic<std::size_t> healthDepth{0};
  // Stands in for a bridge. Its handler runs on the server's threads while the test changes the
  // depth, which is why the depth is atomic.
  httplib::Server deepServer;
  deepServer.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(nested(healthDepth.load()), "application/json");
  });
  // A short keep-alive stops an idle connection from holding up the server's end for long.
  deepServer.set_keep_alive_timeout(1);
  // Binding before the thread starts makes the port known in time for the connect entry below.
  const int deepPort = deepServer.bind_to_any_port("127.0.0.1");
  std::thread deepThread([&] { deepServer.listen_after_bind(); });

  ServeProcess p("");
  httplib::Client c("127.0.0.1", p.port());
  // The largest case sends a body of about 2 MB, so the client is given plenty of time.
  c.set_read_timeout(60);
  const httplib::Headers auth = {{"Authorization", "Bearer " + p.token()}};
  // One way for deep JSON to get in. The first three splice it into the request body;
  // connections.connect ignores the argument and meets the same depth in the health answer it
  // fetches from deepServer.
  struct EntryPoint {
    const char* command;
    std::function<std::string(const std::string& deep)> body;
    const char* name;
  } entries[] = {
      {"bridge.call", [](const std::string& d) { return R"({"op":"sql","args":{"sql":)" + d + "}}"; }, "CommandError"},
      {"bridge.operation", [](const std::string& d) { return R"({"path":"/sql/query","body":)" + d + "}"; },
       "CommandError"},
      {"connections.validateAddress", [](const std::string& d) { return R"({"host":)" + d + "}"; }, "CommandError"},
      {"connections.connect",
       [deepPort](const std::string&) {
         return R"({"host":"127.0.0.1","port":)" + std::to_string(deepPort) +
                R"(,"username":"u","password":"p","mock":false})";
       },
       "BridgeError"},
  };
  for (std::size_t depth : {50'000u, 100'000u, 1'000'000u}) {
    // Set before the requests, so the health answer and the request bodies of a round have the
    // same depth.
    healthDepth = depth;
    const std::string deep = nested(depth);
    for (const auto& e : entries) {
      auto r = c.Post(std::string("/ipc/") + e.command, auth, e.body(deep), "application/json");
      ASSERT_TRUE(r) << e.command << " at depth " << depth << ": the process stopped answering";
      EXPECT_EQ(r->status, 200) << e.command;
      auto a = nlohmann::json::parse(r->body, nullptr, false);
      ASSERT_TRUE(a.is_object()) << r->body;
      EXPECT_EQ(a["ok"], false) << e.command;
      EXPECT_EQ(a["error"]["name"], e.name) << e.command << " " << r->body;
      if (std::string(e.command) == "connections.connect") {
        // A health answer no parser can take is no bridge's: the user gets the plain "not a bridge" message.
        EXPECT_EQ(a["error"]["code"], "bridge.absent") << r->body;
      } else {
        EXPECT_NE(a["error"]["message"].get<std::string>().find("nested more than 512 levels deep"), std::string::npos)
            << e.command << " " << r->body;
      }
    }
  }
  // The same process must still answer an ordinary command after all twelve deep requests.
  auto alive = c.Post("/ipc/shell_identity", auth, "{}", "application/json");
  ASSERT_TRUE(alive);
  EXPECT_EQ(alive->status, 200);
  EXPECT_EQ(p.stop(), 0);
  // The listening thread returns only after stop(), so the join has to come second.
  deepServer.stop();
  deepThread.join();
}

namespace {

// Permission bits including setuid, setgid and sticky. lstat looks at a link itself, not at its
// target. A missing file gives 0, which matches no expected mode and so fails the check.
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace

// What the program keeps is the user's alone: after the first start under the
// usual umask, and after a start that finds files left wider open.
TEST(Serve, DataFolderAndFilesArePrivate) {
  // The child inherits this umask, under which ordinary creation gives 0755 and 0644. The 0700 and
  // 0600 expected below must therefore come from the program itself.
  const mode_t saved = ::umask(022);
  // The first round checks the modes while the program runs; the second widens them after a stop
  // and checks that a new start narrows them again.
  for (bool leftOpen : {false, true}) {
    ServeProcess p("");
    const auto data = p.dir() / "io.kestova.studio";
    httplib::Client c("127.0.0.1", p.port());
    const httplib::Headers auth = {{"Authorization", "Bearer " + p.token()}};
    // A stored value makes the database write, so its -wal and -shm files exist when the modes are
    // read.
    auto r = c.Post("/ipc/store.set", auth, R"({"key":"kestova.studio.theme","value":"dark"})", "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    // The empty name stands for the data folder itself.
    const std::pair<const char*, unsigned> expected[] = {
        {"", 0700}, {"logs", 0700}, {"studio.db", 0600}, {"studio.db-wal", 0600}, {"studio.db-shm", 0600},
        {"logs/studio.log", 0600}};
    if (leftOpen) {
      // As an older version or a wider umask left them, then a new start.
      EXPECT_EQ(p.stop(), 0);
      // A name without a dot is a folder and gets 0755, the others 0644. chmod simply fails for a
      // -wal or -shm file that went away with the stop.
      for (auto [name, _] : expected) ::chmod((data / name).c_str(), std::string(name).find('.') == std::string::npos ? 0755 : 0644);
      ServeProcess again("", p.dir());
      ASSERT_GT(again.port(), 0);
      for (auto [name, mode] : expected) {
        // The -wal and -shm files need not be back yet, as nothing was stored since the restart.
        if (std::filesystem::exists(data / name)) {
          EXPECT_EQ(mode_of(data / name), mode) << "after restart: " << name;
        }
      }
      EXPECT_EQ(again.stop(), 0);
      continue;
    }
    // Read before stop(), because SQLite normally removes the -wal and -shm files when the last
    // connection closes.
    for (auto [name, mode] : expected) EXPECT_EQ(mode_of(data / name), mode) << name;
    EXPECT_EQ(p.stop(), 0);
  }
  ::umask(saved);
}

// The launch token can stay out of the process list: from a file or the
// environment; --token keeps working for scripts that use it.
TEST(Serve, TokenFromFileOrEnvironment) {
  const auto file = std::filesystem::temp_directory_path() / ("kestova-token-" + std::to_string(::getpid()));
  // The newline at the end must not become part of the token.
  std::ofstream(file) << "token-from-file\n";
  struct Case {
    std::vector<std::string> args;
    // Null leaves the variable unset for that case.
    const char* env;
    std::string expected;
  } cases[] = {
      {{"--token-file", file.string()}, nullptr, "token-from-file"},
      {{}, "token-from-env", "token-from-env"},
      {{"--token-file", file.string()}, "token-from-env", "token-from-file"},  // an option wins
  };
  for (const auto& c : cases) {
    // Set only around the spawn: the constructor returns after the child has its own copy, and the
    // next case must not inherit the value.
    if (c.env) ::setenv("KESTOVA_STUDIO_TOKEN", c.env, 1);
    ServeProcess p("", {}, c.args);
    ::unsetenv("KESTOVA_STUDIO_TOKEN");
    EXPECT_EQ(p.token(), c.expected);
    httplib::Client client("127.0.0.1", p.port());
    auto r = client.Post("/ipc/shell_identity", {{"Authorization", "Bearer " + c.expected}}, "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(p.stop(), 0);
  }
  // A file with nothing but a newline holds no token. The program ends without a start line, so
  // the read in the constructor meets end of file.
  std::ofstream(file, std::ios::trunc) << "\n";
  ServeProcess empty("", {}, {"--token-file", file.string()});
  EXPECT_EQ(empty.line(), "");  // refused at start
  std::filesystem::remove(file);
}

// Slow and idle clients, more than the server has workers, never keep a
// fresh command waiting.
TEST(Serve, SlowAndIdleClientsDoNotStarveOthers) {
  ServeProcess p("");
  const std::string host = "127.0.0.1:" + std::to_string(p.port());
  // Written out by hand because it goes over a bare socket; Content-Length 2 matches the "{}"
  // body.
  const std::string identity = "POST /ipc/shell_identity HTTP/1.1\r\nHost: " + host +
                               "\r\nAuthorization: Bearer " + p.token() + "\r\nContent-Length: 2\r\n\r\n{}";
  kestova::http::testing::StalledCrowd crowd(p.port(), 100, 100, host, identity);
  crowd.trickle();
  // The crowd stays in scope during all rounds. Each round opens a new connection and has to read
  // the 200 status line from it.
  for (int round = 0; round < 3; ++round) {
    const int fd = kestova::http::testing::connect_loopback(p.port());
    ASSERT_GE(fd, 0);
    kestova::http::testing::send_all(fd, identity);
    const std::string answer = kestova::http::testing::read_some(fd, std::chrono::milliseconds(3000));
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "round " << round << ": " << answer.substr(0, 200);
  }
  EXPECT_EQ(p.stop(), 0);
}

// kestova-studio --serve hands over to a program that never loads the
// window's libraries, in the same process (the pid a caller holds stays valid).
TEST(Serve, HeadlessProgramLoadsNoGuiLibraries) {
  ServeProcess p("fixed");
  ASSERT_GT(p.port(), 0) << p.line();
  std::ifstream maps("/proc/" + std::to_string(p.pid()) + "/maps");
  const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  // Also guards the checks below: had the maps file been unreadable, the text would be empty and
  // every "not found" would pass.
  ASSERT_NE(mapped.find("libmicrohttpd"), std::string::npos);  // it is the serving process
  for (const char* gui : {"libwebkit2gtk", "libjavascriptcoregtk", "libgtk-3", "libgdk-3"})
    EXPECT_EQ(mapped.find(gui), std::string::npos) << gui;
  // The link names the program now running under this pid, not the one that was spawned.
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(p.pid()) + "/exe");
  EXPECT_EQ(exe.filename(), "kestova-studio-serve");
}

namespace {

// A snapshot of the files mapped at this moment; a library opened later shows only in a new call.
std::string mapped_files(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  return std::string((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
}

// Signs in to a live server on a closed port: the bridge's first request.
std::string connect_to_closed_port(int port) {
  // Works only for a process started with the token "fixed". The sign-in is expected to fail, but
  // getting that far makes the program open its HTTP library.
  httplib::Client c("127.0.0.1", port);
  const httplib::Headers auth = {{"Authorization", "Bearer fixed"}};
  auto r = c.Post("/ipc/connections.connect", auth, R"({"host":"127.0.0.1","port":1,"username":"admin","password":"x"})",
                  "application/json");
  return r ? r->body : std::string("no answer");
}

}  // namespace

// The HTTP library (and the TLS libraries it brings) is opened by the first
// bridge request, not at start; one that cannot serve fails that request with
// the reason, and the process goes on answering.
TEST(Serve, HttpLibraryIsOpenedByTheFirstBridgeRequest) {
  {
    ServeProcess p("fixed");
    ASSERT_GT(p.port(), 0) << p.line();
    // Taken before the first bridge request; the same search after it must find the library.
    EXPECT_EQ(mapped_files(p.pid()).find("libcurl"), std::string::npos);
    const std::string answer = connect_to_closed_port(p.port());
    // The closed port may cause an error, but not one about the library.
    EXPECT_EQ(answer.find("HTTP library"), std::string::npos) << answer;
    EXPECT_NE(mapped_files(p.pid()).find("libcurl.so.4"), std::string::npos);
  }

  // A library by that name that is not libcurl (a copy of libgcc_s, which every C++ program maps).
  const std::string own = mapped_files(::getpid());
  const auto at = own.find("libgcc_s.so.1");
  ASSERT_NE(at, std::string::npos);
  // In a maps line the path comes last, after spaces. From the space before "/lib/libgcc_s.so.1"
  // to the end of the file name gives the path without its newline.
  const auto start = own.rfind(' ', at) + 1;
  const std::filesystem::path gcc = own.substr(start, at + std::string("libgcc_s.so.1").size() - start);
  const auto fake = std::filesystem::temp_directory_path() / ("kestova-fake-curl-" + std::to_string(::getpid()));
  std::filesystem::create_directories(fake);
  // Under this name the copy is a genuine shared library that loads, yet has none of curl's
  // functions, so the failure shows at the first function looked up.
  std::filesystem::copy_file(gcc, fake / "libcurl.so.4", std::filesystem::copy_options::overwrite_existing);
  ::setenv("LD_LIBRARY_PATH", fake.c_str(), 1);
  {
    // The search path had to be set before this spawn, since the loader reads it at program start.
    ServeProcess p("fixed");
    ::unsetenv("LD_LIBRARY_PATH");
    ASSERT_GT(p.port(), 0) << p.line();
    const std::string answer = connect_to_closed_port(p.port());
    EXPECT_NE(answer.find("cannot send requests to the Studio bridge: the HTTP library libcurl.so.4 lacks curl_global_init"),
              std::string::npos)
        << answer;
    // Signal 0 sends nothing and only asks whether the pid exists; the request after it shows that
    // the process still serves.
    EXPECT_EQ(kill(p.pid(), 0), 0);
    httplib::Client c("127.0.0.1", p.port());
    auto identity = c.Post("/ipc/shell_identity", httplib::Headers{{"Authorization", "Bearer fixed"}}, "{}", "application/json");
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->status, 200);
  }
  ::unsetenv("LD_LIBRARY_PATH");
  std::filesystem::remove_all(fake);
}
