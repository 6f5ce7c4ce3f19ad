// The entries of the levels with a mechanism of their own, named in their rows, and the clip kinds
// their scenes place. Each family's file defines its own.
#pragma once
#include "levels/catalogue/catalogue.h"

namespace vexalo {

class SceneDirector;

namespace entries {
// The table's answer rules alone (the entry of a row that names none).
extern const LevelEntry choice;
// levels/choice/choice.cpp
extern const LevelEntry hint, steps, memorise, lightSwitch, notice;
// levels/timed/random_display.cpp
extern const LevelEntry pictureDraw, colourDraw, ballDraw, clipLives;
// levels/timed/animated.cpp
extern const LevelEntry bombs, boxes, bees, animatedAnswer, breakableBox;
// levels/timed/counting.cpp
extern const LevelEntry stopTheCar, bubbles, brain, countdown100;
// levels/timed/cups.cpp
extern const LevelEntry cups;
// levels/timed/password.cpp
extern const LevelEntry passwordShown, passwordGrid;
// levels/drag/
extern const LevelEntry ballOnTargets, draggedNumber, magnifier, maze, signedMaze, arrangement,
    hiddenButton, ring, lifeIcons, car, bouncingBalls;
}  // namespace entries

// The clip kinds of the level families, registered on the director's stage.
void registerLevelKinds(SceneDirector& game);
void registerRandomDisplayKinds(SceneDirector& game);
void registerAnimatedKinds(SceneDirector& game);
void registerCountingKinds(SceneDirector& game);
void registerCupsKinds(SceneDirector& game);

}  // namespace vexalo
