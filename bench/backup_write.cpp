// Writes an archive the way the studio does, for timing and memory beside
// GNU tar on the same data:
//   backup_write files OUT.tar DIR      every regular file under DIR (sorted), streamed
//   backup_write bridge OUT PORT USER PASSWORD MODEL FORMAT [NAME]
//                                       a backup read from a dev bridge on 127.0.0.1:PORT
// The file is written under a temporary name beside OUT and renamed at the end.
// Prints the bytes written and the process's peak resident memory (VmHWM).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/backup/tar.hpp"
#include "core/backup/writer.hpp"
#include "core/bridge/bridge_client.hpp"
#include "core/files/file_registry.hpp"

namespace {

std::string peakRss() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
  return "?";
}

int files(const std::string& out, const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  kestova::files::FileRegistry registry;
  auto file = registry.openOutput(out);
  const auto mtime = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  kestova::backup::TarWriter tar([&](std::string_view b) { file->write(b); }, mtime);
  std::string buffer(1 << 20, '\0');
  for (const auto& p : paths) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + p.string());
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    tar.begin(fs::relative(p, dir).string(), fs::file_size(p));
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) tar.content({buffer.data(), static_cast<std::size_t>(n)});
    ::close(fd);
    tar.end();
  }
  tar.finish();
  const auto answer = file->commit();
  std::fprintf(stderr, "bytes %llu peak%s\n", static_cast<unsigned long long>(tar.written()), peakRss().c_str());
  return 0;
}

int bridge(int argc, char** argv) {
  if (argc < 8) return 2;
  kestova::bridge::BridgeClient client(kestova::bridge::BridgeConfig{"127.0.0.1", std::stoi(argv[3]), false});
  client.login(argv[4], argv[5]);
  kestova::backup::BackupRequest request;
  request.scope.model = argv[6];
  request.format = argv[7];
  if (argc > 8 && argv[8][0]) request.scope.name = argv[8];
  request.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  kestova::files::FileRegistry registry;
  auto file = registry.openOutput(argv[2]);
  kestova::backup::BackupProgress progress;
  const auto outcome = kestova::backup::writeBackup(
      client, request,
      {[&](std::string_view b) { file->write(b); }, std::filesystem::path(argv[2]).parent_path()}, progress);
  file->commit();
  std::fprintf(stderr, "bytes %llu rows %llu peak%s\n", static_cast<unsigned long long>(outcome.bytes),
               static_cast<unsigned long long>(progress.snapshot()["rows"].get<std::uint64_t>()), peakRss().c_str());
  for (const auto& w : outcome.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "files" && argc == 4) return files(argv[2], argv[3]);
    if (mode == "bridge") return bridge(argc, argv);
    std::fprintf(stderr,
                 "usage: backup_write files OUT.tar DIR\n"
                 "       backup_write bridge OUT PORT USER PASSWORD MODEL FORMAT [NAME]\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "backup_write: %s\n", e.what());
    return 1;
  }
}
