/*
 * Holds the current page, starting from the initial path or the overview, and announces each
 * change.
 */
#include "router.h"

Router::Router(const QString &initialRoute, QObject *parent)
    : QObject(parent), m_page(pageAtPath(initialRoute).value_or(Page::Overview))
{}

void Router::go(Page page)
{
    if (page == m_page)
        return;
    m_page = page;
    emit pathChanged();
}
