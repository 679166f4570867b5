/*
 * Tests the platform layer: reads with a byte limit from files and from sequential devices, colour
 * values, twips-to-pixel conversion, file dialog filters and cancel, system directory reads, which
 * addresses the shell is allowed to open, plain-text message boxes, and the window registry. Each
 * slot is a Qt Test case, and the _data slots feed rows into the slot of the same name. Scoped
 * fakes from support/fakes.h replace screen metrics, the file dialog, the system directory and the
 * shell until they go out of scope. The tests then check what those fakes recorded or returned.
 */
#include "platform/bounded_read.h"
#include "platform/colors.h"
#include "platform/errors.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/metrics.h"
#include "platform/shell.h"
#include "platform/system_dir.h"
#include "platform/window_registry.h"
#include "support/fakes.h"

#include <QLabel>
#include <QTemporaryFile>
#include <QMessageBox>
#include <QtTest>

using namespace parlova;
using namespace parlova::testing;

namespace {

// A pipe's stand-in: a sequential device that hands out its bytes a few
// thousand at a time.
class StreamDevice final : public QIODevice {
public:
    explicit StreamDevice(QByteArray content)
        : content_(std::move(content))
    {
        // Opened here, so the tests can read from it at once without opening it first.
        open(QIODevice::ReadOnly);
    }
    // Being sequential, the device reports no size in advance, so readAtMost must find the end by
    // reading.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 most) override
    {
        // Each call hands out the fewest of the bytes asked for, 4096 and the bytes left. For
        // example, 10000 bytes come out as 4096, 4096 and 1808, and then 0, which marks the end.
        const qint64 n = std::min({ most, qint64(4096), qint64(content_.size()) - at_ });
        std::copy_n(content_.constData() + at_, n, data);
        at_ += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray content_;
    // Offset of the next byte to hand out.
    qint64 at_ { 0 };
};

// A device whose reads fail after the first few bytes.
class FailingDevice final : public QIODevice {
public:
    FailingDevice() { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 most) override
    {
        // The first call gives up to three 'x' bytes, and every later call returns -1, a read
        // error.
        if (given_ > 0)
            return -1;
        given_ = std::min<qint64>(most, 3);
        std::fill_n(data, given_, 'x');
        return given_;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 given_ { 0 };
};

}  // namespace

class tst_platform : public QObject {
    Q_OBJECT

private slots:
    // A file is read whole up to the limit and refused past it, from a file
    // and from a device that does not know its size; a limit far beyond the
    // machine's memory costs nothing for a small file.
    void readAtMost_data()
    {
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("outcome");
        // Every row is added twice, once for a temporary file and once for a StreamDevice, with
        // the row name prefixed by "file" or "stream".
        for (const bool fromFile : { true, false }) {
            const char *where = fromFile ? "file" : "stream";
            const auto row = [&](const char *name, qint64 size, qint64 limit, ReadOutcome outcome) {
                QTest::addRow("%s: %s", where, name) << fromFile << size << limit << int(outcome);
            };
            row("empty", 0, 10, ReadOutcome::Read);
            row("under the limit", 9, 10, ReadOutcome::Read);
            row("at the limit", 10, 10, ReadOutcome::Read);
            row("one past the limit", 11, 10, ReadOutcome::TooLarge);
            // About 3 MB from the stream takes hundreds of 4096-byte reads under a 4 MB limit.
            row("over several chunks", 3 * 1024 * 1024 + 5, 4 * 1024 * 1024, ReadOutcome::Read);
            row("past a limit of several chunks", 3 * 1024 * 1024 + 5, 2 * 1024 * 1024, ReadOutcome::TooLarge);
            // The limit is 2^40 bytes. The capacity check below shows that nothing is set aside to
            // match the limit.
            row("small, limit of a terabyte", 3, qint64(1) << 40, ReadOutcome::Read);
        }
    }

    void readAtMost()
    {
        QFETCH(bool, fromFile);
        QFETCH(qint64, size);
        QFETCH(qint64, limit);
        QFETCH(int, outcome);
        QByteArray content(size, '\0');
        // Bytes cycle through a to z, so a dropped or shifted byte changes the comparison.
        for (qint64 i = 0; i < size; ++i)
            content[i] = char('a' + i % 26);

        QTemporaryFile file;
        // The stream is built in both cases, and the file replaces it as the input only when
        // fromFile is set.
        StreamDevice stream(content);
        QIODevice *in = &stream;
        if (fromFile) {
            QVERIFY(file.open());
            QCOMPARE(file.write(content), size);
            // Writing leaves the file position at the end, so it is moved back to the start before
            // the read.
            QVERIFY(file.seek(0));
            in = &file;
        }
        QByteArray bytes;
        QCOMPARE(int(parlova::readAtMost(*in, limit, bytes)), outcome);
        // On TooLarge the output holds exactly limit + 1 bytes: one byte past the limit, which is
        // enough to prove the overflow. With limit 10 and size 11, that is all 11 bytes.
        if (ReadOutcome(outcome) == ReadOutcome::Read)
            QCOMPARE(bytes, content);
        else
            QCOMPARE(bytes, content.left(limit + 1));
        // What is set aside follows what was read, never the limit.
        QVERIFY(bytes.capacity() <= 2 * bytes.size() + 4096);
    }

    void readAtMostReportsAFailedRead()
    {
        FailingDevice in;
        QByteArray bytes;
        QCOMPARE(parlova::readAtMost(in, 100, bytes), ReadOutcome::Failed);
        // Bytes that arrived before the failure stay in the output.
        QCOMPARE(bytes, QByteArray("xxx"));
    }

    void colors_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("white") << 16777215u << QColor(255, 255, 255);
        QTest::newRow("black") << 0u << QColor(0, 0, 0);
        // The low byte is red, so 0x0000FF is pure red, and 65535 (0x00FFFF) is red plus green,
        // giving yellow.
        QTest::newRow("red in low byte") << 0x0000FFu << QColor(255, 0, 0);
        QTest::newRow("yellow 65535") << 65535u << QColor(255, 255, 0);
        QTest::newRow("system window") << 0x80000005u << QColor(255, 255, 255);
        QTest::newRow("system window frame") << 0x80000006u << QColor(0, 0, 0);
    }
    void colors()
    {
        QFETCH(quint32, value);
        QFETCH(QColor, expected);
        QCOMPARE(colorFromValue(value), expected);
        // The round trip is checked only for values without kSystemColorFlag. A flagged value maps
        // to a concrete colour, which converts back to a plain value rather than the flagged one.
        if (!(value & kSystemColorFlag))
            QCOMPARE(colorValue(colorFromValue(value)), value);
    }

    void twips_data()
    {
        QTest::addColumn<double>("tpp");
        QTest::addColumn<int>("twips");
        QTest::addColumn<int>("px");
        // 1500 twips / 15 twips per pixel = 100 px; 1500 / 12 = 125 px; 10935 / 15 = 729 px.
        QTest::newRow("15: 1500") << 15.0 << 1500 << 100;
        QTest::newRow("12: 1500") << 12.0 << 1500 << 125;
        QTest::newRow("15: 10935") << 15.0 << 10935 << 729;
    }
    void twips()
    {
        QFETCH(double, tpp);
        QFETCH(int, twips);
        QFETCH(int, px);
        // Sets twips per pixel on both axes for this scope only.
        ScopedScreenMetrics metrics(tpp, tpp);
        QCOMPARE(twipsToPxX(twips), px);
        QCOMPARE(twipsToPxY(twips), px);
    }

    void dialogFilterAndCancel()
    {
        // A "name|pattern" pair becomes the name alone when the name already shows the pattern in
        // parentheses. Several pairs become "name (pattern)" entries joined by ";;".
        QCOMPARE(FileOpenDialog::toQtFilter(QStringLiteral("Microsoft Agent Characters (*.acs)|*.acs")),
            QStringLiteral("Microsoft Agent Characters (*.acs)"));
        QCOMPARE(FileOpenDialog::toQtFilter(QStringLiteral("Text|*.txt|All|*.*")),
            QStringLiteral("Text (*.txt);;All (*.*)"));

        // The script answers the first showOpen with a file and the second with a cancel, in that
        // order.
        ScopedFileDialogScript script;
        script.choose(QStringLiteral("/x/a.acs"));
        script.cancel();
        FileOpenDialog dialog;
        dialog.raiseOnCancel = true;
        dialog.initialFolder = QStringLiteral("/x");
        dialog.showOpen();
        QCOMPARE(dialog.fileName, QStringLiteral("/x/a.acs"));
        try {
            dialog.showOpen();
            QFAIL("cancel did not raise");
        } catch (const AppError &e) {
            // With raiseOnCancel set, a cancel throws AppError DialogCancelled, and fileName keeps
            // the earlier choice.
            QCOMPARE(e.number(), err::DialogCancelled);
        }
        QCOMPARE(dialog.fileName, QStringLiteral("/x/a.acs"));
        QCOMPARE(script.requests.size(), std::size_t{2});
        // The dialog passes initialFolder on to the request as initDir.
        QCOMPARE(script.requests[0].initDir, QStringLiteral("/x"));
    }

    void systemDirectory()
    {
        char buffer[145];
        {
            ScopedSystemDirectory dir(QStringLiteral("/usr/share"));
            // The return value is the length without the terminator: "/usr/share" has 10
            // characters.
            QCOMPARE(readSystemDirectory(buffer, 145), 10u);
            QCOMPARE(QByteArray(buffer), QByteArray("/usr/share"));
            // A buffer too small for the path gets no copy. The result is the size needed with the
            // terminator: 10 + 1 = 11.
            QCOMPARE(readSystemDirectory(buffer, 5), 11u); // too small: the size it needs
        }
        // A null path makes the lookup fail, which reads as 0.
        ScopedSystemDirectory failing{QString()};
        QCOMPARE(readSystemDirectory(buffer, 145), 0u);
    }

    void shellOnlyWebAndMail_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("passed");
        QTest::newRow("https") << "https://www.zentra.example/" << true;
        QTest::newRow("http") << "http://www.zentra.example/x" << true;
        QTest::newRow("mailto") << "mailto:author@zentra.example" << true;
        // The file and javascript schemes, a bare path, and a mailto with no address are all
        // dropped, so the shell log stays empty.
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("bare path") << "/usr/bin/xterm" << false;
        QTest::newRow("empty mailto") << "mailto:" << false;
    }
    void shellOnlyWebAndMail()
    {
        QFETCH(QString, address);
        QFETCH(bool, passed);
        ScopedShellLog shell;
        openWithShell(nullptr, QStringLiteral("open"), address, QString(), QString(), kShowNormal);
        QCOMPARE(shell.requests.size(), std::size_t(passed ? 1 : 0));
        if (passed) {
            QCOMPARE(shell.requests[0].verb, QStringLiteral("open"));
            QCOMPARE(shell.requests[0].file, address);
            // kShowNormal is passed on to the shell request as show command 1.
            QCOMPARE(shell.requests[0].showCommand, 1);
        }
    }

    // A file name made to look like a link stays text in the real box: no
    // anchor to click, and the name shown as it is written.
    void messageBoxShowsPlainText()
    {
        const QString text = QStringLiteral(
            "There was an error opening the file /x/<a href=file:evil.sh>CLICK</a>/<b>bold</b>.acs");
        // The text contains an anchor and bold tags that would render as rich text if the box
        // interpreted them.
        const auto box = makeMessageBox(nullptr, kProgramTitle, text);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), text);
        bool shown = false;
        // Besides the box's own format, the label that actually displays the text must also be
        // plain, so that nothing in it can be clicked.
        for (const QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text() != text)
                continue;
            shown = true;
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QVERIFY(shown);
    }

    void formsRegistry()
    {
        WindowRegistry &registry = WindowRegistry::instance();
        int made = 0;
        // The factory counts its calls, which shows when the registry builds a new window and when
        // it reuses one.
        registry.registerWindow(QStringLiteral("testWindow"), [&made] {
            ++made;
            return new QWidget;
        });
        // Closing a window that is not loaded must not call the factory.
        registry.close(QStringLiteral("testWindow")); // closing an unloaded window never loads it
        QCOMPARE(made, 0);
        QWidget *first = registry.open(QStringLiteral("testWindow"));
        QVERIFY(first && first->isVisible());
        QCOMPARE(registry.open(QStringLiteral("testWindow")), first); // one instance
        QCOMPARE(made, 1);
        QPointer<QWidget> guard(first);
        // Closing the widget directly must also drop it from the registry. QTRY_VERIFY runs the
        // event loop until the widget is deleted.
        first->close();  // the close box
        QVERIFY(!registry.isLoaded(QStringLiteral("testWindow")));
        QTRY_VERIFY(guard.isNull());
        // After a close, opening the window again builds a new instance through the factory.
        QWidget *second = registry.open(QStringLiteral("testWindow"));
        QCOMPARE(made, 2);
        QPointer<QWidget> guard2(second);
        registry.close(QStringLiteral("testWindow"));
        QVERIFY(!registry.isLoaded(QStringLiteral("testWindow")));
        QTRY_VERIFY(guard2.isNull());
        // A name that was never registered loads nothing.
        QCOMPARE(registry.load(QStringLiteral("nonesuch")), nullptr);
    }
};

// QTEST_MAIN starts a full application, because these tests show widgets.
QTEST_MAIN(tst_platform)
#include "tst_platform.moc"
