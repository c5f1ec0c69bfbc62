/*
 * Builds the table of remote commands once and hands out references to it, and oneShotCommands
 * copies just its OneShot entries into a new list in the same order.
 */
#include "remote_commands.h"

#include "core/modbus/modbus_cmd.h"
#include "core/models/status_colors.h"

const QList<RemoteCommand> &remoteCommands()
{
    using Kind = RemoteCommand::Kind;
    // The function-local static is built on the first call and lives until the program ends, so
    // the returned reference stays valid for any caller. The two MosSwitch entries have a null
    // confirmation (so asksForConfirmation() is false), no icon, and a flag key. The four OneShot
    // entries have a confirmation, an icon and no flag key.
    static const QList<RemoteCommand> commands{
        {Kind::MosSwitch,
         QStringLiteral("charge-mos"),
         CommandRegister::chargeMos,
         1,
         &S::chargeMos,
         &S::chargeMos,
         nullptr,
         {},
         StatusColor::green,
         QStringLiteral("CMOS_FLAG")},
        {Kind::MosSwitch,
         QStringLiteral("discharge-mos"),
         CommandRegister::dischargeMos,
         1,
         &S::dischargeMos,
         &S::dischargeMos,
         nullptr,
         {},
         StatusColor::green,
         QStringLiteral("DMOS_FLAG")},
        {Kind::OneShot,
         QStringLiteral("reset"),
         CommandRegister::reset,
         1,
         &S::bmsReset,
         &S::bmsResetReboot,
         &S::confirmReset,
         QStringLiteral("restart"),
         StatusColor::orange,
         {}},
        {Kind::OneShot,
         QStringLiteral("shutdown"),
         CommandRegister::shutdown,
         1,
         &S::shutdown,
         &S::enterShutdownMode,
         &S::confirmShutdown,
         QStringLiteral("power"),
         StatusColor::red,
         {}},
        {Kind::OneShot,
         QStringLiteral("factory-reset"),
         CommandRegister::factoryReset,
         1,
         &S::factoryReset,
         &S::restoreFactorySettings,
         &S::confirmFactoryReset,
         QStringLiteral("restore"),
         StatusColor::deepOrange,
         {}},
        {Kind::OneShot,
         QStringLiteral("current-cal"),
         CommandRegister::currentCalibration,
         1,
         &S::currentCal,
         &S::currentZeroCalibration,
         &S::confirmCurrentCal,
         QStringLiteral("ruler"),
         StatusColor::blue,
         {}},
    };
    return commands;
}

QList<RemoteCommand> oneShotCommands()
{
    QList<RemoteCommand> commands;
    // Filtering keeps the table's order. Of the six entries, the result holds reset, shutdown,
    // factory-reset and current-cal.
    for (const RemoteCommand &command : remoteCommands()) {
        if (command.kind == RemoteCommand::Kind::OneShot)
            commands.append(command);
    }
    return commands;
}
