#pragma once

#include <QString>

class KeyValueStore;
struct IniSalvage;

// The administrator password that unlocks parameter editing lives as the setting "adminPassword";
// until one is stored the factory default "5274" holds. Shared by the window and ohmtrail-cli.
inline constexpr char kAdminPasswordKey[] = "adminPassword";
inline constexpr char kDefaultAdminPassword[] = "5274";
// Set by the settings store when the file it opened may have held a password it could not read (a
// damaged line, an unreadable file). It stays, also in the rewritten file, until a password is set.
inline constexpr char kAdminPasswordLostKey[] = "adminPasswordLost";

struct AdminPassword
{
    enum class State {
        Known,          // set by the user and read back
        FactoryDefault, // never set: the factory default holds
        Lost,           // set once, but no longer readable: nothing unlocks until it is set again
    };

    State state = State::FactoryDefault;
    QString value; // what unlocks; empty when lost

    bool unlocks(const QString &given) const { return state != State::Lost && given == value; }
};

AdminPassword readAdminPassword(const KeyValueStore &store);

// Whether a salvaged settings file may have held a password that it no longer gives: a damaged line
// names it, or a damaged line that names no key could have held it and no sound line does.
bool adminPasswordLostIn(const IniSalvage &salvage);

// Why a new password cannot be taken; None when it can. The window's field asks for digits, but any
// printable text of up to kAdminPasswordMaxLength characters is taken, as a hand-edited file may hold.
enum class NewPasswordProblem { None, Empty, TooLong, ControlCharacters };
inline constexpr int kAdminPasswordMaxLength = 64;
NewPasswordProblem checkNewAdminPassword(const QString &password);

// Stores the password and clears the lost mark. Whether it reached the settings file is the store's
// changesSaved().
void storeAdminPassword(KeyValueStore &store, const QString &password);
