/*
 * Maps each page to its router name and path and back, and converts between a page and its tab
 * index in kPageOrder.
 */
#include "page.h"

QString pageName(Page page)
{
    switch (page) {
    case Page::Overview:
        return QStringLiteral("overview");
    case Page::Detail:
        return QStringLiteral("detail");
    case Page::Settings:
        return QStringLiteral("settings");
    case Page::History:
        return QStringLiteral("history");
    }
    // Reached only for a value outside the enum; pagePath() then gives just "/", which
    // pageAtPath() matches to no page.
    return {};
}

QString pagePath(Page page)
{
    return QLatin1Char('/') + pageName(page);
}

std::optional<Page> pageAtPath(const QString &path)
{
    // Whole paths are compared, so "/detail" gives Page::Detail while "detail" or "/detail/" gives
    // nothing.
    for (const Page page : kPageOrder) {
        if (pagePath(page) == path)
            return page;
    }
    return std::nullopt;
}

std::optional<Page> pageAtIndex(int index)
{
    if (index < 0 || index >= int(kPageOrder.size()))
        return std::nullopt;
    return kPageOrder[std::size_t(index)];
}
