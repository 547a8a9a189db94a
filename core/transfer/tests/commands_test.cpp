/*
 * Runs one CSV through the registered transfer.readCsv command twice, once from a path and once
 * from an upload, and expects the same result apart from the name; then checks the error for a
 * broken file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/files/commands.hpp"
#include "core/files/file_registry.hpp"
#include "core/transfer/commands.hpp"

using kestova::commands::Json;
namespace fs = std::filesystem;

TEST(ReadCsvCommand, SameAnswerFromAPathAndAnUpload) {
  kestova::commands::Dispatcher d;
  kestova::commands::Services services;
  kestova::files::register_commands(d, services);
  kestova::transfer::register_commands(d, services);
  const fs::path file = fs::temp_directory_path() / ("readcsv-" + std::to_string(::getpid()) + ".csv");
  // Starts with a byte-order mark and has a padded header name. Records 2 and 5 are good, record 3
  // has a quote inside an unquoted field and record 4 has three fields, so both counts are 2.
  const std::string text = "\xEF\xBB\xBFid, name \r\n1,\"Zoë\"\r\n2,x\"y\r\n3,c,extra\r\n4,d\r\n";
  std::ofstream(file, std::ios::binary) << text;
  auto sink = services.files->beginUpload("people.csv");
  sink->write(text.data(), text.size());
  const std::string id = sink->finish()["fileId"];

  const Json byPath = d.dispatch("transfer.readCsv", {{"path", file.string()}, {"previewRows", 2}});
  const Json byId = d.dispatch("transfer.readCsv", {{"fileId", id}, {"previewRows", 2}});
  ASSERT_TRUE(byPath["ok"].get<bool>()) << byPath.dump();
  ASSERT_TRUE(byId["ok"].get<bool>()) << byId.dump();
  Json expected = Json::parse(R"J({"name":"people.csv","size":0,"header":["id","name"],"recordCount":2,"badRowCount":2,
    "preview":[{"row":2,"fields":["1","Zoë"]},{"row":5,"fields":["4","d"]}],
    "badRows":[{"row":3,"error":"unexpected '\"' inside an unquoted field (quote the whole field and double embedded quotes)"},
               {"row":4,"error":"expected 2 field(s) like the header, got 3"}]})J");
  // The 0 in the literal is replaced here: size counts the bytes of the file, including the
  // byte-order mark.
  expected["size"] = text.size();
  EXPECT_EQ(byId["result"], expected);
  expected["name"] = file.filename().string();
  EXPECT_EQ(byPath["result"], expected);

  // Opening the stream again truncates the file, so only this text is left; its quote opens in row
  // 2.
  std::ofstream(file, std::ios::binary) << "a\n\"open";
  const Json failed = d.dispatch("transfer.readCsv", {{"path", file.string()}});
  EXPECT_EQ(failed["error"]["name"], "CsvError");
  EXPECT_EQ(failed["error"]["message"], "unterminated quoted field \u2014 the quote opens in row 2 and never closes");
  fs::remove(file);
}
