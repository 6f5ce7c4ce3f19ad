// The watch files of the earlier builds of the game: what the watch page needs to play a run of
// a build other than the site's own (that build's player code, wasm and levels, and the
// watch-code.json that names them), kept beside the build's verifier as the folder
// <verifiers>/<identity>.watch and served under /builds/<identity>/. A build's files never
// change under its identity; removing its folder retires them at once.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "server/static_files.h"

namespace vexalo::server {

inline constexpr const char* kBuildFilesPath = "/builds/";        // + identity + "/" + file name
inline constexpr const char* kWatchCodeFile = "watch-code.json";  // in each build's folder

// What a /builds/ request names: a build identity of the strict form and a plain file name
// (letters, digits, '.', '-', '_'; no leading '.'). Empty build when the path is not of that form.
struct BuildFilePath {
  std::string build;
  std::string name;
};
BuildFilePath parseBuildFilePath(std::string_view path);

// The Link header's preloads that let the watch page fetch a build's player at once, beside
// the page's own script: its code and wasm as its watch-code.json (`manifest`) names them,
// under `prefix` (empty: the site's own; "builds/<identity>/": an earlier build's, whose
// watch-code.json is preloaded too). Empty when the manifest names no plain file names.
std::string playerPreloads(std::string_view manifest, const std::string& prefix);

class BuildFiles {
 public:
  explicit BuildFiles(std::filesystem::path verifiersDir) : dir_(std::move(verifiersDir)) {}

  // The files kept for `build` (read into memory on first use and again when the folder is
  // replaced), or null when the identity is not of the strict form or its folder is gone.
  std::shared_ptr<const SiteSnapshot> of(const std::string& build);

  // The address prefix of the build's files for the watch page ("builds/<identity>/"), or
  // empty when none can play its runs.
  std::string watchPrefix(const std::string& build);

 private:
  struct Kept {
    FileStamp folder;
    std::shared_ptr<const SiteSnapshot> files;
  };
  std::filesystem::path dir_;
  std::mutex mutex_;
  std::map<std::string, Kept> kept_;
};

}  // namespace vexalo::server
