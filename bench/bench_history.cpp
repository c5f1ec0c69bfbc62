// Figures of the history on readings of the simulated 16-cell pack, one a second on virtual time:
// CPU per reading while recording a day, bytes per day and for a year with the default tiers, and the
// time from opening a file holding 30 days to the rows of a chart in hand. A measured program: it prints
// its figures.
//
//   bench_history [--day-only] [--full-year] [--keep-month PATH]
//     --day-only   stops after the recording figure
//     --keep-month keeps the 30-day file at PATH (for bench_history_chart --month-file)
//     --full-year  also records a whole year (some minutes) to check the year's size against the one
//                  worked out from a day
#include "core/history/history_sample.h"
#include "platform/sqlite_history_store.h"
#include "sim/battery_model.h"
#include "sim/default_parameters.h"
#include "sim/virtual_clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kDayMs = 24 * 3600 * 1000;
constexpr int kPerDay = 86'400;
const QString kBoard = QStringLiteral("C0:FF:EE:00:00:01");

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A day of readings of the simulated pack, as the status answers it would give once a second.
QList<HistorySample> simulatedDay()
{
    VirtualClock clock;
    const QList<std::uint16_t> parameters = defaultParameterRegisters();
    BatteryModel pack(clock, 7, parameters);
    QList<HistorySample> day;
    day.reserve(kPerDay);
    const qint64 startMs = clock.now().toMSecsSinceEpoch();
    for (int i = 0; i < kPerDay; ++i) {
        clock.advance(1s);
        QByteArray data;
        for (std::uint16_t reg : pack.statusRegisters())
            data.append(char(reg >> 8)).append(char(reg & 0xFF));
        day.append(historySampleFrom(startMs + qint64(i) * 1000, data));
    }
    return day;
}

HistorySample shifted(HistorySample sample, qint64 byMs)
{
    sample.timeMs += byMs;
    return sample;
}

// Records `days` copies of the day one after another, committing every `batch` readings and, as the
// window does, a thinning step after each commit. Returns the CPU seconds spent.
double record(SqliteHistoryStore &store, const QList<HistorySample> &day, int days, int batch)
{
    const double start = cpuSeconds();
    int pending = 0;
    for (int d = 0; d < days; ++d) {
        for (const HistorySample &sample : day) {
            store.addSample(kBoard, QStringLiteral("BMS-V16"), shifted(sample, d * kDayMs));
            if (++pending == batch) {
                pending = 0;
                store.commit();
                store.thinStep(sample.timeMs + d * kDayMs);
            }
        }
    }
    store.commit();
    return cpuSeconds() - start;
}

qint64 fileBytes(const QString &path)
{
    return QFile(path).size() + QFile(path + QStringLiteral("-wal")).size();
}

void vacuum(const QString &path)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("vacuum"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery(db).exec(QStringLiteral("VACUUM"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("vacuum"));
}

// Thins the file as of `nowMs` to the end and compacts it; its size then.
qint64 sizeAfterThinning(const QString &path, qint64 nowMs)
{
    {
        SqliteHistoryStore store(path);
        while (store.thinStep(nowMs)) {
        }
    }
    vacuum(path);
    return fileBytes(path);
}

double mb(qint64 bytes)
{
    return double(bytes) / 1e6;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool fullYear = app.arguments().contains(QStringLiteral("--full-year"));
    const bool dayOnly = app.arguments().contains(QStringLiteral("--day-only"));
    const qsizetype keepAt = app.arguments().indexOf(QStringLiteral("--keep-month"));
    const QString keepMonth = keepAt > 0 ? app.arguments().value(keepAt + 1) : QString();
    QTemporaryDir dir;
    std::printf("Generating a day of the simulated pack (16 cells, 1 Hz)...\n");
    const QList<HistorySample> day = simulatedDay();
    const qint64 dayStart = day.first().timeMs;

    // Recording: a commit every 5 s, as the window batches.
    const QString dayFile = dir.filePath(QStringLiteral("day.sqlite"));
    double cpu = 0;
    double wall = 0;
    {
        SqliteHistoryStore store(dayFile);
        const double wallStart = wallSeconds();
        cpu = record(store, day, 1, 5);
        wall = wallSeconds() - wallStart;
        if (!store.isEnabled()) {
            std::fprintf(stderr, "%s\n", qPrintable(store.problem()));
            return 1;
        }
    }
    std::printf("\nRecording a day (86400 readings, a commit and a thinning step every 5 readings):\n");
    std::printf("  CPU per reading: %.1f us (wall %.1f us)\n", cpu / kPerDay * 1e6, wall / kPerDay * 1e6);

    if (dayOnly)
        return 0;
    // Storage: a day's file, then the same with the raw readings, then also the minute rows, thinned away.
    const qint64 dayBytes = fileBytes(dayFile);
    vacuum(dayFile);
    const qint64 allTiers = fileBytes(dayFile);
    const qint64 minuteAndHour = sizeAfterThinning(dayFile, dayStart + kDayMs + HistoryRetention{}.rawMs);
    const qint64 hourOnly = sizeAfterThinning(dayFile, dayStart + kDayMs + HistoryRetention{}.minuteMs);
    const qint64 rawPerDay = allTiers - minuteAndHour;
    const qint64 minutePerDay = minuteAndHour - hourOnly;
    std::printf(
        "\nBytes per day of 1 Hz 16-cell readings: %.2f MB as written (%.2f MB compacted: raw readings "
        "%.2f MB, minute rows %.2f MB, hour rows and the rest %.3f MB)\n",
        mb(dayBytes), mb(allTiers), mb(rawPerDay), mb(minutePerDay), mb(hourOnly));
    const HistoryRetention tiers;
    const double rawDays = double(tiers.rawMs) / kDayMs;
    const double minuteDays = double(tiers.minuteMs) / kDayMs;
    std::printf(
        "Bytes for a year with the default tiers (%.0f days of readings, %.0f of minute rows, hour rows): "
        "%.0f MB worked out from the day\n",
        rawDays, minuteDays, mb(qint64(rawDays * rawPerDay + minuteDays * minutePerDay + 365 * hourOnly)));

    // Drawing: 30 days recorded (readings kept for the last 14), then a cold open and one span's rows.
    const QString monthFile = dir.filePath(QStringLiteral("month.sqlite"));
    {
        SqliteHistoryStore store(monthFile);
        const double start = wallSeconds();
        record(store, day, 30, 60);
        std::printf("\n30 days written in %.0f s (a commit a minute); file %.1f MB\n", wallSeconds() - start,
                    mb(fileBytes(monthFile)));
    }
    const qint64 monthEnd = dayStart + 30 * kDayMs;
    struct Span
    {
        const char *name;
        qint64 ms;
        HistoryTier tier;
    };
    const Span spans[] = {
        {"30 d, hour rows", 30 * kDayMs, HistoryTier::Hour},
        {"7 d, hour rows", 7 * kDayMs, HistoryTier::Hour},
        {"24 h, minute rows", kDayMs, HistoryTier::Minute},
        {"1 h, readings", kDayMs / 24, HistoryTier::Raw},
        {"30 d, minute rows (too many to draw)", 30 * kDayMs, HistoryTier::Minute},
    };
    std::printf("Open the file and read a span's rows (median of 7; the file in the page cache):\n");
    for (const Span &span : spans) {
        QList<double> cold;
        QList<double> warm;
        qsizetype rows = 0;
        for (int i = 0; i < 7; ++i) {
            const double start = wallSeconds();
            SqliteHistoryStore store(monthFile);
            rows = store.rows(kBoard, monthEnd - span.ms, monthEnd, span.tier).size();
            cold.append(wallSeconds() - start);
            const double again = wallSeconds();
            store.rows(kBoard, monthEnd - span.ms, monthEnd, span.tier);
            warm.append(wallSeconds() - again);
        }
        std::printf("  %-38s %6lld rows: %7.1f ms from open, %7.1f ms on an open file\n", span.name,
                    qlonglong(rows), median(cold) * 1e3, median(warm) * 1e3);
    }

    if (!keepMonth.isEmpty()) {
        QFile::remove(keepMonth);
        if (!QFile::copy(monthFile, keepMonth)) {
            std::fprintf(stderr, "cannot copy the 30-day file to %s\n", qPrintable(keepMonth));
            return 1;
        }
        std::printf("The 30-day file is kept at %s\n", qPrintable(keepMonth));
    }

    // Upkeep: the raw span cut from 14 to 7 days, so that a week of readings is past it.
    {
        SqliteHistoryStore store(monthFile, {.rawMs = 7 * kDayMs});
        QList<double> steps;
        for (bool more = true; more;) {
            const double start = wallSeconds();
            more = store.thinStep(monthEnd);
            steps.append(wallSeconds() - start);
        }
        const double longest = *std::max_element(steps.begin(), steps.end());
        std::printf(
            "Thinning a week of readings away: %lld steps of at most 2000 rows, %.1f ms each (median), "
            "%.1f ms the longest\n",
            qlonglong(steps.size()), median(steps) * 1e3, longest * 1e3);
    }

    if (fullYear) {
        const QString yearFile = dir.filePath(QStringLiteral("year.sqlite"));
        SqliteHistoryStore store(yearFile);
        const double start = wallSeconds();
        record(store, day, 365, 60);
        while (store.thinStep(dayStart + 365 * kDayMs)) {
        }
        std::printf("\nA year recorded in %.0f s: file %.0f MB\n", wallSeconds() - start,
                    mb(fileBytes(yearFile)));
    }
    return 0;
}
