#include "platform/runtime/tracks.h"

#include <algorithm>
#include <cctype>

namespace vx {

std::string sceneName(std::string_view base, TrackId t) {
  if (base == kSharedScene) return std::string(base);
  for (const auto& [from, to] : kTracks[t].renamed)
    if (!from.empty() && base == from) return std::string(to);
  return std::string(base).append(kTracks[t].sceneSuffix);
}

std::string baseName(std::string_view scene, TrackId* track) {
  auto found = [&](TrackId t, std::string_view base) {
    if (track) *track = t;
    return std::string(base);
  };
  for (TrackId t = 0; t < kTracks.size(); ++t)
    for (const auto& [from, to] : kTracks[t].renamed)
      if (!to.empty() && scene == to) return found(t, from);
  for (TrackId t = 0; t < kTracks.size(); ++t) {
    const std::string_view sfx = kTracks[t].sceneSuffix;
    if (!sfx.empty() && scene.size() > sfx.size() && scene.ends_with(sfx))
      return found(t, scene.substr(0, scene.size() - sfx.size()));
  }
  return found(kBaseTrack, scene);
}

TrackId trackOfLanguage(std::string_view tag) {
  std::string code(tag.substr(0, tag.find_first_of("-_")));
  for (char& c : code) c = char(std::tolower(static_cast<unsigned char>(c)));
  const TrackId t = trackOf(code);
  return t < kTracks.size() ? t : kFirstTrack;
}

std::vector<std::string> nameSuffixes() {
  std::vector<std::string> out;
  for (const TrackRow& t : kTracks)
    if (std::find(out.begin(), out.end(), t.nameSuffix) == out.end())
      out.emplace_back(t.nameSuffix);
  return out;
}

}  // namespace vx
