// The four music tracks, their fades, the mute toggle, and the app going to the background.
#include "director/director.h"
#include "shell/music.h"

namespace vexalo {

const std::map<std::string, vx::Pcm>& SceneDirector::shortSounds() {
  static const std::map<std::string, vx::Pcm> made = [] {
    std::map<std::string, vx::Pcm> sounds;
    for (const vx::ShortSound& s : vx::shortSounds()) sounds[s.name] = s.make();
    return sounds;
  }();
  return made;
}

void SceneDirector::startMusic() {
  shortSounds();  // made now, not on the frame of the first level that plays one
  Transform = {1, 0, 0, 0};
  raiseSkipped_ = {};
  host_.audio.startMusic(vx::makeMusicStems, {1, 0, 0, 0});
}

// A 7-second fade of track N's volume object, applied to its channel on every step.
void SceneDirector::fade(int n, float target) {
  const int i = n - 1;
  std::erase_if(fades_, [this](int h) { return !stage_.hasTween(h); });
  fades_.push_back(stage_.tween(
      Transform[i], target, 7,
      [this, i](float v) {
        Transform[i] = v;
        host_.audio.setChannelVolume(i, v);
      },
      [this, i, n] {
        host_.log.write((Transform[i] == 1 ? "aumentou o volume " : "baixou o volume ") +
                        std::to_string(n));
      }));
}

// aumentavolume1 … aumentavolume4: skipped while the player has muted the game, but kept in
// mind, so that unmuting plays what the track's last cue asked for.
void SceneDirector::aumentavolume(int n) {
  raiseSkipped_[n - 1] = !querSom;
  if (querSom) fade(n, 1);
}

// baixavolume1 … baixavolume4
void SceneDirector::baixavolume(int n) {
  raiseSkipped_[n - 1] = false;
  fade(n, 0);
}

void SceneDirector::menuCue() {
  baixavolume(2);
  baixavolume(3);
  baixavolume(4);
  aumentavolume(1);
}

// mutaUnmuta / mutaUnmutabr
void SceneDirector::mutaUnmuta(const Event&) {
  ElementRef som = stage_.find("btsom");
  if (querSom) {
    querSom = false;
    som.gotoAndStop(2);
    globalVolume = 0;
  } else {
    globalVolume = 1;
    querSom = true;
    som.gotoAndStop(1);
    backFromTheBackground();
    for (int n = 1; n <= 4; ++n)
      if (raiseSkipped_[n - 1]) aumentavolume(n);
  }
  host_.audio.setMasterVolume(globalVolume);
}

// In the background the music stays silent: fades under way are dropped rather than left to
// raise a track while the player is away.
void SceneDirector::onDeactivate() {
  for (int h : fades_) stage_.stopTween(h);
  fades_.clear();
  Transform[2] = 0;
  for (int ch = 0; ch < 4; ++ch) host_.audio.setChannelVolume(ch, Transform[2]);
  jafechou = true;
  active_ = false;
}

void SceneDirector::onActivate() {
  active_ = true;
  backFromTheBackground();
  sendPendingSubmits();  // back in the app: a submit kept offline may go now
}

// Track 1 plays again after a trip to the background, once sound is wanted: at the activation,
// or, when the game came back muted, at the unmute (else the sound-on button would sit over
// silence until the next trip away).
void SceneDirector::backFromTheBackground() {
  if (!querSom || !jafechou || !active_) return;
  Transform[0] = 1;
  host_.audio.setChannelVolume(0, Transform[0]);
  jafechou = false;
}

}  // namespace vexalo
