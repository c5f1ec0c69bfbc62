#pragma once

#include <QString>
#include <array>
#include <optional>

// The window's three pages, in the order of their tabs. The polling and the parameter read depend on
// which one is in front, so the state knows them; the router only maps them to paths.
enum class Page { Overview, Detail, Settings };

inline constexpr std::array<Page, 3> kPageOrder{Page::Overview, Page::Detail, Page::Settings};

// "overview", "detail", "settings": the router's paths without their slash.
QString pageName(Page page);
// "/overview", "/detail", "/settings".
QString pagePath(Page page);
std::optional<Page> pageAtPath(const QString &path);
// The tab's index, 0..2.
inline int pageIndex(Page page)
{
    return int(page);
}
std::optional<Page> pageAtIndex(int index);
