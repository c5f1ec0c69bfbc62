#pragma once

#include "providers/page.h"

#include <QObject>
#include <QString>

// The path router of the one shell: the three pages' paths, the current one, and going between them.
class Router : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString path READ path NOTIFY pathChanged)
    Q_PROPERTY(int index READ index NOTIFY pathChanged)

public:
    // `initialRoute` is what the platform asked for; empty, "/" or an unknown path opens the overview.
    explicit Router(const QString &initialRoute = {}, QObject *parent = nullptr);

    Page page() const { return m_page; }
    QString path() const { return pagePath(m_page); }
    int index() const { return pageIndex(m_page); }

    void go(Page page);

signals:
    void pathChanged();

private:
    Page m_page = Page::Overview;
};
