// The store the native programs keep on disk (the desktop game, and vexalo-sim --store).
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/runtime/backend.h"

namespace vx {

// A store kept in a folder, one file per store name, written atomically (temporary file, fsync,
// rename, fsync of the folder), so a crash leaves either the old or the new content, never a
// torn one. The file is lines of KEY=VALUE with backslash escapes.
class DirectoryStore final : public Store {
 public:
  explicit DirectoryStore(std::filesystem::path dir) : dir_(std::move(dir)) {}
  void open(const std::string& name) override;
  std::optional<std::string> get(const std::string& key) const override;
  void set(const std::string& key, const std::string& value) override { values_[key] = value; }
  bool flush() override;
  std::filesystem::path file() const;

  static std::string encode(const std::map<std::string, std::string>& values);
  static std::map<std::string, std::string> decode(const std::string& text);

 private:
  std::filesystem::path dir_;
  std::string name_ = "store";
  std::map<std::string, std::string> values_;
};

}  // namespace vx
