// parlova-preview FILE OUTDIR [TEXT]
//
// Lets a person see what the character does without a sound card or a
// desktop: the character is loaded, shown, made to speak TEXT and hidden
// again, on a clock that moves 100 ms per picture, with its own balloon
// style (a character whose file turns the balloon off shows none) and its
// own voice. OUTDIR receives frame-0000.png, frame-0001.png, ... (a 480 x 360
// piece of desktop with the character and its balloon) and speech.wav (the
// sentence as the character's voice says it, 16-bit mono).
//
// parlova-preview --play FILE [TEXT] does the same on the default audio
// device in real time, to listen to.

#include "character/agent_clock.h"
#include "character/audio_out.h"
#include "character/character_control.h"
#include "character/character_window.h"
#include "character/speech_engine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <cstdio>

using namespace parlova;

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 360;

QImage desktop(AgentCharacter *character)
{
    QImage shot(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    shot.fill(QColor(0x3A, 0x6E, 0xA5)); // a plain desktop blue
    QPainter p(&shot);
    auto *window = static_cast<CharacterWindow *>(character->characterWindow());
    if (window->isVisible())
        p.drawImage(window->pos(), window->frame());
    QWidget *balloon = character->balloonWindow();
    if (balloon->isVisible()) {
        p.save();
        p.setClipRegion(balloon->mask().translated(balloon->pos()));
        p.drawPixmap(balloon->pos(), balloon->grab());
        p.restore();
    }
    return shot;
}

bool writeWav(const QString &path, const std::vector<std::int16_t> &samples)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    auto put32 = [&](quint32 v) { f.write(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [&](quint16 v) { f.write(reinterpret_cast<const char *>(&v), 2); };
    const auto bytes = quint32(samples.size() * 2);
    f.write("RIFF");
    put32(36 + bytes);
    f.write("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(kSampleRate);
    put32(kSampleRate * 2);
    put16(2);
    put16(16);
    f.write("data");
    put32(bytes);
    f.write(reinterpret_cast<const char *>(samples.data()), qint64(bytes));
    return f.error() == QFile::NoError;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr,
            "usage: parlova-preview FILE OUTDIR [TEXT]\n"
            "       parlova-preview --play FILE [TEXT]   (on the audio device, in real time)\n");
        return 2;
    }
    const QString file = args.at(1);
    const QDir out(args.at(2));
    const QString text = args.size() > 3
        ? args.at(3)
        : QStringLiteral("Welcome to the Parlova, Please select a Section to start.");

    if (args.at(1) == QLatin1String("--play")) {
        // Plays the character on the default audio device in real time and
        // reports how long each request took.
        CharacterControl agent;
        try {
            agent.characters().load(QStringLiteral("CharacterID"), args.at(2));
        } catch (const AppError &e) {
            std::fprintf(stderr, "parlova-preview: %s\n", qPrintable(e.description()));
            return 1;
        }
        AgentCharacter *character = agent.characters().item(QStringLiteral("CharacterID"));
        QElapsedTimer elapsed;
        elapsed.start();
        QObject::connect(
            character, &AgentCharacter::requestFinished, character, [&](const AgentRequestInfo &info) {
                std::printf("request %d finished at %lld ms\n", int(info.kind), elapsed.elapsed());
                if (character->pendingRequests() == 0)
                    app.quit();
            });
        character->setLeft(200);
        character->setTop(200);
        character->show();
        character->speak(text);
        character->hide();
        return app.exec();
    }

    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "parlova-preview: cannot create %s\n", qPrintable(out.path()));
        return 1;
    }

    auto clock = std::make_shared<ManualClock>();
    setDefaultAgentClock(clock);
    CharacterControl::setAudioOutFactory([clock] { return std::make_unique<SilentAudioOut>(clock); });

    CharacterControl agent;
    AgentCharacter *character = nullptr;
    try {
        agent.characters().load(QStringLiteral("CharacterID"), file);
        character = agent.characters().item(QStringLiteral("CharacterID"));
    } catch (const AppError &e) {
        std::fprintf(stderr, "parlova-preview: %s\n", qPrintable(e.description()));
        return 1;
    }
    character->setLanguageId(1033);

    // The sentence on its own, in the character's voice, to listen to.
    {
        auto engine = SpeechEngine::createEspeak();
        auto stream = std::make_shared<PcmStream>();
        engine->speak(text, character->voice(), stream);
        std::vector<std::int16_t> samples;
        std::vector<std::int16_t> chunk(4096);
        // Read as it comes: the synthesiser waits while much is unread.
        for (;;) {
            const bool finished = stream->isFinished();
            while (const std::size_t n = stream->read(chunk.data(), chunk.size()))
                samples.insert(samples.end(), chunk.begin(), chunk.begin() + qsizetype(n));
            if (finished)
                break;
            QThread::msleep(5);
        }
        if (!writeWav(out.filePath(QStringLiteral("speech.wav")), samples))
            std::fprintf(stderr, "parlova-preview: cannot write speech.wav\n");
    }

    std::printf("%s\n", qPrintable(character->name()));
    const QSize size = character->characterWindow()->size();
    character->setLeft(std::int16_t((kWidth - size.width()) / 2));
    character->setTop(std::int16_t(kHeight - size.height() - 40));
    character->show();
    character->speak(text);
    character->hide();

    int index = 0;
    int after = 0;
    while (after < 5 && index < 3000) {
        app.processEvents();
        // Give the speech thread real time to keep ahead of the manual clock.
        QThread::msleep(15);
        app.processEvents();
        if (!desktop(character).save(
                out.filePath(QStringLiteral("frame-%1.png").arg(index, 4, 10, QLatin1Char('0')))))
            return 1;
        // On a real display (e.g. under Xvfb) also what the screen shows, so
        // that the window's shape and stacking can be checked.
        if (QGuiApplication::platformName() != QLatin1String("offscreen") && index % 5 == 0) {
            if (QScreen *screen = QGuiApplication::primaryScreen())
                screen->grabWindow(0).save(
                    out.filePath(QStringLiteral("screen-%1.png").arg(index, 4, 10, QLatin1Char('0'))));
        }
        ++index;
        clock->advance(100);
        if (character->pendingRequests() == 0)
            ++after;
    }
    std::printf("%d pictures in %s\n", index, qPrintable(out.path()));
    return 0;
}
