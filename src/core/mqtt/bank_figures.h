#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class BmsDetail;

// What the bank needs of one pack's latest status answer.
struct PackReading
{
    QString packId;
    qint64 takenMs = 0;    // on the bridge's monotonic clock (Clock::elapsedMs)
    double soc = 0;        // %
    double capacityAh = 0; // full capacity, the record's `capacity`
    double voltage = 0;    // V
    double current = 0;    // A, positive while charging
    QList<double> cellVoltages;

    static PackReading fromRecords(const QString &packId, qint64 takenMs, const BmsDetail &detail);
};

struct BankCell
{
    QString packId;
    int cell = 0; // 1-based
    double voltage = 0;
};

// The bank's figures over the packs whose readings are fresh.
struct BankFigures
{
    std::optional<double> soc; // capacity-weighted over counted packs; none when their capacities sum to 0
    double current = 0;        // sum
    double power = 0;          // sum of voltage * current per pack
    std::optional<double> voltage; // mean of counted packs; none when no pack counts
    // Over every cell of the counted packs; the first in pack and cell order on a tie.
    std::optional<BankCell> lowestCell, highestCell;
    QStringList packsCounted;
    QStringList packsLeftOut; // in the order given: no reading yet, or reading older than staleAfterMs
};

// `packs`: every pack the bridge follows, each with its latest reading or none. A reading exactly
// staleAfterMs old still counts.
BankFigures computeBank(const QList<std::pair<QString, std::optional<PackReading>>> &packs, qint64 nowMs,
                        qint64 staleAfterMs = 30000);

// {"time", "soc", "current", "power", "voltage", "lowestCell": {"pack", "cell", "voltage"} | null,
//  "highestCell", "packsCounted": N, "packs": [ids counted], "packsLeftOut": [ids]}, compact, no line
// end. Time in UTC as status --json writes it; soc to 0.1 %, current to 0.01 A, power to 0.1 W, voltage
// to 0.001 V, cells as decoded; null for an absent figure.
QByteArray bankStateJson(const BankFigures &figures, const QDateTime &time);
