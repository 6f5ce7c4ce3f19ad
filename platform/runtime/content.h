// Scene content as the stage uses it: scenes of frames, placed elements, clip definitions.
// It is read from the JSON files under content/ (see content/README.md); the reader checks every
// file and names the file and the element of each fault.
#pragma once
#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/geometry.h"
#include "platform/runtime/tracks.h"

namespace vx {

enum class ElementKind : uint8_t { Control, Clip, Text, Input, Graphic };

struct ClipDef;

struct ElementDef {
  std::string name;
  ElementKind kind = ElementKind::Graphic;
  float x = 0, y = 0;
  bool visible = true;
  float alpha = 1;
  bool touches = true;     // takes touches (controls, clips and inputs; never graphics)
  std::string label;       // what a control drawn only as art shows, for screen readers
  std::vector<Shape> art;  // drawn behind the children
  std::vector<ElementDef> children;
  // Text and input fields: the text shown, drawn with `textStyle` in `textStyle.box`.
  std::string text;
  Shape textStyle;
  // Clips.
  std::shared_ptr<const ClipDef> clip;
  int frame = 1;         // the frame shown when placed
  bool playing = false;  // whether the placed clip plays on by itself
};

// How an in-between frame of a clip moves from one keyframe to the next: evenly, or along a sine
// curve that starts slowly (`In`), ends slowly (`Out`) or both (`InOut`).
enum class Ease : uint8_t { Linear, In, Out, InOut };
bool easeNamed(const std::string& name, Ease& ease);  // "linear", "in", "out", "inOut"
const char* nameOf(Ease ease);
// In-between `i` of `n` (0 < i < n) from `a` to `b`, rounded to a tenth of a pixel.
float tweenValue(float a, float b, int i, int n, Ease ease);
// Whether a control says what it is: its label, or a text drawn in it or in what it shows.
bool speaks(const ElementDef& e);

// Whether two shapes differ in their box and points only (same kind, same number of points).
bool tweenable(const Shape& from, const Shape& to);
// The shape of in-between `i` of `n`: x coordinates (and widths) eased by `x`, y coordinates
// (and heights) by `y`.
Shape tweenShape(const Shape& from, const Shape& to, int i, int n, Ease x, Ease y);

struct ClipFrameDef {
  std::string label;  // empty when unlabelled
  std::vector<Shape> art;
  bool stop = false;  // a playing clip holds still on reaching this frame
  // The bounds of `art`, united in order (expandKey sets them): a clip's bounds, asked for
  // every frame, need not go over its shapes again.
  Rect artBounds;
};

// A clip frame as written: shown for `span` frames in a row, or (when `tween` is above 0) the
// last of `tween` frames that move from the frame before (or from `from`, when `ownStart`) to
// it, each shape along its eases (x, y).
struct ClipKeyDef {
  ClipFrameDef frame;
  int span = 1;
  int tween = 0;
  bool ownStart = false;
  std::vector<Shape> from;
  std::vector<std::pair<Ease, Ease>> eases;  // one per shape of a tween
};
// Appends the frames `key` stands for. A tween needs a start (`ownStart` or a frame before)
// whose shapes are tweenable to those of its frame, one ease pair per shape.
void expandKey(const ClipKeyDef& key, std::vector<ClipFrameDef>& frames);

struct ClipDef {
  std::string id;                    // the content name of the clip
  std::string kind;                  // the code kind registered on the stage; empty: no frame code
  std::vector<ClipFrameDef> frames;  // frame n is frames[n - 1]
  std::vector<ClipKeyDef> keys;      // the frames as written, which expand to `frames`
  std::vector<ElementDef> children;  // present on every frame
  int frameOfLabel(const std::string& label) const;  // 0 when absent
};

struct FrameDef {
  std::vector<ElementDef> elements;
};

// How a scene's background, the first element of each of its frames, goes on past the stage's
// edges on a screen of another shape: its shapes along the edges stretched out to the screen's
// edges, its picture repeated, or drawn as it is (art wider than the stage).
enum class Backdrop : uint8_t { None, Stretch, Repeat, Wide };

struct SceneDef {
  std::string name;
  std::vector<FrameDef> frames;
  Backdrop background = Backdrop::None;
  bool firstDownload = false;  // the web game's first file carries it; the rest comes after
};

// A content fault, with every problem found ("file: element 'x': what is wrong").
class ContentError : public std::runtime_error {
 public:
  explicit ContentError(std::vector<std::string> problems);
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::vector<std::string> problems_;
};

// The content of every track (tracks.h). Each scene file describes one scene under its name in
// each track; clip files describe clips shared by scenes.
class Content {
 public:
  struct File {
    std::string path;  // for messages: "scenes/fase1.json"
    std::string text;
  };
  // What the game knows that a text may say, by name: a text's "{levels}" (the number of levels)
  // or "{lives}" (the lives a game starts with) is filled as the text is read. Every name the
  // game fills is in kFacts (levels/catalogue/catalogue.h gives their values, from the level
  // table and the rules); a scene's text keeps no placeholder, and a text naming a fact that the
  // reading was not given is a fault.
  using Facts = std::map<std::string, std::string>;
  static constexpr std::array<std::string_view, 2> kFacts = {"levels", "lives"};
  // `text` with each "{NAME}" (a NAME of letters, digits and '_') filled with what `valueOf`
  // gives for NAME, every one of them, left to right: a value goes in as it is, never filled in
  // turn. A "{NAME}" that `valueOf` knows nothing of (null) stays as written and its NAME is
  // added to `unfilled`, when given; any other "{...}" stays as written. Every text the game
  // fills is filled here: the facts of the content, a host's fields, the ranking's reasons.
  using ValueOf = std::function<const std::string*(std::string_view name)>;
  static std::string fill(std::string_view text, const ValueOf& valueOf,
                          std::vector<std::string>* unfilled = nullptr);
  // The same with the game's facts, or with a list of fields by name ({{"n", "7"}}).
  static std::string fill(std::string_view text, const Facts& facts,
                          std::vector<std::string>& unfilled);
  using Fields = std::initializer_list<std::pair<std::string_view, std::string>>;
  static std::string fill(std::string_view text, Fields fields);

  // Reads and checks every file; throws ContentError naming every fault found.
  static Content parse(const std::vector<File>& files, const Facts& facts = {});
  // The content compiled into the program, each scene file read when its scene is first asked
  // for (the tests check all of it with parseBuiltIn()), with the game's facts.
  static const Content& builtIn();
  // Every file of the built-in content read and checked at once, with the game's facts.
  static Content parseBuiltIn();
  // Where the built-in content gets the game's facts: the level table gives them
  // (levels/catalogue/catalogue.cpp, as the program starts), since this reader knows no level.
  // Without them a text that names a fact is a fault.
  static void useBuiltInFacts(Facts (*facts)());
  // Adds the later part of the packed content to builtIn() (the web game fetches it after the
  // first frame).
  static void addToBuiltIn(std::string_view bytes);

  // A compact binary form of every scene and clip, for builds that should neither carry nor run
  // a JSON parser (the web game): written at build time by vexalo-content-pack.
  std::string pack() const;
  // The same in parts: `first` holds the scenes marked firstDownload (and those every track
  // shares) with the clips they hold and every track's kFirstTexts; then one part per track (by
  // its code) with the rest of that track's scenes, its clip files and its other texts. A track's
  // part needs only the first one: a player fetches the part of the track they play.
  struct Parts {
    std::string first;
    std::vector<std::pair<std::string, std::string>> tracks;  // code, part
  };
  Parts packInParts() const;
  // Reads the packed form (each scene when it is first asked for, if `lazily`); throws
  // ContentError on damaged bytes.
  static Content unpack(std::string_view bytes, bool lazily = false);
  // Adds a track's part of the packed form (packInParts), its scenes read lazily; throws
  // ContentError on damaged bytes or a part made for another first part.
  void unpackMore(std::string_view bytes);

  const SceneDef* scene(const std::string& name) const;
  std::vector<std::string> sceneNames() const;
  std::shared_ptr<const ClipDef> clip(const std::string& id, TrackId track) const;
  std::shared_ptr<const ClipDef> clip(const std::string& id, bool) const = delete;  // a track
  // The scene file a scene came from (for messages).
  std::string fileOf(const std::string& scene) const;
  // The texts of texts.json whose key starts with `prefix`, by track code, each under its key
  // without the prefix. Those under kPageWords are the words of the server's pages and the watch
  // page: the web game's pack leaves them out.
  static constexpr std::string_view kPageWords = "page.";
  // Those under kReasonWords are why the ranking refuses a submit (platform/runtime/reasons.h),
  // which the ranking server writes: the web game's pack leaves them out too.
  static constexpr std::string_view kReasonWords = "reason.";
  // The texts the web page may show before the player's track has its part in (the turned
  // phone, the levels that cannot come offline, the name field's label, set as the track is
  // picked): packInParts puts them in the first part, in every track, and the other texts in
  // their track's part.
  static constexpr std::array<std::string_view, 3> kFirstTexts = {"turnPhone", "levelsOffline",
                                                                  "nameField"};
  std::map<std::string, std::map<std::string, std::string>> textsStartingWith(
      std::string_view prefix) const;
  // A text of texts.json (what the hosts say outside the scenes) in a track; empty when absent.
  std::string text(const std::string& key, TrackId track) const;
  std::string text(const std::string& key, bool) const = delete;  // a track, not a flag

 private:
  static Content read(const std::vector<File>& files, bool lazily, const Facts& facts);
  struct Json;     // a parsed JSON document (the parser stays inside content.cpp)
  struct Sources;  // the parsed clip and group files, read by scenes when first shown
  void readScene(const File& file, const Json& j, std::vector<std::string>& problems) const;

  // Scenes are read on first use, so the caches fill in through const lookups.
  mutable std::map<std::string, SceneDef> scenes_;
  mutable std::map<std::string, std::string> files_;
  mutable std::map<std::string, const File*> unread_;  // scene name -> its file, not yet read
  // Packed scenes, each with the clips of its part (the first part's, then its own).
  using PackedClips = std::vector<std::shared_ptr<const ClipDef>>;
  struct PackedScene {
    std::string bytes;
    std::shared_ptr<const PackedClips> clips;
  };
  mutable std::map<std::string, PackedScene> packedScenes_;  // scene name -> its packed form
  std::shared_ptr<const PackedClips> firstClips_;            // the clips of the first part

  const SceneDef* unpackScene(const std::string& name) const;
  static Content& builtInContent();
  mutable std::array<std::map<std::string, std::shared_ptr<const ClipDef>>, kTracks.size()> clips_;
  std::array<std::map<std::string, std::string>, kTracks.size()> texts_;
  std::shared_ptr<Sources> sources_;
  Facts facts_;  // what the texts of scenes read later may name
};

// Files embedded at build time (generated).
const std::vector<Content::File>& builtInContentFiles();
// The packed form embedded instead, in builds made with VEXALO_PACKED_CONTENT (generated).
std::string_view packedContent();

}  // namespace vx
