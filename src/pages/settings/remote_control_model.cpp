/*
 * Runs the settings page's remote commands. RemoteCommandsModel lists the one-shot commands for
 * QML, with texts taken from the current language. RemoteControlModel sends those commands or
 * toggles the charge and discharge MOS switches over the BLE link. Each send holds a WriteInFlight
 * with PollingPause::RemoteCommand while its frame goes out, and busy() reads the count of writes
 * in flight. The visit number taken when a send starts lets the follow-up read and messages be
 * skipped once the page has been left or entered again. The switch states come from status flags
 * in the BMS overview.
 */
#include "remote_control_model.h"

#include "core/async/async.h"
#include "core/modbus/modbus_cmd.h"
#include "core/time/clock.h"
#include "pages/screen_language.h"
#include "providers/app_state.h"
#include "providers/parameter_reader.h"
#include "settings_visit.h"

#include <QColor>

using namespace std::chrono_literals;

namespace {

constexpr auto kMosReadBackDelay = 500ms;

// Dereferences the find_if result, so remoteCommands() must hold a MosSwitch entry for each MOS
// register.
const RemoteCommand &mosSwitch(bool charge)
{
    const QList<RemoteCommand> &all = remoteCommands();
    return *std::find_if(all.cbegin(), all.cend(), [charge](const RemoteCommand &command) {
        return command.kind == RemoteCommand::Kind::MosSwitch &&
               command.reg == (charge ? CommandRegister::chargeMos : CommandRegister::dischargeMos);
    });
}

} // namespace

RemoteCommandsModel::RemoteCommandsModel(ScreenLanguage &language, QObject *parent)
    : QAbstractListModel(parent), m_language(language), m_commands(oneShotCommands())
{}

void RemoteCommandsModel::languageChanged()
{
    // Only the text roles change with the language. An empty list is skipped, since it has no last
    // row.
    if (!m_commands.isEmpty())
        emit dataChanged(index(0), index(int(m_commands.size()) - 1), {LabelRole, TitleRole, QuestionRole});
}

int RemoteCommandsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_commands.size());
}

QVariant RemoteCommandsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_commands.size())
        return {};
    const RemoteCommand &command = m_commands.at(index.row());
    const S &s = m_language.texts();
    switch (role) {
    case KeyRole:
        return command.name;
    case LabelRole:
        // label, title and confirmation point to members of S, so each read follows the current
        // language.
        return s.*command.label;
    case GlyphRole:
        return command.icon;
    case TintRole:
        // The colour is stored as an ARGB value.
        return QColor::fromRgba(command.color);
    case TitleRole:
        return s.*command.title;
    case QuestionRole:
        return s.*command.confirmation;
    default:
        return {};
    }
}

QHash<int, QByteArray> RemoteCommandsModel::roleNames() const
{
    return {{KeyRole, "key"},   {LabelRole, "label"}, {GlyphRole, "glyph"},
            {TintRole, "tint"}, {TitleRole, "title"}, {QuestionRole, "question"}};
}

RemoteControlModel::RemoteControlModel(AppState &state, ScreenLanguage &language, SettingsVisit &visit,
                                       QObject *parent)
    : QObject(parent), m_state(state), m_language(language), m_visit(visit), m_commands(language)
{
    connect(&m_state.bmsProvider(), &BmsNotifier::stateChanged, this, &RemoteControlModel::mosChanged);
    connect(&m_language, &ScreenLanguage::changed, this, [this] { m_commands.languageChanged(); });
    connect(&m_state.writesInFlightProvider(), &CellBase::changed, this, &RemoteControlModel::busyChanged);
    connect(&m_state.isConnectedProvider(), &CellBase::changed, this, &RemoteControlModel::linkChanged);
    connect(&m_language, &ScreenLanguage::changed, this, &RemoteControlModel::linkChanged);
}

QString RemoteControlModel::noLinkReason() const
{
    return linkUp() ? QString() : m_language.texts().needsLink;
}

bool RemoteControlModel::flagOn(const QString &key) const
{
    const auto &overview = m_state.bmsProvider().state().overview;
    const SysStatusBit *flag = overview ? overview->statusFlag(key) : nullptr;
    // False without an overview or when the key is not among its flags.
    return flag && flag->active();
}

bool RemoteControlModel::chargeMosOn() const
{
    return flagOn(mosSwitch(true).flagKey);
}

bool RemoteControlModel::dischargeMosOn() const
{
    return flagOn(mosSwitch(false).flagKey);
}

bool RemoteControlModel::linkUp() const
{
    return m_state.isConnectedProvider().value();
}

bool RemoteControlModel::busy() const
{
    return m_state.writesInFlightProvider().value() > 0;
}

void RemoteControlModel::toggleMos(bool charge)
{
    if (busy())
        return;
    if (!linkUp()) {
        emit message(m_language.texts().deviceNotConnected);
        return;
    }
    // Sends the opposite of the current flag: an on switch gets 0, an off switch gets 1.
    const bool on = charge ? chargeMosOn() : dischargeMosOn();
    m_state.reportUnawaited(runToggleMos(mosSwitch(charge).reg, on ? 0 : 1, m_visit.number()));
}

QFuture<void> RemoteControlModel::runToggleMos(std::uint16_t registerAddress, std::uint16_t value, int visit)
{
    BleNotifier &link = m_state.bleNotifierProvider();
    {
        const WriteInFlight writing(m_state, PollingPause::RemoteCommand);
        co_await link.send(buildMosCmd(registerAddress, value));
    }
    // The command name is found again from the register: chargeMos picks the charge switch, any
    // other register the discharge one.
    m_state.noteCommandSent(mosSwitch(registerAddress == CommandRegister::chargeMos).name, value);
    co_await m_state.clock().delay(kMosReadBackDelay);
    // The switch follows the flag once this answer is decoded, without waiting for the next poll.
    if (visit == m_visit.number())
        co_await link.send(buildReadBmsCmd());
}

void RemoteControlModel::send(int row)
{
    // Unlike toggleMos(), this also needs the page to be shown. A busy link returns without a
    // message.
    if (!m_visit.isShown() || row < 0 || row >= m_commands.rowCount() || busy())
        return;
    if (!linkUp()) {
        emit message(m_language.texts().deviceNotConnected);
        return;
    }
    m_state.reportUnawaited(runCommand(m_commands.command(row), m_visit.number()));
}

QFuture<void> RemoteControlModel::runCommand(RemoteCommand command, int visit)
{
    {
        const WriteInFlight writing(m_state, PollingPause::RemoteCommand);
        co_await m_state.bleNotifierProvider().send(buildMosCmd(command.reg, command.value));
    }
    m_state.noteCommandSent(command.name, command.value);
    if (command.reg == CommandRegister::factoryReset) {
        // What was read before the reset is no longer what the board holds: writing it back would undo
        // the reset, so it goes, and the page reads the new block before anything can be written.
        m_state.settingsProvider().markStale();
        if (visit == m_visit.number())
            m_state.reportUnawaited(m_state.parameterReader().readAfterCurrent());
    }
    // The confirmation is shown only while the same visit lasts.
    if (visit == m_visit.number())
        emit message(m_language.texts().*command.title + QStringLiteral(" - ") +
                     m_language.texts().commandSent);
}
