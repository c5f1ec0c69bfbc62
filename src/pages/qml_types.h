/*
 * Publishes the view models to QML. Each singleton wrapper derives from QmlInstance<T>, whose
 * static pointer the composition root sets before the QML engine first asks for that singleton.
 * create() then returns that same object and marks it as owned by C++, so the engine never deletes
 * it. The other wrappers register, without a name, types that QML only receives as property
 * values, plus one named type that QML can use as a type but cannot create.
 */
#pragma once

#include "pages/alarms/alarms_model.h"
#include "pages/cells/cell_bars_model.h"
#include "pages/detail/detail_model.h"
#include "pages/history/history_model.h"
#include "pages/home/home_shell_model.h"
#include "pages/home/link_panel_model.h"
#include "pages/home/router.h"
#include "pages/icon_font.h"
#include "pages/overview/overview_model.h"
#include "pages/scan/scan_model.h"
#include "pages/screen_language.h"
#include "pages/settings/admin_password_model.h"
#include "pages/settings/keep_history_model.h"
#include "pages/settings/language_choice_model.h"
#include "pages/settings/mqtt_card_model.h"
#include "pages/settings/parameter_editor_model.h"
#include "pages/settings/remote_control_model.h"
#include "pages/settings/settings_visit.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

// The view models made by the program's composition root, published to QML as singletons of
// Ohmtrail.App. Each create() hands out the one instance registered there, which stays owned by C++.
template <typename T> struct QmlInstance
{
    // Each instantiation of the template has its own pointer, which stays null until it is set.
    static inline T *instance = nullptr;
    static T *create(QQmlEngine *, QJSEngine *)
    {
        // Q_ASSERT checks only in debug builds.
        Q_ASSERT(instance);
        // Without this, the QML engine takes ownership of an object returned from a singleton's
        // create() and may delete it.
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
        return instance;
    }
};

struct RouterForeign : QmlInstance<Router>
{
    // Q_GADGET gives the wrapper the meta-object that the registration macros need. QML_FOREIGN
    // ties the registration to Router, so Router's own header carries no QML macros.
    Q_GADGET
    QML_FOREIGN(Router)
    QML_NAMED_ELEMENT(Router)
    QML_SINGLETON
};

struct StringsForeign : QmlInstance<ScreenLanguage>
{
    // Published under the QML name Strings rather than the class name.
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

struct LinkPanelModelForeign : QmlInstance<LinkPanelModel>
{
    Q_GADGET
    QML_FOREIGN(LinkPanelModel)
    QML_NAMED_ELEMENT(LinkPanelModel)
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

struct HistoryModelForeign : QmlInstance<HistoryModel>
{
    Q_GADGET
    QML_FOREIGN(HistoryModel)
    QML_NAMED_ELEMENT(HistoryModel)
    QML_SINGLETON
};

struct CellBarsForeign : QmlInstance<CellBarsModel>
{
    Q_GADGET
    QML_FOREIGN(CellBarsModel)
    QML_NAMED_ELEMENT(CellBars)
    QML_SINGLETON
};

struct SettingsVisitForeign : QmlInstance<SettingsVisit>
{
    Q_GADGET
    QML_FOREIGN(SettingsVisit)
    QML_NAMED_ELEMENT(SettingsVisit)
    QML_SINGLETON
};

struct ParameterEditorForeign : QmlInstance<ParameterEditorModel>
{
    Q_GADGET
    QML_FOREIGN(ParameterEditorModel)
    QML_NAMED_ELEMENT(ParameterEditor)
    QML_SINGLETON
};

struct AdminPasswordForeign : QmlInstance<AdminPasswordModel>
{
    Q_GADGET
    QML_FOREIGN(AdminPasswordModel)
    QML_NAMED_ELEMENT(AdminPassword)
    QML_SINGLETON
};

struct RemoteControlForeign : QmlInstance<RemoteControlModel>
{
    Q_GADGET
    QML_FOREIGN(RemoteControlModel)
    QML_NAMED_ELEMENT(RemoteControl)
    QML_SINGLETON
};

struct LanguageChoiceForeign : QmlInstance<LanguageChoiceModel>
{
    Q_GADGET
    QML_FOREIGN(LanguageChoiceModel)
    QML_NAMED_ELEMENT(LanguageChoice)
    QML_SINGLETON
};

struct MqttCardForeign : QmlInstance<MqttCardModel>
{
    // Published under the QML name Mqtt.
    Q_GADGET
    QML_FOREIGN(MqttCardModel)
    QML_NAMED_ELEMENT(Mqtt)
    QML_SINGLETON
};

struct KeepHistoryForeign : QmlInstance<KeepHistoryModel>
{
    Q_GADGET
    QML_FOREIGN(KeepHistoryModel)
    QML_NAMED_ELEMENT(KeepHistory)
    QML_SINGLETON
};

struct ScanModelForeign : QmlInstance<ScanModel>
{
    Q_GADGET
    QML_FOREIGN(ScanModel)
    QML_NAMED_ELEMENT(ScanModel)
    QML_SINGLETON
};

struct AlarmsModelForeign : QmlInstance<AlarmsModel>
{
    Q_GADGET
    QML_FOREIGN(AlarmsModel)
    QML_NAMED_ELEMENT(AlarmsModel)
    QML_SINGLETON
};

struct IconFontForeign : QmlInstance<IconFont>
{
    // Published under the QML name Icons.
    Q_GADGET
    QML_FOREIGN(IconFont)
    QML_NAMED_ELEMENT(Icons)
    QML_SINGLETON
};

// Types QML meets only as property values.
struct StatusGridModelForeign
{
    // QML_ANONYMOUS lets QML hold these as property values without any name to create them by.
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

struct RemoteCommandsModelForeign
{
    Q_GADGET
    QML_FOREIGN(RemoteCommandsModel)
    QML_ANONYMOUS
};

struct AlarmListModelForeign
{
    Q_GADGET
    QML_FOREIGN(AlarmListModel)
    QML_ANONYMOUS
};

struct LinkRowsModelForeign
{
    Q_GADGET
    QML_FOREIGN(LinkRowsModel)
    QML_ANONYMOUS
};

struct DeviceListModelForeign
{
    Q_GADGET
    QML_FOREIGN(DeviceListModel)
    QML_ANONYMOUS
};

struct ParameterReviewForeign
{
    Q_GADGET
    QML_FOREIGN(ParameterReview)
    QML_ANONYMOUS
};

// Named, so that the review dialog can type its list.
struct ParameterChangesModelForeign
{
    // QML can name this type in declarations, but creating one there fails with this message.
    Q_GADGET
    QML_FOREIGN(ParameterChangesModel)
    QML_NAMED_ELEMENT(ParameterChangesModel)
    QML_UNCREATABLE("made by the parameter editor")
};
