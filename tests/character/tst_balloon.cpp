// The word balloon with every script: words and lines never part a letter
// from its marks, a line holds charsPerLine of what a reader counts as
// characters, a script written without spaces breaks where a line may, a
// right-to-left text reads from the right, and marks are drawn on their
// letters. Texts are in the form learners type them (marks as separate code
// points where the issue had them so).

#include "character/acs/acs_file.h"
#include "character/balloon.h"
#include "character/pcm_stream.h"
#include "character/speech_engine.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextLayout>

using namespace parlova;

namespace {

QStringList clustersOf(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        out << text.mid(from, at - from);
        from = at;
    }
    return out;
}

// The ink of an image: the rectangle of pixels that are not white.
QRect inkOf(const QImage &image)
{
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// The look of a balloon whose character names `fontName` (none: the
// classic balloon).
BalloonLook lookWith(const QString &fontName)
{
    if (fontName.isEmpty())
        return BalloonLook::from(nullptr);
    acs::BalloonInfo info;
    info.fontName = fontName.toStdString();
    return BalloonLook::from(&info);
}

// The balloon's text drawn as the balloon draws it.
QImage drawn(const QStringList &all, const QStringList &shown, bool rightToLeft, const QString &fontName = {})
{
    BalloonWindow balloon;
    balloon.setLook(lookWith(fontName));
    balloon.setText(all, int(all.size()), 28, true, rightToLeft);
    QImage image(600, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    balloon.paintText(painter, shown);
    painter.end();
    return image;
}

} // namespace

class TestBalloon : public QObject {
    Q_OBJECT

private slots:
    void linesKeepEveryCluster_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("chars");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("rightToLeft");
        // A line holds `chars` clusters: counted in UTF-16 units, each of
        // these would wrap a word early or part a letter from its mark.
        QTest::newRow("stress marks") << QString::fromUtf8("ты ска́жешь он ска́жет") << 10
                                      << QStringList { QString::fromUtf8("ты ска́жешь"),
                                             QString::fromUtf8("он ска́жет") }
                                      << false;
        QTest::newRow("a mark on a digit")
            << QString::fromUtf8("(top 1́00)") << 9 << QStringList { QString::fromUtf8("(top 1́00)") } << false;
        QTest::newRow("a mark on a dash") << QString::fromUtf8("ты -́ скажешь") << 4
                                          << QStringList { QString::fromUtf8("ты -́"), QString::fromUtf8("скажешь") }
                                          << false;
        QTest::newRow("a blank with a mark is drawn")
            << QStringLiteral("a \u0301b c") << 5 << QStringList { QStringLiteral("a \u0301b c") } << false;
        QTest::newRow("Vietnamese tones, decomposed")
            << QStringLiteral("Tie\u0302\u0301ng Vie\u0323\u0302t ra\u0302\u0301t hay") << 10
            << QStringList { QStringLiteral("Tie\u0302\u0301ng Vie\u0323\u0302t"),
                   QStringLiteral("ra\u0302\u0301t hay") }
            << false;
        QTest::newRow("Devanagari") << QString::fromUtf8("नमस्ते दुनिया हिन्दी") << 7
                                    << QStringList { QString::fromUtf8("नमस्ते दुनिया"), QString::fromUtf8("हिन्दी") }
                                    << false;
        // Thai has no spaces between words: it breaks between syllables.
        QTest::newRow("Thai") << QString::fromUtf8("ภาษาไทยง่ายนิดเดียว") << 8
                              << QStringList { QString::fromUtf8("ภาษาไทย"), QString::fromUtf8("ง่าย"),
                                     QString::fromUtf8("นิดเดียว") }
                              << false;
        QTest::newRow("emoji with joiners, flags, skin tones")
            << QString::fromUtf8("👨‍👩‍👧 🇩🇪 👍🏽 ok") << 5
            << QStringList { QString::fromUtf8("👨‍👩‍👧 🇩🇪 👍🏽"), QStringLiteral("ok") } << false;
        QTest::newRow("Arabic") << QString::fromUtf8("مرحبا بالعالم") << 8
                                << QStringList { QString::fromUtf8("مرحبا"), QString::fromUtf8("بالعالم") } << true;
        QTest::newRow("Hebrew with points") << QString::fromUtf8("שָׁלוֹם עוֹלָם") << 9
                                            << QStringList { QString::fromUtf8("שָׁלוֹם עוֹלָם") } << true;
    }

    void linesKeepEveryCluster()
    {
        QFETCH(QString, text);
        QFETCH(int, chars);
        QFETCH(QStringList, lines);
        QFETCH(bool, rightToLeft);
        const auto words = splitWords(text);
        const BalloonLayout layout = BalloonLayout::wrap(text, words, chars);
        QCOMPARE(layout.lines, lines);
        QCOMPARE(layout.rightToLeft, rightToLeft);
        // Only a word that cannot break anywhere is longer than a line.
        for (const QString &line : layout.lines)
            QVERIFY2(clusterCount(line) <= chars || !line.contains(u' '), qPrintable(line));

        // Paced word by word, every view shows whole clusters of the text,
        // in order, up to the end of the word just spoken.
        const auto drawnClusters = [](const QString &t) {
            QStringList out = clustersOf(t);
            out.removeAll(QStringLiteral(" "));
            return out;
        };
        for (int shown = 1; shown <= int(words.size()); ++shown) {
            const QStringList view = layout.view(text, words, shown, int(lines.size()));
            const BalloonWord &last = words[std::size_t(shown - 1)];
            const QStringList spoken = drawnClusters(text.left(last.begin + last.length));
            const QStringList seen = drawnClusters(view.join(u' '));
            QVERIFY2(!seen.isEmpty() && spoken.mid(spoken.size() - seen.size()) == seen,
                qPrintable(view.join(u'|')));
        }
        QCOMPARE(layout.view(text, words, int(words.size()), int(lines.size())), lines);
    }

    // A mark is drawn on its letter, inside the line: the ink that the mark
    // adds lies over the letter's cluster, above the baseline.
    void marksAreDrawnOnTheirLetters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cluster"); // index of the cluster with the mark
        QTest::addColumn<QString>("font"); // the character's balloon font
        // The classic balloon, and the bundled character's (DejaVu Sans).
        for (const QString &font : { QString(), QStringLiteral("DejaVu Sans") }) {
            const QByteArray in = font.isEmpty() ? QByteArray() : " in " + font.toUtf8();
            QTest::addRow("stress mark on a Cyrillic vowel%s", in.constData())
                << QString::fromUtf8("ты ска́жешь") << 5 << font;
            QTest::addRow("stress mark on a digit%s", in.constData()) << QString::fromUtf8("(top 1́00)") << 5 << font;
            QTest::addRow("acute on a Latin vowel%s", in.constData()) << QStringLiteral("cafe\u0301 noir") << 3 << font;
            QTest::addRow("stress mark on a capital%s", in.constData()) << QString::fromUtf8("О́н сказал") << 0 << font;
        }
    }

    void marksAreDrawnOnTheirLetters()
    {
        QFETCH(QString, text);
        QFETCH(int, cluster);
        QFETCH(QString, font);
        QString bare = text;
        bare.remove(QChar(0x0301));
        const QImage withMark = drawn({ text }, { text }, false, font);
        const QImage without = drawn({ text }, { bare }, false, font);
        QRect mark;
        for (int y = 0; y < withMark.height(); ++y)
            for (int x = 0; x < withMark.width(); ++x)
                if (withMark.pixel(x, y) != without.pixel(x, y))
                    mark |= QRect(x, y, 1, 1);
        QVERIFY2(!mark.isEmpty(), "the mark is drawn nowhere on the line");

        // Where the letter is, by Qt's own layout of the line.
        QTextLayout layout(text, lookWith(font).font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        const QStringList clusters = clustersOf(text);
        int from = 0;
        for (int i = 0; i < cluster; ++i)
            from += int(clusters[i].size());
        const int to = from + int(clusters[cluster].size());
        const int padding = inkOf(without).left() - int(line.cursorToX(0)) - 1;
        const QRect letter(QPoint(int(line.cursorToX(from)) + padding - 2, 0),
            QPoint(int(std::ceil(line.cursorToX(to))) + padding + 3, int(line.ascent()) + 12));
        QVERIFY2(letter.contains(mark),
            qPrintable(QStringLiteral("mark drawn at %1,%2 %3x%4; its letter spans x %5-%6, the line's ascent %7")
                           .arg(mark.x())
                           .arg(mark.y())
                           .arg(mark.width())
                           .arg(mark.height())
                           .arg(letter.left())
                           .arg(letter.right())
                           .arg(line.ascent())));
    }

    // A right-to-left text starts at the balloon's right edge, and its first
    // word spoken shows there; a left-to-right one at the left.
    void rightToLeftReadsFromTheRight_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("Hebrew") << QString::fromUtf8("שלום עולם גדול ויפה") << true;
        QTest::newRow("Arabic") << QString::fromUtf8("مرحبا بالعالم الكبير") << true;
        QTest::newRow("English") << QStringLiteral("hello big wide world") << false;
    }

    void rightToLeftReadsFromTheRight()
    {
        QFETCH(QString, text);
        QFETCH(bool, rightToLeft);
        const auto words = splitWords(text);
        QCOMPARE(BalloonLayout::wrap(text, words, 40).rightToLeft, rightToLeft);
        const QString first = text.mid(words[0].begin, words[0].length);
        const QRect whole = inkOf(drawn({ text }, { text }, rightToLeft));
        const QRect firstWord = inkOf(drawn({ text }, { first }, rightToLeft));
        QVERIFY(firstWord.width() < whole.width() / 2);
        if (rightToLeft)
            QVERIFY2(std::abs(firstWord.right() - whole.right()) <= 2,
                qPrintable(QStringLiteral("%1 / %2").arg(firstWord.right()).arg(whole.right())));
        else
            QVERIFY(std::abs(firstWord.left() - whole.left()) <= 2);
    }

    // The real speech engine's word events pace a text with stress marks
    // word by word, in order.
    void espeakPacesMarkedWords()
    {
        const QString text = QString::fromUtf8("ты ска́жешь он ска́жет");
        auto engine = SpeechEngine::createEspeak();
        auto stream = std::make_shared<PcmStream>();
        SpeechVoice voice = speechVoiceFor(1033, {});
        voice.language = QStringLiteral("ru");
        engine->speak(text, voice, stream);
        QTRY_VERIFY_WITH_TIMEOUT(stream->isFinished(), 30000);
        const auto words = splitWords(text);
        std::size_t cursor = 0;
        QList<int> reached;
        for (const SpeechEvent &e : stream->eventsUpTo(stream->written(), cursor))
            if (e.kind == SpeechEvent::Kind::Word)
                reached << wordAt(words, e.textPosition + std::max(0, e.textLength - 1));
        QCOMPARE(reached, (QList<int> { 0, 1, 2, 3 }));
    }
};

QTEST_MAIN(TestBalloon)
#include "tst_balloon.moc"
