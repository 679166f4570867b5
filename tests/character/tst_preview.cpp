// parlova-preview shows a character as its file describes it: the balloon in
// the character's own style (none when the file turns it off) and the speech
// in the character's own voice.

#include "support/test_character.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace parlova;

namespace {

struct Preview {
    qint64 speechSamples { -1 };
    bool balloonSeen { false };
};

// The balloon's cream fill (the test face's balloon colour and the classic one).
bool hasBalloon(const QImage &frame)
{
    const QImage image = frame.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0xFFFFE1)
                return true;
    }
    return false;
}

} // namespace

class TestPreview : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    Preview run(const acs::CharacterWriter &writer, const QString &name)
    {
        Preview result;
        const QString path = dir_.filePath(name + QStringLiteral(".acs"));
        writer.save(path.toStdString());
        const QString out = dir_.filePath(name);
        QProcess tool;
        tool.start(qEnvironmentVariable("PARLOVA_TOOLS_DIR") + QStringLiteral("/parlova-preview"),
            { path, out, QStringLiteral("Which of these protocols is stateless?") });
        if (!tool.waitForFinished(120000) || tool.exitCode() != 0) {
            qWarning("%s", tool.readAllStandardError().constData());
            return result;
        }
        QFile wav(out + QStringLiteral("/speech.wav"));
        if (wav.open(QIODevice::ReadOnly))
            result.speechSamples = (wav.size() - 44) / 2;
        for (const QString &png : QDir(out).entryList({ QStringLiteral("frame-*.png") }))
            result.balloonSeen = result.balloonSeen || hasBalloon(QImage(out + QLatin1Char('/') + png));
        return result;
    }

private slots:
    void ownBalloonStyleAndVoice()
    {
        QVERIFY(dir_.isValid());
        acs::CharacterWriter slow = testing::testCharacterWriter();
        slow.info.voice->speed = 90;
        acs::CharacterWriter fast = testing::testCharacterWriter();
        fast.info.voice->speed = 360;
        // No voice and no balloon block: the file turns the balloon off.
        const acs::CharacterWriter plain = testing::testCharacterWriter(false);

        const Preview s = run(slow, QStringLiteral("slow"));
        const Preview f = run(fast, QStringLiteral("fast"));
        const Preview p = run(plain, QStringLiteral("plain"));
        QVERIFY(s.speechSamples > 0 && f.speechSamples > 0 && p.speechSamples > 0);
        // 90 against 360 words a minute; the engine's own pace (165) between.
        QVERIFY2(s.speechSamples > 2 * f.speechSamples,
            qPrintable(QStringLiteral("%1 / %2").arg(s.speechSamples).arg(f.speechSamples)));
        QVERIFY(s.speechSamples > p.speechSamples && p.speechSamples > f.speechSamples);
        QVERIFY(s.balloonSeen);
        QVERIFY(!p.balloonSeen);
    }
};

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
