// Environment variables of posting with per-process overrides (see PostEnv.h).
#include "post/PostEnv.h"

#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "base/UStr.h"
#include "post/internal/PostExpr.h"

namespace {

// Overrides by name; an empty optional reads as "not set".
std::map<std::u16string, std::optional<std::u16string>>& Overrides() {
  static std::map<std::u16string, std::optional<std::u16string>> overrides;
  return overrides;
}

}  // namespace

const char16_t* PostEnvGet(const char16_t* name) {
  if (name == nullptr) return nullptr;
  auto& overrides = Overrides();
  auto it = overrides.find(name);
  if (it != overrides.end()) return it->second ? it->second->c_str() : nullptr;
  return UStrGetEnv(name);
}

void PostEnvSet(const char16_t* name, const char16_t* value) {
  if (name == nullptr) return;
  auto& slot = Overrides()[name];
  if (value == nullptr) {
    slot.reset();
  } else {
    slot = std::u16string(value);
  }
}

void PostEnvReset() { Overrides().clear(); }

void PostEnvReadSettings(PostEnvSettings_t* settings) {
  if (settings == nullptr) return;
  settings->zScaleFactor = 1.0;
  settings->angleModal = 0;
  settings->zOffsetByToolLength = 0;
  settings->setupBeforeToolChange = 0;
  if (const char16_t* v = PostEnvGet(u"QJPOST_ZSCALEFACTOR")) {
    // A text that is no plain decimal number would otherwise read as 0 and
    // flatten every Z of the program: it leaves the factor at 1.
    double f = 1.0;
    if (PostExprParseNumber(v, UStrLength(v), true, &f)) settings->zScaleFactor = f;
  }
  if (const char16_t* v = PostEnvGet(u"QJPOST_ANGLE_MODAL")) settings->angleModal = UStrToInt(v);
  if (const char16_t* v = PostEnvGet(u"QJPOST_ZOFFSETBYTOOLLENGTH")) {
    settings->zOffsetByToolLength = v[0] == u'1' ? 1 : 0;
  }
  if (PostEnvGet(u"ZELTPOST_SETUPBEFORETOOLCHANGE") != nullptr) settings->setupBeforeToolChange = 1;
}
