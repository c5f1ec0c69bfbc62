#pragma once

#include "core/storage/admin_password.h"

#include <QString>

struct LiveContext;
class KeyValueStore;

// Where scripts give the password (never on the command line, where other users can read it).
inline constexpr char kAdminPasswordVariable[] = "OHMTRAIL_ADMIN_PASSWORD";

enum class PasswordCheck { Accepted, Wrong, NoSource, Interrupted, Lost };

// Takes the password from OHMTRAIL_ADMIN_PASSWORD when set, else asks for it on the terminal without
// echo, and compares it with the expected one, exactly as the page does. A password that was lost
// (see AdminPassword) is not asked for: nothing unlocks. The password is never written anywhere.
PasswordCheck checkAdminPassword(LiveContext &context);

// Why nothing unlocks while the password is lost, and how to set it again; names the settings file.
QString lostAdminPasswordMessage(const KeyValueStore &store);
