#include "server/build_files.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "server/verifier_process.h"

namespace vexalo::server {

namespace {

// Letters, digits, '.', '-' and '_', not starting with '.': a file of a build's folder.
bool isPlainFileName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.size() > 100) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '-' || c == '_'))
      return false;
  return true;
}

}  // namespace

BuildFilePath parseBuildFilePath(std::string_view path) {
  const std::string_view prefix = kBuildFilesPath;
  if (!path.starts_with(prefix)) return {};
  path.remove_prefix(prefix.size());
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return {};
  std::string build(path.substr(0, slash));
  const auto name = path.substr(slash + 1);
  if (!isBuildIdentity(build) || !isPlainFileName(name)) return {};
  return {std::move(build), std::string(name)};
}

std::string playerPreloads(std::string_view manifest, const std::string& prefix) {
  const auto j = nlohmann::json::parse(manifest, nullptr, false);
  if (!j.is_object()) return {};
  auto text = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string code = text("code"), wasm = text("wasm");
  if (!isPlainFileName(code) || !isPlainFileName(wasm)) return {};
  // As the page asks for them: a plain <script src>, and fetch() of the same origin.
  std::string out = "<" + prefix + code + ">; rel=preload; as=script, <" + prefix + wasm +
                    ">; rel=preload; as=fetch; crossorigin";
  if (!prefix.empty())
    out += ", <" + prefix + kWatchCodeFile + ">; rel=preload; as=fetch; crossorigin";
  return out;
}

std::shared_ptr<const SiteSnapshot> BuildFiles::of(const std::string& build) {
  if (dir_.empty() || !isBuildIdentity(build)) return nullptr;
  // The folder's path is made of the server's folder and the strict identity only.
  const auto folder = dir_ / (build + ".watch");
  struct stat st {};
  std::lock_guard lock(mutex_);
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    kept_.erase(build);  // retired
    return nullptr;
  }
  FileStamp stamp;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.mtimeNs = st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec;
  stamp.ctimeNs = st.st_ctim.tv_sec * 1000000000ll + st.st_ctim.tv_nsec;
  auto it = kept_.find(build);
  if (it != kept_.end() && it->second.folder == stamp) return it->second.files;
  bool unsettled = false;
  auto files = loadSite(folder, it != kept_.end() ? it->second.files.get() : nullptr, &unsettled,
                        /*immutable=*/true);
  // A folder still being copied is read again on the next request.
  if (unsettled) stamp = {};
  kept_[build] = {stamp, files};
  return files;
}

std::string BuildFiles::watchPrefix(const std::string& build) {
  auto files = of(build);
  if (!files || !files->files.count(std::string("/") + kWatchCodeFile)) return {};
  return std::string(kBuildFilesPath).substr(1) + build + "/";
}

}  // namespace vexalo::server
