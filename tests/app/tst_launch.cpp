// The program's start in two files: the terms window from the program
// itself, every other window from the windows module beside it, loaded while
// the terms are read or as soon as one of its windows is asked for.

#include "app/launch/windows_module.h"
#include "platform/window_registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>

using namespace parlova;

class tst_launch : public QObject {
    Q_OBJECT

    static QString programDir() { return qEnvironmentVariable("PARLOVA_PROGRAM_DIR"); }

    // Runs a copy of the program up to its windows loaded; returns its exit
    // code and what it wrote on standard error.
    static int runProgram(const QString &program, QString *errors)
    {
        QTemporaryDir home;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PARLOVA_AUDIO"), QStringLiteral("silent"));
        env.insert(QStringLiteral("PARLOVA_EXIT_AFTER_WINDOWS_LOADED"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.start(program, {});
        if (!process.waitForFinished(120000))
            return -1;
        *errors = QString::fromLocal8Bit(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

private slots:
    void resolverLoadsWhatIsAskedFor()
    {
        WindowRegistry &registry = WindowRegistry::instance();
        QStringList asked;
        registry.setResolver([&](const QString &name) {
            asked << name;
            // Asking again from inside never comes back here.
            QVERIFY(!registry.load(QStringLiteral("NotThere")));
            if (name == QLatin1String("LaterForm"))
                registry.registerWindow(name, [] { return new QWidget; });
        });
        QWidget *later = registry.load(QStringLiteral("LaterForm"));
        QVERIFY(later);
        QCOMPARE(registry.load(QStringLiteral("LaterForm")), later);
        QVERIFY(!registry.load(QStringLiteral("Unknown")));
        QCOMPARE(asked, (QStringList { QStringLiteral("LaterForm"), QStringLiteral("Unknown") }));
        registry.setResolver({});
        registry.closeAll();
    }

    void moduleErrorsNameFileAndCause_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("cause");
        QTest::newRow("relative path") << QStringLiteral("relative") << QByteArray() << QStringLiteral("not absolute");
        QTest::newRow("missing") << QStringLiteral("missing.so") << QByteArray()
                                 << QStringLiteral("does not exist");
        QTest::newRow("a folder") << QStringLiteral("folder") << QByteArray() << QStringLiteral("not a file");
        QTest::newRow("not a library") << QStringLiteral("garbage.so") << QByteArray(4096, 'x')
                                       << QStringLiteral("invalid ELF header");
        QTest::newRow("another library") << QStringLiteral("qtcore") << QByteArray()
                                         << QStringLiteral("not a module of this program (no parlova_windows_start)");
    }

    void moduleErrorsNameFileAndCause()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        QString path = dir.filePath(name);
        if (name == QLatin1String("relative")) {
            path = QStringLiteral("talking-parlova-windows.so");
        } else if (name == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(name));
        } else if (name == QLatin1String("qtcore")) {
            // A real library, already loaded, that is not the module.
            Dl_info info {};
            QVERIFY(dladdr(reinterpret_cast<void *>(&qVersion), &info) && info.dli_fname);
            path = QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
        } else if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QString message = loadWindowsModule(path);
        QVERIFY2(message.startsWith(QStringLiteral("Cannot load the program's windows from \"%1\": ").arg(path)),
                 qPrintable(message));
        QVERIFY2(message.contains(cause), qPrintable(message));
    }

    // The real program, as built: with the module beside it the windows load;
    // a copy without it, or with something else under the module's name,
    // ends with the file and the cause.
    void realProgram_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("cause");
        QTest::newRow("beside the program") << QStringLiteral("real") << 0 << QString();
        QTest::newRow("missing") << QString() << 1 << QStringLiteral("the file does not exist");
        QTest::newRow("not a library") << QStringLiteral("garbage") << 1 << QStringLiteral("invalid ELF header");
    }

    void realProgram()
    {
        QFETCH(QString, module);
        QFETCH(int, exitCode);
        QFETCH(QString, cause);
        QString program = QDir(programDir()).filePath(QStringLiteral("talking-parlova"));
        QVERIFY2(QFile::exists(program), qPrintable(program));
        QTemporaryDir copy;
        if (module != QLatin1String("real")) {
            const QString copied = copy.filePath(QStringLiteral("talking-parlova"));
            QVERIFY(QFile::copy(program, copied));
            program = copied;
            if (module == QLatin1String("garbage")) {
                QFile file(copy.filePath(QLatin1String(kWindowsModuleFile)));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(QByteArray(4096, '\0'));
            }
        }
        QString errors;
        const int rc = runProgram(program, &errors);
        QVERIFY2(rc == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(rc).arg(errors)));
        if (exitCode == 0) {
            QVERIFY2(!errors.contains(QStringLiteral("Cannot load")), qPrintable(errors));
            // Every picture built into the program is found (a missing one
            // is reported with its ":/" path).
            QVERIFY2(!errors.contains(QStringLiteral(":/")), qPrintable(errors));
        } else {
            const QString expected = QStringLiteral("Cannot load the program's windows from \"%1\"")
                                         .arg(copy.filePath(QLatin1String(kWindowsModuleFile)));
            QVERIFY2(errors.contains(expected), qPrintable(errors));
            QVERIFY2(errors.contains(cause), qPrintable(errors));
        }
    }
};

QTEST_MAIN(tst_launch)
#include "tst_launch.moc"
