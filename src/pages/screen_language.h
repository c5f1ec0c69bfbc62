#pragma once

#include "core/l10n/strings.h"
#include "pages/string_fields.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class AppState;

// One language's texts for QML: a property for every text of S, so QML reads them by name and qmllint
// knows the names.
class ScreenTexts : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
#define OHMTRAIL_TEXT_PROPERTY(name) Q_PROPERTY(QString name READ name CONSTANT FINAL)
    OHMTRAIL_STRING_FIELDS(OHMTRAIL_TEXT_PROPERTY)
#undef OHMTRAIL_TEXT_PROPERTY

public:
    explicit ScreenTexts(const S &texts, QObject *parent = nullptr) : QObject(parent), m_texts(texts) {}

#define OHMTRAIL_TEXT_GETTER(name)                                                                           \
    QString name() const                                                                                     \
    {                                                                                                        \
        return m_texts.name;                                                                                 \
    }
    OHMTRAIL_STRING_FIELDS(OHMTRAIL_TEXT_GETTER)
#undef OHMTRAIL_TEXT_GETTER

private:
    const S &m_texts;
};

// The language screens are shown in, and its texts for QML, by startLanguage(): localeProvider, else the
// system's preferred languages among "zh" and "en", else Chinese. S::current() follows it.
class ScreenLanguage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(ScreenTexts *s READ strings NOTIFY changed)

public:
    ScreenLanguage(AppState &state, QStringList systemLanguages, QObject *parent = nullptr);

    QString code() const { return m_code; }
    const S &texts() const { return S::of(m_code); }
    ScreenTexts *strings() { return &texts() == &S::en() ? &m_english : &m_chinese; }

signals:
    void changed();

private:
    void rebuild();

    AppState &m_state;
    QStringList m_systemLanguages;
    QString m_code;
    ScreenTexts m_english{S::en()};
    ScreenTexts m_chinese{S::zh()};
};
