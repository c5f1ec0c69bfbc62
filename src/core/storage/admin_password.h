#pragma once

#include <QString>

class KeyValueStore;

// The administrator password that unlocks parameter editing lives as the setting "adminPassword";
// until one is stored the factory default "5274" holds. Shared by the window and ohmtrail-cli.
inline constexpr char kAdminPasswordKey[] = "adminPassword";
inline constexpr char kDefaultAdminPassword[] = "5274";

QString adminPassword(const KeyValueStore &store);
