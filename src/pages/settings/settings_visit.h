#pragma once

#include <QObject>

// One visit of the settings page, from the page's creation to its destruction. Work started during a
// visit that finishes after it shows nothing and sends nothing more.
class SettingsVisit : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE void enter()
    {
        ++m_number;
        m_shown = true;
        emit entered();
    }
    Q_INVOKABLE void leave()
    {
        ++m_number;
        m_shown = false;
    }

    bool isShown() const { return m_shown; }
    // Changes at every enter and leave: work compares it with the number it started under.
    int number() const { return m_number; }

signals:
    void entered();

private:
    bool m_shown = false;
    int m_number = 0;
};
