#pragma once

#include <QString>
#include <array>
#include <optional>

// The window's pages. The polling and the parameter read depend on which one is in front, so the state
// knows them; the router only maps them to paths.
enum class Page { Overview, Detail, Settings, History };

// The pages in the order of their tabs.
inline constexpr std::array<Page, 4> kPageOrder{Page::Overview, Page::Detail, Page::History, Page::Settings};

// "overview", "detail", "history", "settings": the router's paths without their slash.
QString pageName(Page page);
// "/overview", "/detail", "/history", "/settings".
QString pagePath(Page page);
std::optional<Page> pageAtPath(const QString &path);
// The tab's index, 0..3.
inline int pageIndex(Page page)
{
    for (std::size_t i = 0; i < kPageOrder.size(); ++i) {
        if (kPageOrder[i] == page)
            return int(i);
    }
    return 0;
}
std::optional<Page> pageAtIndex(int index);
