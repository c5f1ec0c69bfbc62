#include "core/l10n/strings.h"
#include "pages/han_font.h"
#include "pages/string_fields.h"

#include <QFile>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

namespace {

QRawFont bundledFace(const QString &style)
{
    QFile file(QStringLiteral(":/fonts/OhmtrailHan-%1.otf").arg(style));
    return file.open(QIODevice::ReadOnly) ? QRawFont(file.readAll(), 16) : QRawFont();
}

// The families that lay out `text` in `font`, one per glyph run.
QStringList familiesDrawing(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun &run : layout.glyphRuns())
        families << run.rawFont().familyName();
    return families;
}

} // namespace

class TestHanFont : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!HanFont::bundled())
            QSKIP("this build bundles no Chinese face (fontTools or Noto Sans CJK missing)");
    }

    // Both weights draw every character of every Chinese text, and carry their own family name.
    void bundledFacesCoverEveryChineseText_data()
    {
        QTest::addColumn<QString>("style");
        QTest::newRow("regular") << QStringLiteral("Regular");
        QTest::newRow("bold") << QStringLiteral("Bold");
    }

    void bundledFacesCoverEveryChineseText()
    {
        QFETCH(QString, style);
        const QRawFont face = bundledFace(style);
        QVERIFY(face.isValid());
        QCOMPARE(face.familyName(), HanFont::kFamily);
        QCOMPARE(face.styleName(), style);

        const S &zh = S::zh();
        QString missing;
        auto check = [&](const QString &text) {
            for (const QChar c : text) {
                if (!c.isSpace() && !face.supportsCharacter(c) && !missing.contains(c))
                    missing += c;
            }
        };
#define OHMTRAIL_CHECK_FIELD(field) check(zh.field);
        OHMTRAIL_STRING_FIELDS(OHMTRAIL_CHECK_FIELD)
#undef OHMTRAIL_CHECK_FIELD
        check(QStringLiteral("0123456789.-% °C mV Ah V A"));
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in the face: ") + missing));
    }

    // Installed, the face follows the system's default family: Latin keeps the system's font, Han
    // characters come from the face, and a character it lacks still reaches the system's fallbacks.
    void installPutsTheFaceAfterTheDefaultFamily()
    {
        const QString systemFamily = QFontInfo(QGuiApplication::font()).family();
        QVERIFY(HanFont::install());
        QVERIFY(HanFont::install());
        QCOMPARE(QGuiApplication::font().families(), (QStringList{systemFamily, HanFont::kFamily}));

        const QFont font = QGuiApplication::font();
        QCOMPARE(familiesDrawing(S::zh().overview, font), QStringList{HanFont::kFamily});
        QCOMPARE(familiesDrawing(QStringLiteral("MAC"), font), QStringList{systemFamily});
        // U+9F98, a rare character no text of ours uses.
        const QStringList rare = familiesDrawing(QStringLiteral("\u9F98"), font);
        QCOMPARE(rare.size(), 1);
        QVERIFY2(rare.first() != HanFont::kFamily, qPrintable(rare.first()));
    }
};

QTEST_MAIN(TestHanFont)
#include "tst_han_font.moc"
