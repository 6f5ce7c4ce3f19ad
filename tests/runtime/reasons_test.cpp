// The ranking's refusals are worded once, in the content, and told in the track a submit names.
#include "platform/runtime/reasons.h"

#include <gtest/gtest.h>

#include "levels/catalogue/catalogue.h"
#include "platform/runtime/content.h"

namespace vx {
namespace {

const TrackId kEn = trackOf("en"), kPt = trackOf("pt"), kEs = trackOf("es");

TEST(Reasons, AReasonIsToldInEachTracksWordsWithItsFigures) {
  const std::string levels = std::to_string(vexalo::levelCount());
  struct Case {
    std::string english, pt, es;
  } cases[] = {
      {reason("tooQuick", {{"scene", "fase9"}, {"ms", "28"}}),
       "respondeu 28 ms depois que a Fase 9 apareceu",
       "respondi\u00f3 28 ms despu\u00e9s de que apareciera el Nivel 9"},
      // A scene that is no numbered level keeps its name.
      {reason("pressedTwice", {{"ms", "20"}, {"scene", "Ganhou"}}),
       "tocou duas vezes com o mesmo dedo, com 20 ms de intervalo (Ganhou)",
       "toc\u00f3 dos veces con el mismo dedo, con 20 ms de diferencia (Ganhou)"},
      {reason("shortGame", {{"s", "12"}, {"least", "60"}}),
       "um jogo de 12 s: ningu\u00e9m joga as " + levels + " fases em menos de 60 s",
       "una partida de 12 s: nadie juega los " + levels + " niveles en menos de 60 s"},
      // A reason inside a reason is told in turn.
      {reason("notARecord", {{"reason", reason("recordCut")}}),
       "o PlayerRun n\u00e3o \u00e9 uma partida gravada: o registro est\u00e1 incompleto ou "
       "danificado",
       "PlayerRun no es una partida grabada: el registro est\u00e1 incompleto o da\u00f1ado"},
      // What the operator's log says of a broken verifier is left out of the player's words.
      {reason("verifierFailed", {{"detail", "stopped (killed by signal 11)"}}),
       "a partida n\u00e3o p\u00f4de ser conferida (o verificador da vers\u00e3o dela falhou)",
       "la partida no se pudo verificar (fall\u00f3 el verificador de su versi\u00f3n)"},
      {reason("origin"), "esta p\u00e1gina n\u00e3o tem permiss\u00e3o para enviar ao ranking",
       "esta p\u00e1gina no tiene permiso para enviar al ranking"},
      // No reason of this content (an answer that is no refusal, an older build's wording).
      {"stored", "stored", "stored"},
      {"this play is in the ranking already", "this play is in the ranking already",
       "this play is in the ranking already"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tellReason(c.english, kEn), c.english);
    EXPECT_EQ(tellReason(c.english, kPt), c.pt) << c.english;
    EXPECT_EQ(tellReason(c.english, kEs), c.es) << c.english;
  }
  EXPECT_EQ(reason("tooQuick", {{"scene", "fase9"}, {"ms", "28"}}),
            "answered fase9 28 ms after it appeared");
  EXPECT_EQ(reason("noSuchReason"), "noSuchReason");
}

// Every reason of the content, its figures filled, is read back as itself and no other, in
// every track: no wording is ambiguous with another.
TEST(Reasons, EveryReasonOfTheContentIsReadBackAsItself) {
  const auto all = Content::builtIn().textsStartingWith(Content::kReasonWords);
  const auto& english = all.at("en");
  ASSERT_GT(english.size(), 50u);
  for (const auto& [key, wording] : english) {
    for (TrackId t = 0; t < kTracks.size(); ++t) {
      std::string said = wording, told = all.at(std::string(kTracks[t].code)).at(key);
      int n = 0;
      for (const std::string& name : figureNames(wording)) {
        const std::string value = name == "scene"    ? "Ganhou"
                                  : name == "reason" ? "x"
                                                     : std::to_string(7 + n++);
        for (std::string* s : {&said, &told})
          if (size_t at = s->find("{" + name + "}"); at != std::string::npos)
            s->replace(at, name.size() + 2, value);
      }
      EXPECT_EQ(tellReason(said, t), told) << key << " in " << kTracks[t].code;
    }
  }
}

TEST(Content, AReasonNamesTheSameFiguresInEveryTrack) {
  auto problems = [](const std::string& texts) {
    try {
      Content::parse({{"texts.json", texts}});
    } catch (const ContentError& e) {
      return e.problems();
    }
    return std::vector<std::string>{};
  };
  EXPECT_EQ(problems(R"({"reason.slow": {"en": "{ms} ms", "pt": "lento", "es": "{ms} ms"}})"),
            std::vector<std::string>{
                "texts.json: \"reason.slow\": its \"pt\" words name other figures than its "
                "English"});
  EXPECT_TRUE(problems(R"({"reason.broke": {"en": "broke: {detail}", "pt": "quebrou",
                                            "es": "se rompió: {detail}"}})")
                  .empty());
}

}  // namespace
}  // namespace vx
