#pragma once
// The one table of the MODEL group's 26 keys: each key's name and the member of
// RunSettings it sets, whose type is the key's type (an integer, a real, a
// 10-character name, or the ten integers of NSV). The group reader, its echo, the
// list of keys in its error message and any other writer of the settings all
// walk this table, so they agree on the keys, their order and their types.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "common/run_settings.h"

namespace choicefit {

using SettingsIntegers = std::array<int, kSettingsNsvCount>;

struct SettingKey {
  std::string_view name;  // upper case, as the echo writes it
  std::variant<int RunSettings::*, double RunSettings::*, std::string RunSettings::*, SettingsIntegers RunSettings::*>
      member;
};

// In the order of the group's items; the echo lists the keys in this order.
inline constexpr std::array<SettingKey, 26> kSettingKeys = {{
    {"NOPT", &RunSettings::nopt},     {"NLIST", &RunSettings::nlist},   {"NSTEP", &RunSettings::nstep},
    {"EPSI", &RunSettings::epsi},     {"WGHT", &RunSettings::wght},     {"NVAX", &RunSettings::nvax},
    {"NWT", &RunSettings::nwt},       {"NALT", &RunSettings::nalt},     {"NDV", &RunSettings::ndv},
    {"NSV", &RunSettings::nsv},       {"NGV", &RunSettings::ngv},       {"INIT", &RunSettings::init},
    {"NCON", &RunSettings::ncon},     {"NLAM", &RunSettings::nlam},     {"NFL", &RunSettings::nfl},
    {"NPRINT", &RunSettings::nprint}, {"NELAST", &RunSettings::nelast}, {"NMRS", &RunSettings::nmrs},
    {"NRES", &RunSettings::nres},     {"NCOR", &RunSettings::ncor},     {"NSCALE", &RunSettings::nscale},
    {"NREAD", &RunSettings::nread},   {"NPRED", &RunSettings::npred},   {"NAMEVT", &RunSettings::namevt},
    {"NUMVT", &RunSettings::numvt},   {"NAMEDEP", &RunSettings::namedep},
}};

namespace settings_keys_detail {

// Every entry filled in (a short initializer list would leave empty ones) and no
// key twice.
constexpr bool KeysAreComplete() {
  for (std::size_t i = 0; i < kSettingKeys.size(); ++i) {
    if (kSettingKeys[i].name.empty()) return false;
    if (std::visit([](auto member) { return member == nullptr; }, kSettingKeys[i].member)) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kSettingKeys[i].name == kSettingKeys[j].name) return false;
    }
  }
  return true;
}

}  // namespace settings_keys_detail

static_assert(settings_keys_detail::KeysAreComplete(), "a key of the MODEL group is missing or listed twice");

// The entry of `name` (upper case), or nullptr when the group has no such key.
constexpr const SettingKey* FindSettingKey(std::string_view name) {
  for (const SettingKey& key : kSettingKeys) {
    if (key.name == name) return &key;
  }
  return nullptr;
}

// Calls visit(name, value) for every key in table order, value being the
// setting's current value: const int&, const double&, const std::string& or
// const SettingsIntegers&.
template <typename Visit>
void VisitSettings(const RunSettings& settings, Visit&& visit) {
  for (const SettingKey& key : kSettingKeys) {
    std::visit([&](auto member) { visit(key.name, settings.*member); }, key.member);
  }
}

}  // namespace choicefit
