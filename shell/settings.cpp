#include "shell/settings.h"

#include <map>
#include <nlohmann/json.hpp>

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
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool formDecode(const std::string& s, std::string& out) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size() || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0) return false;
      out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return true;
}

}  // namespace vexalo
