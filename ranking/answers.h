// What the ranking server answers a submit whose play it holds already, which the game reads as
// "ranked": a submit sent again after its answer was lost finds its own entry. The server never
// words it otherwise, whatever language the submit names.
#pragma once

namespace vexalo {

inline constexpr const char* kAlreadyRanked = "this play is in the ranking already";

}  // namespace vexalo
