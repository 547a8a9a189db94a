#pragma once
// Rows for the server's bulk import of one SQL table, read from a file the
// user chose: a JSON array of row objects as it is, or a CSV file whose
// header names the columns, each field converted by its column's type.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/sql/schema.hpp"

namespace kestova::transfer {

struct ImportError {
  std::string item;  // "csv row 3", "row 2", "uploaded row 9"
  std::string error;
};

struct PreparedImport {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();  // what is uploaded
  std::vector<std::size_t> sourceRows;  // CSV: the file's record number of each uploaded row
  std::vector<ImportError> errors;      // rows rejected before upload
  std::optional<std::string> failure;   // nothing can be uploaded, and why
};

// `schema`: nullopt when it could not be loaded.
PreparedImport prepareCsvImport(std::string_view csv, std::string_view table,
                                const std::optional<std::vector<sql::TableSchema>>& schema);
PreparedImport prepareJsonImport(std::string_view text);

struct ImportOutcome {
  long long inserted = 0;
  long long failed = 0;
  std::vector<ImportError> errors;  // by the first number in the item, those without one last
};

// The server's answer to the upload joined with the local rejections; server
// errors name their row in the file where it is known.
ImportOutcome importOutcome(const PreparedImport& prepared, const nlohmann::ordered_json& answer, bool csv);

}  // namespace kestova::transfer
