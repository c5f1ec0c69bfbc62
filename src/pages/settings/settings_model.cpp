/*
 * Backs the settings page: ParamCategoriesModel turns the parameter catalogue into category cards,
 * and SettingsModel::rowFor() fills each card's rows from the edit buffer. SettingsModel holds
 * that buffer, the password lock, the remote-control actions and the language switch. enter() and
 * leave() bump a visit counter, and each coroutine captures it, so work that finishes after the
 * page was left sends and shows nothing more. refresh() copies a new parameter read into the
 * buffer only while the page is shown, so edits survive unrelated provider updates. Every change
 * ends in the single changed() signal, which all the page's properties share.
 */
#include "settings_model.h"

#include "app.h"
#include "core/async/async.h"
#include "core/l10n/locale_storage.h"
#include "core/modbus/modbus_cmd.h"
#include "core/time/clock.h"
#include "providers/app_state.h"
#include "widgets/status_colors.h"

#include <QColor>

using namespace std::chrono_literals;

namespace {

// Gap between writing a MOS register and asking for the status again in runToggleMos(). The
// read-back is what moves the switch, because chargeMosOn() and dischargeMosOn() follow the
// reported flags.
constexpr auto kMosReadBackDelay = 500ms;

// The catalogue's register range check has no text of its own in S; this one is the dialog's.
QString outOfRange(const QString &languageCode)
{
    // Only the exact code "en" gets the English text; every other code, an empty one included,
    // gets the other text.
    return languageCode == QLatin1String("en") ? QStringLiteral("Out of range") : QStringLiteral("超出范围");
}

} // namespace

// Without an edit buffer the list is emptied, so no cards show before a read. A full reset is used
// because the category list itself, with its translated names, can change.
void ParamCategoriesModel::rebuild()
{
    beginResetModel();
    m_categories = m_owner.hasEditBuffer() ? BmsParameters::categories() : QList<ParamCategory>{};
    endResetModel();
}

// Only the rows role is refreshed, across all cards; data() recomputes the rows from the buffer,
// so nothing is cached here. With no categories there is no valid index range, hence the guard.
void ParamCategoriesModel::valuesChanged()
{
    if (!m_categories.isEmpty())
        emit dataChanged(index(0), index(int(m_categories.size()) - 1), {RowsRole});
}

int ParamCategoriesModel::rowCount(const QModelIndex &parent) const
{
    // Flat list: the children of any valid index have no rows.
    return parent.isValid() ? 0 : int(m_categories.size());
}

QVariant ParamCategoriesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_categories.size())
        return {};
    const ParamCategory &category = m_categories.at(index.row());
    if (role == NameRole)
        return category.name;
    // Built anew on each call: every definition in the category becomes one map from rowFor(),
    // which reads the current buffer value.
    if (role == RowsRole) {
        QVariantList rows;
        for (const ParamDef &def : category.params)
            rows.append(m_owner.rowFor(def));
        return rows;
    }
    return {};
}

QHash<int, QByteArray> ParamCategoriesModel::roleNames() const
{
    return {{NameRole, "name"}, {RowsRole, "rows"}};
}

SettingsModel::SettingsModel(AppState &state, KeyValueStore &store, ScreenLanguage &language, QObject *parent)
    : QObject(parent), m_state(state), m_store(store), m_language(language), m_categories(*this)
{
    // A settings-provider change may bring a new read to copy into the buffer. BMS and link
    // changes only alter what the getters return, so they just re-emit changed().
    connect(&m_state.settingsProvider(), &SettingsNotifier::stateChanged, this, &SettingsModel::refresh);
    connect(&m_state.bmsProvider(), &BmsNotifier::stateChanged, this, &SettingsModel::changed);
    // Category and parameter names come from S::current(), which a language switch replaces.
    connect(&m_language, &ScreenLanguage::changed, this, [this] {
        m_categories.rebuild();
        emit changed();
    });
    connect(&m_state.isConnectedProvider(), &CellBase::changed, this, &SettingsModel::changed);
}

void SettingsModel::enter()
{
    // The increment makes any coroutine started under the previous visit number skip its next send
    // or message.
    ++m_visit;
    m_shown = true;
    // Every visit starts locked and without a buffer; refresh() refills it if the provider already
    // holds a read.
    m_unlocked = false;
    m_editValues.reset();
    m_loaded.reset();
    refresh();
}

void SettingsModel::leave()
{
    ++m_visit;
    m_shown = false;
}

void SettingsModel::refresh()
{
    const ParameterState &state = m_state.settingsProvider().state();
    // Copies only while shown, only for a Data state with parameters, and only when that read is
    // not the one already loaded. For example, a second stateChanged for the same read leaves the
    // user's edits in place.
    if (m_shown && state.kind == ParameterState::Kind::Data && state.parameters &&
        !(m_loaded && m_loaded->isSameRead(*state.parameters))) {
        // A new read replaces the buffer and drops edits; a rebuild for any other reason keeps it.
        m_loaded = state.parameters;
        m_editValues = state.parameters->registers();
        m_categories.rebuild();
    } else if (!m_editValues) {
        m_categories.rebuild();
    }
    emit changed();
}

SettingsModel::Body SettingsModel::body() const
{
    const ParameterState &state = m_state.settingsProvider().state();
    // Loading and Error take precedence over the buffer. In the Data state the parameter list
    // needs both a read and a buffer copied from one; otherwise the hint shows.
    switch (state.kind) {
    case ParameterState::Kind::Loading:
        return Body::Loading;
    case ParameterState::Kind::Error:
        return Body::Error;
    case ParameterState::Kind::Data:
        break;
    }
    return state.parameters && m_editValues ? Body::Parameters : Body::Hint;
}

QString SettingsModel::errorText() const
{
    return m_state.settingsProvider().state().error;
}

bool SettingsModel::chargeMosOn() const
{
    const auto &overview = m_state.bmsProvider().state().overview;
    // A missing overview or a missing flag reads as off.
    const SysStatusBit *flag = overview ? overview->statusFlag(u"CMOS_FLAG") : nullptr;
    return flag && flag->active();
}

bool SettingsModel::dischargeMosOn() const
{
    const auto &overview = m_state.bmsProvider().state().overview;
    const SysStatusBit *flag = overview ? overview->statusFlag(u"DMOS_FLAG") : nullptr;
    return flag && flag->active();
}

QString SettingsModel::outOfRangeText() const
{
    return outOfRange(m_language.code());
}

QVariantList SettingsModel::commands() const
{
    const S &s = m_language.texts();
    // Builds one button description. The address is the register for sendCommand(), which sends it
    // through buildMosCmd() with the value 1. The colour is converted from the shared StatusColor
    // value.
    const auto command = [](const QString &label, const QString &icon, QRgb color, const QString &title,
                            const QString &text, int address) {
        return QVariantMap{{QStringLiteral("label"), label},
                           {QStringLiteral("icon"), icon},
                           {QStringLiteral("color"), QColor::fromRgba(color)},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("address"), address}};
    };
    return {
        command(s.bmsReset, QStringLiteral("restart"), StatusColor::orange, s.bmsResetReboot, s.confirmReset,
                0x1800),
        command(s.shutdown, QStringLiteral("power"), StatusColor::red, s.enterShutdownMode, s.confirmShutdown,
                0x1801),
        command(s.factoryReset, QStringLiteral("restore"), StatusColor::deepOrange, s.restoreFactorySettings,
                s.confirmFactoryReset, 0x1802),
        command(s.currentCal, QStringLiteral("ruler"), StatusColor::blue, s.currentZeroCalibration,
                s.confirmCurrentCal, 0x1803),
    };
}

void SettingsModel::readParams()
{
    // The future is handed to reportUnawaited() and not awaited. The read's data comes back
    // through the settings provider's stateChanged, which reaches refresh().
    m_state.reportUnawaited(m_state.readParameters());
}

void SettingsModel::toggleLock()
{
    // Locking keeps the buffer; unlocking goes through the password dialog.
    if (m_unlocked) {
        m_unlocked = false;
        emit changed();
    }
}

bool SettingsModel::unlock(const QString &password)
{
    // Compared with adminPassword() read from the store on each attempt. A wrong password leaves
    // the lock as it is and emits the translated message.
    if (password == adminPassword(m_store)) {
        m_unlocked = true;
        emit changed();
        return true;
    }
    emit message(m_language.texts().wrongPassword);
    return false;
}

void SettingsModel::flipSwitch(int index)
{
    // Ignored while locked, without a buffer, or for an index outside the buffer.
    if (!m_unlocked || !m_editValues || index < 0 || index >= m_editValues->size())
        return;
    std::uint16_t &value = (*m_editValues)[index];
    // Any non-zero value counts as on and becomes 0, and zero becomes 1, so a flipped switch
    // register holds only 0 or 1.
    value = value == 0 ? 1 : 0;
    m_categories.valuesChanged();
    emit changed();
}

QString SettingsModel::editText(int index) const
{
    if (!m_editValues || index < 0 || index >= m_editValues->size())
        return {};
    return BmsParameters::definition(index).format(m_editValues->at(index));
}

SettingsModel::EditResult SettingsModel::commitEdit(int index, const QString &text)
{
    // An index outside the buffer is answered as NotANumber, so the dialog stays open and the
    // buffer is untouched.
    if (!m_editValues || index < 0 || index >= m_editValues->size())
        return EditResult::NotANumber;
    const std::optional<double> number = parseDisplayNumber(text);
    if (!number)
        return EditResult::NotANumber;
    // The definition converts the number to a raw register value, and no value means it refused
    // the number. For example, "abc" stops at NotANumber, a parsable but refused number stops at
    // OutOfRange, and only an accepted one is stored.
    const std::optional<std::uint16_t> raw = BmsParameters::definition(index).toRegister(*number);
    if (!raw)
        return EditResult::OutOfRange;
    (*m_editValues)[index] = *raw;
    m_categories.valuesChanged();
    emit changed();
    return EditResult::Accepted;
}

bool SettingsModel::linkUp() const
{
    return m_state.isConnectedProvider().value();
}

void SettingsModel::writeParams()
{
    if (!m_editValues)
        return;
    // Without a link the frame would vanish silently; say so instead of pretending it went out.
    if (!linkUp()) {
        emit message(m_language.texts().deviceNotConnected);
        return;
    }
    // Sends the whole buffer, untouched entries included.
    m_state.reportUnawaited(m_state.writeParameters(*m_editValues));
}

void SettingsModel::toggleMos(bool charge)
{
    if (!linkUp()) {
        emit message(m_language.texts().deviceNotConnected);
        return;
    }
    // The written value is the opposite of the reported flag: a flag that is on writes 0, one that
    // is off writes 1. The visit number is captured now so the read-back can check it.
    const bool on = charge ? chargeMosOn() : dischargeMosOn();
    m_state.reportUnawaited(
        runToggleMos(charge ? kChargeMosRegister : kDischargeMosRegister, on ? 0 : 1, m_visit));
}

QFuture<void> SettingsModel::runToggleMos(std::uint16_t registerAddress, std::uint16_t value, int visit)
{
    BleNotifier &link = m_state.bleNotifierProvider();
    // Each co_await suspends this coroutine; m_visit is read again only after resuming.
    co_await link.send(buildMosCmd(registerAddress, value));
    co_await m_state.clock().delay(kMosReadBackDelay);
    // The switch follows the flag once this answer is decoded; polling is stopped on this page.
    if (visit == m_visit)
        co_await link.send(buildReadBmsCmd());
}

void SettingsModel::sendCommand(int registerAddress, const QString &dialogTitle)
{
    // Nothing is sent for a hidden page.
    if (!m_shown)
        return;
    if (!linkUp()) {
        emit message(m_language.texts().deviceNotConnected);
        return;
    }
    m_state.reportUnawaited(runCommand(std::uint16_t(registerAddress), dialogTitle, m_visit));
}

QFuture<void> SettingsModel::runCommand(std::uint16_t registerAddress, QString title, int visit)
{
    co_await m_state.bleNotifierProvider().send(buildMosCmd(registerAddress, 1));
    // The message is dropped if the page was left or re-entered in the meantime. Otherwise the
    // title is joined with " - " to the translated sent text.
    if (visit == m_visit)
        emit message(title + QStringLiteral(" - ") + m_language.texts().commandSent);
}

void SettingsModel::switchLanguage(const QString &code)
{
    // The choice is saved even while the page is hidden; only the live switch waits for a shown
    // page.
    saveLocale(m_store, code);
    if (!m_shown)
        return;
    // Looked up before the switch: the message is in the language the page was showing.
    const QString updated = m_language.texts().languageUpdated;
    m_state.localeProvider().set(code);
    // Both the locale provider and the static text table are switched to the new code.
    S::setLocale(code);
    emit message(updated);
}

QVariantMap SettingsModel::rowFor(const ParamDef &def) const
{
    // An index outside the buffer gives a placeholder row marked empty, for example when the
    // catalogue is longer than the block that was read.
    if (!m_editValues || def.index() >= m_editValues->size())
        return {{QStringLiteral("empty"), true}};
    // Raw register value: the definition formats it for display, and any non-zero value shows the
    // switch as on.
    const int value = m_editValues->at(def.index());
    return {{QStringLiteral("empty"), false},     {QStringLiteral("index"), def.index()},
            {QStringLiteral("name"), def.name()}, {QStringLiteral("isSwitch"), def.isSwitch()},
            {QStringLiteral("on"), value != 0},   {QStringLiteral("valueText"), def.format(value)},
            {QStringLiteral("unit"), def.unit()}};
}
