/*
 * Turns the link monitor's figures into labelled text rows for the link panel, and keeps a list
 * model of those rows current. rowsFor builds the rows from one LinkFigures snapshot and the
 * screen's strings. refresh() pushes them into LinkRowsModel, which replaces only the rows that
 * differ. open() starts a one-second timer and refreshes at once, and close() stops the timer. A
 * language switch refreshes the rows only while the panel is open.
 */
#include "link_panel_model.h"

#include "core/ble/ble_config.h"
#include "core/ble/link_health.h"
#include "core/time/clock.h"
#include "pages/screen_language.h"
#include "providers/app_state.h"
#include "providers/link_monitor.h"

using namespace std::chrono_literals;

namespace {

// Shown for a figure the monitor has not reported, and for a link state that no case below names.
const QString kUnknownFigure = QStringLiteral("--");

QString stateText(LinkState state, const S &s)
{
    switch (state) {
    case LinkState::AdapterOff:
        return s.bluetoothOff;
    case LinkState::Disconnected:
        return s.notConnected;
    case LinkState::Connecting:
        return s.connecting;
    case LinkState::Connected:
        return s.linkConnected;
    case LinkState::WaitingForAnswer:
        return s.waitingForAnswer;
    case LinkState::NotAnswering:
        return s.notAnswering;
    case LinkState::Lost:
        return s.linkLost;
    }
    // Reached only when state holds a value that none of the cases names.
    return kUnknownFigure;
}

// A Bluetooth base UUID shows as its 16-bit short form ("FFF0"); other UUIDs in full.
QString serviceText(const QString &uuid)
{
    static const QString base = QStringLiteral("-0000-1000-8000-00805F9B34FB");
    // The size check keeps longer or shorter strings in full, and the suffix is compared without
    // case, so a lowercase UUID is shortened too.
    if (uuid.size() == 36 && uuid.startsWith(QLatin1String("0000")) &&
        uuid.endsWith(base, Qt::CaseInsensitive))
        return uuid.mid(4, 4);
    return uuid;
}

} // namespace

void LinkRowsModel::setRows(const QList<LinkPanelRow> &rows)
{
    // A change in the row count resets the model. With equal counts, rows are compared by
    // position, not by key, and only the changed ones are announced, so delegates stay in place.
    if (rows.size() != m_rows.size()) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i] == m_rows[i])
            continue;
        m_rows[i] = rows[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int LinkRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LinkRowsModel::data(const QModelIndex &index, int role) const
{
    // An index past the end gives an empty QVariant instead of reading out of range.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const LinkPanelRow &row = m_rows.at(index.row());
    switch (role) {
    case KeyRole:
        return row.key;
    case LabelRole:
        return row.label;
    case ValueRole:
        return row.value;
    default:
        return {};
    }
}

QHash<int, QByteArray> LinkRowsModel::roleNames() const
{
    return {{KeyRole, "key"}, {LabelRole, "label"}, {ValueRole, "value"}};
}

LinkPanelModel::LinkPanelModel(AppState &state, ScreenLanguage &language, QObject *parent)
    : QObject(parent), m_state(state), m_language(language), m_refresh(state.clock().createTimer(this))
{
    // The timer runs only between open() and close(), so the figures are read every second only
    // while the panel shows.
    connect(m_refresh, &ClockTimer::timeout, this, &LinkPanelModel::refresh);
    // A switch while closed is skipped; open() refreshes anyway, so the texts catch up then.
    connect(&m_language, &ScreenLanguage::changed, this, [this] {
        if (m_open)
            refresh();
    });
}

QString LinkPanelModel::durationText(qint64 ms, const S &texts)
{
    // Negative durations count as zero, and integer division rounds down. Example: 125999 ms gives
    // 125 s, which is 2 min 5 s. 7830000 ms gives 7830 s, which is 2 h, and 630 s over that is 10
    // min.
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    if (seconds < 60)
        return texts.durationSeconds.arg(seconds);
    if (seconds < 3600)
        return texts.durationMinutes.arg(seconds / 60).arg(seconds % 60);
    return texts.durationHours.arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QList<LinkPanelRow> LinkPanelModel::rowsFor(const LinkFigures &f, const S &s)
{
    const auto ago = [&s](qint64 ms) { return s.linkAgo.arg(durationText(ms, s)); };

    QString group = kUnknownFigure;
    // uuidGroup is 1-based into uuidGroups; 0, out of range or missing shows the unknown figure.
    if (f.uuidGroup && *f.uuidGroup >= 1 && *f.uuidGroup <= uuidGroups.size())
        group = QStringLiteral("%1 · %2")
                    .arg(*f.uuidGroup)
                    .arg(serviceText(uuidGroups[*f.uuidGroup - 1].serviceUuid));
    QString signal = s.linkNone;
    if (f.rssi)
        signal = QStringLiteral("%1 dBm · %2").arg(*f.rssi).arg(ago(f.rssiAgeMs.value_or(0)));
    QString answers = QStringLiteral("%1 / %2").arg(f.answers).arg(f.requests);
    // The percentage appears only when there were requests, to keep the division off zero.
    // Example: 47 answers and 50 requests give "47 / 50 (94 %)".
    if (f.requests > 0)
        answers += QStringLiteral(" (%1 %)").arg(qRound(100.0 * f.answers / f.requests));

    // This order is the panel's order. The count stays at eleven in every case, so each refresh
    // updates rows in place rather than resetting the model.
    return {
        {QStringLiteral("state"), s.linkStateLabel, stateText(f.state, s)},
        {QStringLiteral("uuidGroup"), s.linkUuidGroup, group},
        {QStringLiteral("payloadSize"), s.linkPayloadSize,
         f.payloadSize ? s.linkBytes.arg(*f.payloadSize) : kUnknownFigure},
        {QStringLiteral("rssi"), s.linkSignal, signal},
        {QStringLiteral("lastAnswer"), s.linkLastAnswer,
         f.lastAnswerAgeMs ? ago(*f.lastAnswerAgeMs) : s.linkNone},
        {QStringLiteral("answers"), s.linkAnswersRequests, answers},
        {QStringLiteral("rejected"), s.linkRejected, QString::number(f.rejected)},
        {QStringLiteral("joined"), s.linkJoined, QString::number(f.joined)},
        {QStringLiteral("piecesDropped"), s.linkPiecesDropped, QString::number(f.piecesDropped)},
        {QStringLiteral("reconnects"), s.linkReconnects, QString::number(f.reconnects)},
        {QStringLiteral("longestOutage"), s.linkLongestOutage,
         f.longestOutageMs > 0 ? durationText(f.longestOutageMs, s) : s.linkNone},
    };
}

QList<LinkPanelRow> LinkPanelModel::rows() const
{
    // Reads the monitor now, whether or not the panel is open.
    return rowsFor(m_state.linkMonitor().figures(), m_language.texts());
}

void LinkPanelModel::refresh()
{
    // changed is emitted on every tick even when no row differed.
    m_rowsModel.setRows(rows());
    emit changed();
}

void LinkPanelModel::request()
{
    // Only asks; m_open stays false until the shell calls open().
    emit openRequested();
}

void LinkPanelModel::open()
{
    // A second open() neither restarts the timer nor refreshes again.
    if (m_open)
        return;
    m_open = true;
    m_refresh->start(1s);
    refresh();
}

void LinkPanelModel::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_refresh->stop();
    // The rows model keeps its last rows until the next open().
    emit changed();
}
