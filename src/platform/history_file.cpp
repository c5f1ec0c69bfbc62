#include "history_file.h"

#include "core/parser/bms_parser.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// A store that is off from the start.
class OffHistoryStore : public HistoryStore
{
public:
    explicit OffHistoryStore(QString problem) : m_problem(std::move(problem)) {}

    bool isEnabled() const override { return false; }
    QString problem() const override { return m_problem; }
    void addSample(const QString &, const QString &, const HistorySample &) override {}
    void addEvent(const HistoryEvent &) override {}
    void commit() override {}
    bool thinStep(qint64) override { return false; }
    QList<HistoryBoard> boards() const override { return {}; }
    QList<HistoryRow> rows(const QString &, qint64, qint64, HistoryTier) const override { return {}; }
    QList<HistoryEvent> events(const std::optional<QString> &, qint64, qint64) const override { return {}; }

private:
    QString m_problem;
};

} // namespace

QString defaultHistoryFilePath()
{
    // The window's AppDataLocation (organisation and application "Ohmtrail"), also from ohmtrail-cli,
    // whose own application name differs.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Ohmtrail/Ohmtrail/history.sqlite");
}

std::unique_ptr<HistoryStore> openHistoryStore(const QString &path)
{
    if (path != QLatin1String(kInMemoryHistory)) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder))
            return std::make_unique<OffHistoryStore>(
                QStringLiteral("History is off: the folder %1 cannot be created.").arg(folder));
    }
    // The SQLite store is wired here once it is part of the build.
    return std::make_unique<OffHistoryStore>(
        QStringLiteral("History is off: this build has no history store."));
}

HistorySample decodeHistorySample(qint64 timeMs, QByteArrayView data)
{
    // Stand-in until the history's own decoder is wired here: the detail record's values and the raw
    // protection and status words.
    const BmsDetail detail = BmsParser::parseDetail(data);
    const auto word = [&data](qsizetype offset) {
        return offset + 1 < data.size()
                   ? std::uint16_t(std::uint8_t(data[offset]) << 8 | std::uint8_t(data[offset + 1]))
                   : std::uint16_t(0);
    };
    HistorySample sample;
    sample.timeMs = timeMs;
    sample.packVoltage = detail.totalVoltage();
    sample.current = detail.totalCurrent();
    sample.soc = detail.soc();
    sample.remainingAh = detail.capacity();
    sample.cellVoltages = detail.cellVoltages();
    sample.temperatures =
        detail.temperatures().first(std::min<qsizetype>(detail.tempCount(), detail.temperatures().size()));
    sample.protection1 = word(92);
    sample.protection2 = word(94);
    sample.protection3 = word(96);
    sample.statusBits = word(98);
    return sample;
}
