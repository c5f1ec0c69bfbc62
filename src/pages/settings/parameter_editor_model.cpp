/*
 * Runs the settings page's parameter block: it follows the settings provider's read state, keeps
 * an EditBuffer of the held (last read) registers and the edited ones, puts edits and writes
 * behind the administrator password, and sends every write through a review first. A visit starts
 * with startVisit(), which clears the lock and the buffer. Each settings state change goes to
 * refresh(), which hands new reads to takeRead() to merge with the edits. Edits come through
 * commitEdit() and flipSwitch(). writeParams() or loadFromFile() open the review, and
 * confirmWrite() runs the write, reports its outcome and rechecks later. m_categories is built
 * with m_buffer and must be told of each buffer change through rebuild() or valuesChanged().
 */
#include "parameter_editor_model.h"

#include "admin_password_model.h"
#include "core/async/async.h"
#include "core/modbus/modbus_cmd.h"
#include "core/models/parameter_backup.h"
#include "core/models/parameter_changes.h"
#include "core/storage/admin_password.h"
#include "core/storage/key_value_store.h"
#include "core/storage/user_files.h"
#include "core/time/clock.h"
#include "pages/screen_language.h"
#include "providers/app_state.h"
#include "providers/parameter_reader.h"
#include "providers/parameter_writer.h"
#include "settings_visit.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

// A verified write is read once more this long after, to catch a board that puts its old values back.
constexpr auto kRecheckDelay = 5s;

// QML file dialogs give URLs; a typed path is taken as it is.
QString localPath(const QString &pathOrUrl)
{
    return pathOrUrl.startsWith(QLatin1String("file:")) ? QUrl(pathOrUrl).toLocalFile() : pathOrUrl;
}

} // namespace

ParameterEditorModel::ParameterEditorModel(AppState &state, KeyValueStore &store, ScreenLanguage &language,
                                           SettingsVisit &visit, QObject *parent)
    : QObject(parent), m_state(state), m_store(store), m_language(language), m_visit(visit)
{
    // Each entry to the page drops the lock, the buffer and the remembered read.
    connect(&m_visit, &SettingsVisit::entered, this, &ParameterEditorModel::startVisit);
    connect(&m_state.settingsProvider(), &SettingsNotifier::stateChanged, this,
            &ParameterEditorModel::refresh);
    connect(&m_state.writesInFlightProvider(), &CellBase::changed, this,
            &ParameterEditorModel::writingChanged);
    connect(&m_state.isConnectedProvider(), &CellBase::changed, this, &ParameterEditorModel::linkChanged);
    // Category and parameter names come from S::current(), which a language switch replaces.
    connect(&m_language, &ScreenLanguage::changed, this, [this] {
        // Rows take their names from the current texts. outOfRangeText, noLinkReason and hintText
        // are texts too, hence the two extra signals.
        m_categories.rebuild();
        emit languageChanged();
        emit linkChanged();
    });
}

bool ParameterEditorModel::linkUp() const
{
    return m_state.isConnectedProvider().value();
}

QString ParameterEditorModel::noLinkReason() const
{
    // Empty while linked, so the page can show the reason only when there is one.
    return linkUp() ? QString() : m_language.texts().needsLink;
}

QString ParameterEditorModel::hintText() const
{
    return linkUp() ? m_language.texts().readParamsHint : m_language.texts().needsLink;
}

// m_loaded is reset before refresh() so the read already held counts as new and seeds a fresh
// buffer, provided the page is shown.
void ParameterEditorModel::startVisit()
{
    m_unlocked = false;
    m_buffer = {};
    m_loaded.reset();
    emit lockChanged();
    emit editsChanged();
    refresh();
}

// Three cases. A stale block with a buffer drops the buffer and the remembered read. A shown page
// with a data read different from the last one taken merges that read. With no buffer, the
// categories are only rebuilt. bodyChanged always follows, because body() depends on the state
// kind as well as on the buffer.
void ParameterEditorModel::refresh()
{
    const ParameterState &state = m_state.settingsProvider().state();
    if (state.stale && m_buffer.values) {
        // The board's block changed under everything held here (a factory reset).
        m_buffer = {};
        m_loaded.reset();
        m_categories.rebuild();
        emit lockChanged();
        emit editsChanged();
    } else if (m_visit.isShown() && state.kind == ParameterState::Kind::Data && state.parameters &&
               !(m_loaded && m_loaded->isSameRead(*state.parameters))) {
        m_loaded = state.parameters;
        takeRead(state.parameters->registers());
    } else if (!m_buffer.values) {
        m_categories.rebuild();
    }
    emit bodyChanged();
}

// Without edits, both held and values become the read and changedUnderneath is empty. Otherwise
// the read is merged index by index against the previous held copy.
void ParameterEditorModel::takeRead(const QList<std::uint16_t> &registers)
{
    const bool hadBuffer = m_buffer.values.has_value();
    if (!hadBuffer || m_buffer.editedCount() == 0) {
        m_buffer = EditBuffer{registers, registers, {}};
    } else {
        // Keep every edit; where the board's value moved under one, mark it. Unedited rows follow the board.
        QList<std::uint16_t> &values = *m_buffer.values;
        // A copy, because held is replaced after the loop.
        const QList<std::uint16_t> before = *m_buffer.held;
        for (int i = 0; i < values.size() && i < registers.size(); ++i) {
            // Example with held 10: an unedited 10 becomes a read of 11. An edit of 12 stays when
            // the board reads 11 and is marked changed underneath. If the board reads 12, the mark
            // is removed because the edit now matches.
            if (values[i] == before[i])
                values[i] = registers[i];
            else if (registers[i] != before[i])
                m_buffer.changedUnderneath.insert(i);
            if (values[i] == registers[i])
                m_buffer.changedUnderneath.remove(i);
        }
        m_buffer.held = registers;
    }
    // A first buffer needs its rows built and makes the write button possible; later reads only
    // change values.
    if (hadBuffer) {
        m_categories.valuesChanged();
    } else {
        m_categories.rebuild();
        emit lockChanged(); // the write button shows with a buffer
    }
    emit editsChanged();
}

// Loading and Error take priority over any buffer. Data shows the parameters only once a buffer
// exists, and the hint otherwise.
ParameterEditorModel::Body ParameterEditorModel::body() const
{
    const ParameterState &state = m_state.settingsProvider().state();
    switch (state.kind) {
    case ParameterState::Kind::Loading:
        return Body::Loading;
    case ParameterState::Kind::Error:
        return Body::Error;
    case ParameterState::Kind::Data:
        break;
    }
    return m_buffer.values ? Body::Parameters : Body::Hint;
}

QString ParameterEditorModel::errorText() const
{
    return m_state.settingsProvider().state().error;
}

bool ParameterEditorModel::writing() const
{
    return m_state.writesInFlightProvider().value() > 0;
}

// Every language code other than "en" gets the Chinese text.
QString ParameterEditorModel::outOfRangeText() const
{
    // The catalogue's register range check has no text of its own in S; this one is the dialog's.
    return m_language.code() == QLatin1String("en") ? QStringLiteral("Out of range")
                                                    : QStringLiteral("超出范围");
}

std::optional<ParamRow> ParameterEditorModel::row(int index) const
{
    // Also nullopt for an index outside the block.
    if (!m_buffer.values || index < 0 || index >= m_buffer.values->size())
        return std::nullopt;
    return ParamRow::of(BmsParameters::definition(index), m_buffer);
}

void ParameterEditorModel::readParams()
{
    // One edit uses its own singular question; more use the count, e.g. 3 fills discardUnsaved's
    // argument with 3.
    if (const int edited = unsavedCount(); edited > 0) {
        const S &s = m_language.texts();
        emit discardRequested(edited == 1 ? s.discardUnsavedOne : s.discardUnsaved.arg(edited));
        return;
    }
    m_state.reportUnawaited(m_state.parameterReader().read());
}

void ParameterEditorModel::discardAndRead()
{
    // The edits go back to the held values, so the page shows what the board last gave before the
    // new read arrives.
    if (m_buffer.held) {
        m_buffer.values = m_buffer.held;
        m_buffer.changedUnderneath.clear();
        editBufferChanged();
    }
    m_state.reportUnawaited(m_state.parameterReader().readAfterCurrent());
}

// Only locks. Pressing it while locked does nothing here.
void ParameterEditorModel::toggleLock()
{
    // Locking keeps the buffer; unlocking goes through the password dialog.
    if (m_unlocked) {
        m_unlocked = false;
        emit lockChanged();
    }
}

bool ParameterEditorModel::unlock(const QString &password)
{
    // While the saved password is Lost, any text is refused, the default included.
    const AdminPassword expected = readAdminPassword(m_store);
    if (expected.state == AdminPassword::State::Lost) {
        // Nothing unlocks until the password is set again; the default never stands in for it.
        emit message(lostPasswordText(m_language.texts(), m_store));
        return false;
    }
    if (expected.unlocks(password)) {
        m_unlocked = true;
        emit lockChanged();
        return true;
    }
    emit message(m_language.texts().wrongPassword);
    return false;
}

void ParameterEditorModel::editBufferChanged()
{
    m_categories.valuesChanged();
    emit editsChanged();
}

// Needs the lock open and a valid index. Any nonzero value becomes 0, so 2 turns into 0 and 0
// turns into 1.
void ParameterEditorModel::flipSwitch(int index)
{
    if (!m_unlocked || !m_buffer.values || index < 0 || index >= m_buffer.values->size())
        return;
    std::uint16_t &value = (*m_buffer.values)[index];
    value = value == 0 ? 1 : 0;
    editBufferChanged();
}

QString ParameterEditorModel::editText(int index) const
{
    if (!m_buffer.values || index < 0 || index >= m_buffer.values->size())
        return {};
    return BmsParameters::definition(index).format(m_buffer.values->at(index));
}

ParameterEditorModel::EditResult ParameterEditorModel::commitEdit(int index, const QString &text,
                                                                  bool confirmed)
{
    // A bad index is reported as NotANumber too, which keeps the dialog open.
    if (!m_buffer.values || index < 0 || index >= m_buffer.values->size())
        return EditResult::NotANumber;
    const std::optional<double> number = parseDisplayNumber(text);
    if (!number)
        return EditResult::NotANumber;
    // toRegister returns nullopt when the number falls outside the parameter's register range.
    const std::optional<std::uint16_t> raw = BmsParameters::definition(index).toRegister(*number);
    if (!raw)
        return EditResult::OutOfRange;
    // Example with held address 1: the text "3" returns NeedsConfirmation until it is called with
    // confirmed true, while "1" is accepted at once. With no held read there is no confirmation.
    if (index == kModbusAddressParameter && !confirmed && m_buffer.held &&
        *raw != m_buffer.held->at(kModbusAddressParameter))
        return EditResult::NeedsConfirmation;
    (*m_buffer.values)[index] = *raw;
    editBufferChanged();
    return EditResult::Accepted;
}

QString ParameterEditorModel::addressWarning(const QString &text) const
{
    const std::optional<double> number = parseDisplayNumber(text);
    // Without a held read the old address shows as 0. Unparsable text is shown as typed.
    const std::uint16_t held = m_buffer.held ? m_buffer.held->at(kModbusAddressParameter) : 0;
    return m_language.texts().addressChangeWarning.arg(held).arg(number ? QString::number(*number) : text);
}

bool ParameterEditorModel::linkUpOrSay()
{
    // Without a link the frame would vanish silently; say so instead of pretending it went out.
    if (m_state.isConnectedProvider().value())
        return true;
    emit message(m_language.texts().deviceNotConnected);
    return false;
}

void ParameterEditorModel::writeParams()
{
    // Needs the lock open, a buffer and a held read, and no write may be in flight. linkUpOrSay()
    // comes last, so the message appears only when the link is the sole obstacle.
    if (!m_unlocked || !m_buffer.values || !m_buffer.held || writing() || !linkUpOrSay())
        return;
    openReview(*m_buffer.values, QString());
}

// Callers make sure held exists. The whole proposed block is compared with held, so a block equal
// to it opens no review.
void ParameterEditorModel::openReview(QList<std::uint16_t> proposed, QString otherBoardWarning)
{
    if (proposed == *m_buffer.held) {
        emit message(m_language.texts().reviewNoChanges);
        return;
    }
    m_review.open(*m_buffer.held, std::move(proposed), m_language.texts(), std::move(otherBoardWarning));
    emit reviewRequested();
}

void ParameterEditorModel::confirmWrite()
{
    // An empty proposal means no review has been opened. The link is checked before the lock, so
    // the password is asked for only when the write could go out.
    if (m_review.proposed().isEmpty() || writing() || !linkUpOrSay())
        return;
    if (!m_unlocked) {
        emit passwordNeeded();
        return;
    }
    m_state.reportUnawaited(runWrite(m_review.proposed()));
}

// Returns true once unlocked, even if confirmWrite() then sends nothing.
bool ParameterEditorModel::unlockAndWrite(const QString &password)
{
    if (!unlock(password))
        return false;
    confirmWrite();
    return true;
}

// values is a copy taken at confirmation, so later edits do not change what is written or
// rechecked. The recheck runs only after a Verified write.
QFuture<void> ParameterEditorModel::runWrite(QList<std::uint16_t> values)
{
    const ParameterWriteResult result = co_await m_state.parameterWriter().write(values);
    report(result, values);
    if (result.outcome == ParameterWriteResult::Outcome::Verified)
        co_await recheckLater(values);
}

void ParameterEditorModel::report(const ParameterWriteResult &result, const QList<std::uint16_t> &values)
{
    const S &texts = m_language.texts();
    using Outcome = ParameterWriteResult::Outcome;
    switch (result.outcome) {
    case Outcome::Verified:
        emit message(texts.paramsVerified);
        return;
    case Outcome::NotConnected:
        emit message(texts.deviceNotConnected);
        return;
    case Outcome::SendFailed:
        emit message(result.error);
        return;
    case Outcome::ReadBackFailed:
        // A board that took a new address answers only there, and this program talks to 0xFE alone.
        if (const std::uint16_t address = values.value(kModbusAddressParameter, kBmsSlaveAddress);
            address != kBmsSlaveAddress)
            emit message(texts.addressChangedUnreachable.arg(address).arg(kBmsSlaveAddress));
        else
            emit message(texts.readBackFailed.arg(result.error));
        return;
    case Outcome::Refused:
        // A refusal has no rows: the report is cleared and the title carries the exception code as
        // two hex digits, e.g. 2 gives "0x02".
        m_writeReport.reset({}, texts.writeSentValue, texts.writeHeldValue);
        emit writeReported(texts.writeRefused.arg(
            QStringLiteral("0x%1").arg(result.exceptionCode, 2, 16, QLatin1Char('0'))));
        return;
    case Outcome::NotTaken:
        // Only the parameters the board did not take become rows, under the sent and held value
        // titles.
        m_writeReport.reset(result.notTaken, texts.writeSentValue, texts.writeHeldValue);
        emit writeReported(texts.writeNotTaken);
        return;
    }
}

QFuture<void> ParameterEditorModel::recheckLater(QList<std::uint16_t> written)
{
    // The wait uses the application clock, and the page may be gone by the time it ends.
    co_await m_state.clock().delay(kRecheckDelay);
    const ParameterRecheck recheck = co_await m_state.parameterWriter().recheck(written);
    if (recheck.changedBack.isEmpty())
        co_return;
    QStringList names;
    // Each parameter that went back is listed as "name (value with unit)", with the value it
    // changed to; the list is joined with ", ".
    for (const ParameterChange &change : recheck.changedBack)
        names << QStringLiteral("%1 (%2)").arg(BmsParameters::definition(change.index).name(),
                                               parameterValueWithUnit(change.index, change.to));
    emit message(m_language.texts().paramsChangedBack.arg(names.join(QStringLiteral(", "))));
}

QUrl ParameterEditorModel::fileFolder() const
{
    return QUrl::fromLocalFile(documentsFolder());
}

QString ParameterEditorModel::suggestedFileName() const
{
    // The name is made from the linked device's id, "parameters", the current time and "json".
    return userFileName(m_state.bleNotifierProvider().deviceId(), QStringLiteral("parameters"),
                        m_state.clock().now(), QStringLiteral("json"));
}

bool ParameterEditorModel::saveToFile(const QString &pathOrUrl)
{
    // Saves the held block, what the board last gave, not the edits; without a read there is
    // nothing to save.
    if (!m_buffer.held)
        return false;
    const QString path = localPath(pathOrUrl);
    const BleNotifier &link = m_state.bleNotifierProvider();
    ParameterBackup backup;
    backup.time = m_state.clock().now();
    backup.programVersion = QCoreApplication::applicationVersion();
    backup.deviceId = link.deviceId();
    backup.deviceName = link.deviceName();
    // The serials are stored only when the BMS overview is known.
    if (const auto &overview = m_state.bmsProvider().state().overview) {
        backup.bmsSerial = overview->bmsSn();
        backup.packSerial = overview->packSn();
    }
    backup.registers = *m_buffer.held;
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit(), so a failed write leaves any earlier file
    // unchanged.
    if (!file.open(QIODevice::WriteOnly) || file.write(backup.toDocument()) < 0 || !file.commit()) {
        emit message(m_language.texts().paramsSaveFailed.arg(path, file.errorString()));
        return false;
    }
    emit message(m_language.texts().paramsSaved.arg(path));
    return true;
}

bool ParameterEditorModel::loadFromFile(const QString &pathOrUrl)
{
    const S &texts = m_language.texts();
    // A loaded file is compared with held in the review, so a read is needed first.
    if (!m_buffer.held)
        return false;
    const QString path = localPath(pathOrUrl);
    const ParameterBackupRead read = readParameterBackupFile(path, texts);
    if (!read.backup) {
        emit message(texts.paramFileRefused.arg(read.error));
        return false;
    }
    QString otherBoard;
    // The other-board warning needs a known overview; without one, no board check is made.
    if (const auto &overview = m_state.bmsProvider().state().overview;
        overview && read.backup->isFromOtherBoard(overview->bmsSn(), overview->packSn()))
        otherBoard = texts.otherBoardWarning.arg(read.backup->bmsSerial, read.backup->packSerial,
                                                 overview->bmsSn(), overview->packSn());
    // The link is checked after the file, so a broken file is reported even while unlinked.
    if (!linkUpOrSay())
        return false;
    openReview(read.backup->registers, otherBoard);
    return true;
}
