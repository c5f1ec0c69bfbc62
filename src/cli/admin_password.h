#pragma once

#include <QString>

class KeyValueStore;
struct LiveContext;

// The settings page's administrator password lives as the setting "adminPassword"; until one is stored
// the built-in "5274" holds.
inline constexpr char kAdminPasswordSetting[] = "adminPassword";
inline constexpr char kBuiltInAdminPassword[] = "5274";
// Where scripts give the password (never on the command line, where other users can read it).
inline constexpr char kAdminPasswordVariable[] = "OHMTRAIL_ADMIN_PASSWORD";

QString expectedAdminPassword(const KeyValueStore &store);

enum class PasswordCheck { Accepted, Wrong, NoSource, Interrupted };

// Takes the password from OHMTRAIL_ADMIN_PASSWORD when set, else asks for it on the terminal without
// echo, and compares it with the expected one, exactly as the page does. The password is never written
// anywhere.
PasswordCheck checkAdminPassword(LiveContext &context);
