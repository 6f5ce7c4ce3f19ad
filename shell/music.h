// The game's music and the bird song of the bird level, synthesized at start-up: no audio files
// ship with the game.
#pragma once
#include <span>
#include <vector>

#include "platform/runtime/backend.h"

namespace vx {

// Sample rate of everything made here. Low on purpose: the web build synthesizes at start-up,
// and the music is soft enough not to miss the top octave.
inline constexpr int kMusicRate = 22050;

// The four music tracks, in order: 1 lead tune with a light harmony, 2 bass line, 3 chords
// (plucked arpeggio and a soft pad), 4 drums. Same key, tempo and length to the frame, each loops
// without a seam, and any of them may be faded in or out over the others: every subset sounds
// like the same song. Four tracks at volume 1 together stay below full scale with room for the
// bird song on top.
std::vector<Pcm> makeMusicStems();

// The bird song `passaro`: a short run of chirps, silent at both ends so that playing it twice in
// a row joins without a click.
Pcm makePassaro();

// The short sounds that a level's row may name (`LevelRow::sound`), each with the routine that
// synthesizes it. A sound added here is a name the rows can use.
struct ShortSound {
  const char* name;
  Pcm (*make)();
};
std::span<const ShortSound> shortSounds();

}  // namespace vx
