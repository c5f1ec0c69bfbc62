#pragma once

#include <QByteArray>
#include <QString>
#include <cstdlib>
#include <sanitizer/common_interface_defs.h>

// A broken invariant stops the fuzzer like a crash, so libFuzzer keeps the input that caused it. The
// message goes where sanitizer reports go, which stays open when the run mutes the targets' own stderr
// (-close_fd_mask=2; the settings code reports every damaged file there).
#define FUZZ_CHECK(condition, ...)                                                                           \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fuzzFail(__FILE__, __LINE__, #condition, fuzzDetail(__VA_ARGS__));                               \
        }                                                                                                    \
    } while (false)

inline QString fuzzDetail()
{
    return {};
}
inline QString fuzzDetail(const QString &detail)
{
    return detail;
}

[[noreturn]] inline void fuzzFail(const char *file, int line, const char *condition, const QString &detail)
{
    QString message = QStringLiteral("invariant broken at %1:%2: %3")
                          .arg(QLatin1String(file))
                          .arg(line)
                          .arg(QLatin1String(condition));
    if (!detail.isEmpty())
        message += QStringLiteral(" -- ") + detail;
    __sanitizer_report_error_summary(message.toUtf8().constData());
    std::abort();
}

// Fuzz input as UTF-8 text. Invalid sequences become U+FFFD, as they do for command-line arguments.
inline QString fuzzText(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}
