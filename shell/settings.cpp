#include "shell/settings.h"

#include <map>
#include <nlohmann/json.hpp>

#include "platform/text/encoding.h"

namespace vexalo {

bool Settings::parse(const std::string& text, std::string& error) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "settings: not a JSON object";
    return false;
  }
  Settings s = *this;
  const std::map<std::string, std::string Settings::*> keys = {
      {"rankingBase", &Settings::rankingBase},
      {"sharePage", &Settings::sharePage},
      {"appPageIos", &Settings::appPageIos},
      {"appPageAndroid", &Settings::appPageAndroid},
      {"premiumPageAndroid", &Settings::premiumPageAndroid},
      {"promotedApp", &Settings::promotedApp},
      {"adUnitId", &Settings::adUnitId}};
  for (auto it = j.begin(); it != j.end(); ++it) {
    auto k = keys.find(it.key());
    if (k == keys.end()) {
      error = "settings: unknown key \"" + it.key() + "\"";
      return false;
    }
    if (!it->is_string()) {
      error = "settings: \"" + it.key() + "\" must be text";
      return false;
    }
    s.*(k->second) = it->get<std::string>();
  }
  while (!s.rankingBase.empty() && s.rankingBase.back() == '/') s.rankingBase.pop_back();
  *this = s;
  return true;
}

std::string formEncode(const std::string& s) {
  return vx::percentEncode(s, "-_.*", true);
}

bool formDecode(const std::string& s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size() || vx::hexDigit(s[i + 1]) < 0 || vx::hexDigit(s[i + 2]) < 0) return false;
      out += char(vx::hexDigit(s[i + 1]) * 16 + vx::hexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return true;
}

}  // namespace vexalo
