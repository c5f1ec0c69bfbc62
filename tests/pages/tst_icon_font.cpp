#include "pages/icon_font.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

class TestIconFont : public QObject
{
    Q_OBJECT

private slots:
    // With the font, a name gives its ligature (a lower-case word the font turns into one glyph);
    // without it, a short stand-in and never a word that would show spelled out.
    void everyIconHasBothForms()
    {
        const IconFont withFont(true);
        const IconFont withoutFont(false);
        const QRegularExpression ligature(QStringLiteral("^[a-z_]+$"));
        QVERIFY(IconFont::names().size() >= 25);
        for (const QString &name : IconFont::names()) {
            QVERIFY2(ligature.match(withFont.glyph(name)).hasMatch(), qPrintable(name));
            const QString fallback = withoutFont.glyph(name);
            QVERIFY2(!fallback.isEmpty() && fallback.size() <= 2, qPrintable(name));
            QVERIFY2(!ligature.match(fallback).hasMatch(), qPrintable(name));
        }
        QVERIFY(withFont.glyph(QStringLiteral("no such icon")).isEmpty());
        QCOMPARE(withFont.family(), IconFont::kFamily);
        QVERIFY(withoutFont.family().isEmpty());
    }
};

QTEST_MAIN(TestIconFont)
#include "tst_icon_font.moc"
