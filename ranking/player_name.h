// The one limit on a player's name, shared by the win scene's name field and the ranking
// server's check. Counted in Unicode code points (an accented letter or a simple emoji is one,
// a family emoji several); the field drops whole characters only, so it never sends half of one.
#pragma once
#include <cstddef>

namespace vexalo {

inline constexpr std::size_t kMaxPlayerNameCodePoints = 40;

}  // namespace vexalo
