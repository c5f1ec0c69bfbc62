#include "app.h"
#include "pages/home/home_shell_model.h"
#include "pages/overview/overview_model.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Ohmtrail_AppPlugin)
Q_IMPORT_QML_PLUGIN(Ohmtrail_WidgetsPlugin)

namespace {

QStringList g_qmlWarnings;

void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String("qrc:")))
        g_qmlWarnings << message;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

QString textOf(QObject *root, const char *objectName)
{
    auto *item = root->findChild<QObject *>(QString::fromLatin1(objectName));
    return item ? item->property("text").toString() : QString();
}

} // namespace

// The real window, offscreen, on the simulated board and the real clock: it must come up, connect to
// the bound virtual board by itself and show live data, and every page must load without QML errors.
class TstAppSmoke : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(collectWarnings);
        QQuickStyle::setStyle(QStringLiteral("Material"));
    }

    void windowShowsLiveDataAndEveryPage()
    {
        AppOptions options;
        options.simulate = true;
        AppHost host(options);
        QVERIFY(host.start());
        QQuickWindow *window = host.window();
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Ohmtrail"));

        QTRY_VERIFY_WITH_TIMEOUT(host.overview().hasRecord(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!textOf(window, "updatedLine").contains(QLatin1String("--:--:--")), 3000);
        QTRY_VERIFY(window->findChild<QQuickItem *>(QStringLiteral("gauge")));
        QCOMPARE(textOf(window, "barTitle"), QStringLiteral("BMS-V16"));

        QDir().mkpath(QStringLiteral(OHMTRAIL_SCREENSHOT_DIR));
        QTest::qWait(500);
        QVERIFY(window->grabWindow().save(QStringLiteral(OHMTRAIL_SCREENSHOT_DIR "/overview.png")));

        const QStringList pages{QStringLiteral("overview"), QStringLiteral("detail"),
                                QStringLiteral("settings")};
        for (int index : {1, 2, 0}) {
            host.shell().selectTab(index);
            QCOMPARE(host.state().currentPageProvider().value(), pages.at(index));
            QTest::qWait(1500);
            QVERIFY(window->grabWindow().save(QStringLiteral(OHMTRAIL_SCREENSHOT_DIR "/") + pages.at(index) +
                                              QStringLiteral("-tab.png")));
        }
        QVERIFY2(g_qmlWarnings.isEmpty(), qPrintable(g_qmlWarnings.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TstAppSmoke)
#include "tst_app_smoke.moc"
