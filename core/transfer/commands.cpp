#include "core/transfer/commands.hpp"

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/base/utf8.hpp"
#include "core/commands/args.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/files/file_registry.hpp"
#include "core/transfer/csv.hpp"

namespace kestova::transfer {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxPreview = 1000;
constexpr std::size_t kMaxBadRowsShown = 1000;

// Counts everything, keeps only the first rows: a summary of any size of file.
class Preview final : public CsvVisitor {
public:
  explicit Preview(std::size_t rows) : rows_(rows) {}
  void header(std::span<const std::string_view> names) override {
    for (auto n : names) header_.push_back(utf8::sanitize(n));
  }
  void record(std::size_t row, std::span<const std::string_view> fields) override {
    ++records_;
    if (preview_.size() >= rows_) return;
    Json f = Json::array();
    for (auto v : fields) f.push_back(utf8::sanitize(v));
    preview_.push_back({{"row", row}, {"fields", std::move(f)}});
  }
  void badRow(std::size_t row, std::string error) override {
    ++bad_;
    if (badRows_.size() < kMaxBadRowsShown) badRows_.push_back({{"row", row}, {"error", std::move(error)}});
  }

  Json header_ = Json::array();
  Json preview_ = Json::array();
  Json badRows_ = Json::array();
  std::size_t records_ = 0;
  std::size_t bad_ = 0;

private:
  std::size_t rows_;
};

}  // namespace

void register_commands(commands::Dispatcher& dispatcher, commands::Services& services) {
  // transfer.readCsv {path | fileId, previewRows?} → {name, size, header, recordCount,
  // badRowCount, preview: [{row, fields}], badRows: [{row, error}] (the first 1000)}.
  dispatcher.add("transfer.readCsv", [&services](const Json& args) -> Json {
    const auto in = commands::Args::object(args);
    const auto ref = files::fileRefFrom(args);
    const std::size_t rows = static_cast<std::size_t>(
        std::min<std::int64_t>(in.optional_int("previewRows", 0).value_or(100), kMaxPreview));
    const auto input = services.files->openInput(ref);
    Preview preview(rows);
    if (auto failure = readCsv(input->bytes(), preview)) throw StudioError("CsvError", *failure, "csv.invalid");
    Json out = Json::object();
    out["name"] = input->name();
    out["size"] = input->size();
    out["header"] = std::move(preview.header_);
    out["recordCount"] = preview.records_;
    out["badRowCount"] = preview.bad_;
    out["preview"] = std::move(preview.preview_);
    out["badRows"] = std::move(preview.badRows_);
    return out;
  });
}

}  // namespace kestova::transfer
