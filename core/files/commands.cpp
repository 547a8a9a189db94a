#include "core/files/commands.hpp"

#include <nlohmann/json.hpp>

#include "core/base/byte_source.hpp"
#include "core/base/error.hpp"
#include "core/base/utf8.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/files/file_registry.hpp"

namespace kestova::files {

namespace {
// Small documents the page reads whole (a saved-query library); anything
// larger is data and goes through a command that streams it.
constexpr std::uint64_t kMaxTextBytes = 8u << 20;
}  // namespace

void register_commands(commands::Dispatcher& dispatcher, commands::Services& services) {
  if (!services.files) services.files = std::make_shared<FileRegistry>();

  // files.readText {path | fileId} → {name, text}: the file as UTF-8 text
  // (invalid sequences replaced), at most 8 MiB.
  dispatcher.add("files.readText", [&services](const nlohmann::ordered_json& args) -> nlohmann::ordered_json {
    // Measured before it is read: a file over the limit is refused without being held.
    const auto [path, name] = services.files->locateInput(fileRefFrom(args));
    FileSource source(path);
    if (source.size() > kMaxTextBytes)
      throw CommandError("the file is larger than 8 MB; choose the document itself", "file.tooLarge");
    std::string bytes(static_cast<std::size_t>(source.size()), '\0');
    std::size_t got = 0;
    // A file that grows meanwhile is read as far as it was measured.
    while (got < bytes.size()) {
      const std::size_t k = source.read(bytes.data() + got, bytes.size() - got);
      if (k == 0) break;
      got += k;
    }
    bytes.resize(got);
    return {{"name", name}, {"text", utf8::sanitize(bytes)}};
  });
}

}  // namespace kestova::files
