#pragma once

#include "app.h"
#include "pages/detail/detail_model.h"
#include "pages/home/home_shell_model.h"
#include "pages/icon_font.h"
#include "pages/overview/overview_model.h"
#include "pages/scan/scan_model.h"
#include "pages/settings/settings_model.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

// The view models made in main(), published to QML as singletons of Ohmtrail.App. Each create() hands
// out the one instance AppHost registered, which stays owned by C++.
template <typename T> struct QmlInstance
{
    static inline T *instance = nullptr;
    static T *create(QQmlEngine *, QJSEngine *)
    {
        Q_ASSERT(instance);
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
        return instance;
    }
};

struct RouterForeign : QmlInstance<Router>
{
    Q_GADGET
    QML_FOREIGN(Router)
    QML_NAMED_ELEMENT(Router)
    QML_SINGLETON
};

struct StringsForeign : QmlInstance<ScreenLanguage>
{
    Q_GADGET
    QML_FOREIGN(ScreenLanguage)
    QML_NAMED_ELEMENT(Strings)
    QML_SINGLETON
};

struct ShellModelForeign : QmlInstance<HomeShellModel>
{
    Q_GADGET
    QML_FOREIGN(HomeShellModel)
    QML_NAMED_ELEMENT(ShellModel)
    QML_SINGLETON
};

struct OverviewModelForeign : QmlInstance<OverviewModel>
{
    Q_GADGET
    QML_FOREIGN(OverviewModel)
    QML_NAMED_ELEMENT(OverviewModel)
    QML_SINGLETON
};

struct DetailModelForeign : QmlInstance<DetailModel>
{
    Q_GADGET
    QML_FOREIGN(DetailModel)
    QML_NAMED_ELEMENT(DetailModel)
    QML_SINGLETON
};

struct SettingsModelForeign : QmlInstance<SettingsModel>
{
    Q_GADGET
    QML_FOREIGN(SettingsModel)
    QML_NAMED_ELEMENT(SettingsModel)
    QML_SINGLETON
};

struct ScanModelForeign : QmlInstance<ScanModel>
{
    Q_GADGET
    QML_FOREIGN(ScanModel)
    QML_NAMED_ELEMENT(ScanModel)
    QML_SINGLETON
};

struct IconFontForeign : QmlInstance<IconFont>
{
    Q_GADGET
    QML_FOREIGN(IconFont)
    QML_NAMED_ELEMENT(Icons)
    QML_SINGLETON
};

// Types QML meets only as property values.
struct StatusGridModelForeign
{
    Q_GADGET
    QML_FOREIGN(StatusGridModel)
    QML_ANONYMOUS
};

struct ParamCategoriesModelForeign
{
    Q_GADGET
    QML_FOREIGN(ParamCategoriesModel)
    QML_ANONYMOUS
};

struct DeviceListModelForeign
{
    Q_GADGET
    QML_FOREIGN(DeviceListModel)
    QML_ANONYMOUS
};
