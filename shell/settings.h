// The game's settings: where the ranking server and the outbound links point, and the ad unit.
// Defaults suit a local game; a settings file (JSON, see settings.example.json) overrides them.
#pragma once
#include <string>

namespace vexalo {

struct Settings {
  std::string rankingBase = "http://127.0.0.1:8080";  // scheme and host, no trailing slash
  std::string sharePage = "https://www.facebook.com/sharer.php";
  std::string appPageIos = "https://apps.apple.com/app/vexalo/id0000000000";
  std::string appPageAndroid = "https://play.google.com/store/apps/details?id=com.vexalo.game";
  std::string premiumPageAndroid =
      "https://play.google.com/store/apps/details?id=com.vexalo.premium";
  std::string promotedApp = "market://details?id=com.vexalo.other";
  std::string adUnitId = "vexalo-interstitial";

  // Reads a settings file's text over the defaults. Unknown keys and values that are not text
  // are faults: the message names the key. Returns false with `error` set, leaving *this as is.
  bool parse(const std::string& json, std::string& error);
  // The same from form-encoded text ("rankingBase=...&sharePage=..."): the web page reads the
  // settings file with the browser's JSON parser and hands the game its entries so.
  bool parseForm(const std::string& form, std::string& error);
};

// Form and URL encoding (application/x-www-form-urlencoded, UTF-8).
std::string formEncode(const std::string& s);
// Decodes one form value: "+" and "%20" are blanks. Returns false on a broken escape.
bool formDecode(const std::string& s, std::string& out);

}  // namespace vexalo
