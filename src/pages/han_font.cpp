/*
 * Registers the bundled Han faces from the resources and, once per process, lists their family
 * after the application's default family.
 */
#include "han_font.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

namespace {

const QString kRegular = QStringLiteral(":/fonts/OhmtrailHan-Regular.otf");
const QString kBold = QStringLiteral(":/fonts/OhmtrailHan-Bold.otf");

bool registerFaces()
{
    bool any = false;
    // A face that is missing or fails to register is skipped; one success is enough.
    for (const QString &path : {kRegular, kBold}) {
        if (QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0)
            any = true;
    }
    return any;
}

} // namespace

bool HanFont::bundled()
{
    return QFile::exists(kRegular);
}

bool HanFont::install()
{
    // The static local runs the lambda only once; later calls return the first outcome, even a
    // false one.
    static const bool installed = [] {
        if (!registerFaces())
            return false;
        QFont font = QGuiApplication::font();
        font.setFamilies({QFontInfo(font).family(), kFamily});
        QGuiApplication::setFont(font);
        return true;
    }();
    return installed;
}
