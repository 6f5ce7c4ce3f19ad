// vexalo-desktop --probe: read-only questions about the shown frame on standard input, one a
// line, each answered with one line of JSON on standard output, so that a test driving the window
// with real input events can see what a player sees. Paths are as in vexalo-sim scripts; points
// are stage coordinates.
//
//   scene | frame | vidas            the shown scene, its frame, the lives
//   rect PATH                        bounds {x, y, width, height} of a shown element, or null
//   touchpoint PATH                  where a finger would touch it, {x, y}, or null
//   at PATH                          its position in its parent, or null
//   text PATH | clipframe PATH       a text field's text / the frame a clip shows
//   window X Y                       where stage point (X, Y) is in the window
//   pointer                          the mouse as the game last saw it: {down, x, y} in the window
//   shot FILE                        writes the shown frame as a PNG; true once written
#pragma once
#include <SDL.h>

#include <string>

#include "director/director.h"
#include "platform/sdl/window.h"

namespace vexalo {

class Probe {
 public:
  Probe(const vx::Stage& stage, const SceneDirector& game, const vx::sdl::DesktopWindow& window)
      : stage_(stage), game_(game), window_(window) {}
  // Notes what the mouse did, before the window hands the event to the game.
  void saw(const SDL_Event& e);
  // Reads the questions that came in on standard input and answers them; never waits.
  void answerPending();
  std::string answer(const std::string& question) const;

 private:
  const vx::Stage& stage_;
  const SceneDirector& game_;
  const vx::sdl::DesktopWindow& window_;
  std::string pending_;
  bool down_ = false;
  int x_ = -1, y_ = -1;
};

}  // namespace vexalo
