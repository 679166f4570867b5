// The program's start in two files: the terms window from the program
// itself, every other window from the windows module beside it, loaded while
// the terms are read or as soon as one of its windows is asked for.

#include "app/launch/windows_module.h"
#include "platform/crc32c.h"
#include "platform/window_registry.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>

using namespace parlova;

class tst_launch : public QObject {
    Q_OBJECT

    static QString programDir() { return qEnvironmentVariable("PARLOVA_PROGRAM_DIR"); }
    static QString builtModule() { return QDir(programDir()).filePath(QLatin1String(kWindowsModuleFile)); }

    static QByteArray readAll(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void writeAll(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    // Writes `bytes` as a module at path with a record of what they are, as
    // the build records its module.
    static void writeRecorded(const QString &path, const QByteArray &bytes)
    {
        writeAll(path, bytes);
        writeAll(path + QLatin1String(kWindowsModuleRecordSuffix),
            QByteArray::number(bytes.size()) + ' '
                + QByteArray::number(crc32c(bytes.constData(), std::size_t(bytes.size())), 16).rightJustified(8, '0')
                + '\n');
    }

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
        QTest::addColumn<QString>("cause");
        QTest::newRow("relative path") << QStringLiteral("relative") << QStringLiteral("not absolute");
        QTest::newRow("missing") << QStringLiteral("missing.so") << QStringLiteral("does not exist");
        QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("not a file");
        QTest::newRow("no record") << QStringLiteral("unrecorded.so")
                                   << QStringLiteral("the record of its size and checksum (\"%1.check\") is missing");
        QTest::newRow("a damaged record") << QStringLiteral("badrecord.so")
                                          << QStringLiteral("the record of its size and checksum");
        // Loaded as it was, a module cut short ended the program with SIGBUS.
        QTest::newRow("cut short") << QStringLiteral("cut.so")
                                   << QStringLiteral("the file is damaged: it is %1 bytes long where the build made ")
                                          .arg(QLocale::c().toString(QFileInfo(builtModule()).size() / 2))
            + QLocale::c().toString(QFileInfo(builtModule()).size());
        QTest::newRow("bytes changed") << QStringLiteral("changed.so")
                                       << QStringLiteral("the file is damaged: its contents differ from what the build made");
        QTest::newRow("not a library") << QStringLiteral("garbage.so") << QStringLiteral("invalid ELF header");
        QTest::newRow("another library")
            << QStringLiteral("libm") << QStringLiteral("not a module of this program (no parlova_windows_start)");
    }

    void moduleErrorsNameFileAndCause()
    {
        QFETCH(QString, name);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        QString path = dir.filePath(name);
        const QByteArray built = readAll(builtModule());
        QVERIFY2(!built.isEmpty(), qPrintable(builtModule()));
        if (name == QLatin1String("relative")) {
            path = QStringLiteral("talking-parlova-windows.so");
        } else if (name == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(name));
        } else if (name == QLatin1String("unrecorded.so")) {
            writeAll(path, built);
        } else if (name == QLatin1String("badrecord.so")) {
            writeAll(path, built);
            writeAll(path + QLatin1String(kWindowsModuleRecordSuffix), "not a record\n");
        } else if (name == QLatin1String("cut.so") || name == QLatin1String("changed.so")) {
            QVERIFY(QFile::copy(builtModule() + QLatin1String(kWindowsModuleRecordSuffix),
                path + QLatin1String(kWindowsModuleRecordSuffix)));
            QByteArray damaged = built;
            if (name == QLatin1String("cut.so"))
                damaged.truncate(built.size() / 2);
            else
                damaged[built.size() / 2] = char(~damaged[built.size() / 2]);
            writeAll(path, damaged);
        } else if (name == QLatin1String("garbage.so")) {
            writeRecorded(path, QByteArray(4096, 'x'));
        } else if (name == QLatin1String("libm")) {
            // A real library that is not the module, as recorded: a copy of
            // the maths library (loading a second copy of it does no harm).
            // Asked of libm itself: a sanitizer's runtime intercepts some of
            // its functions, and the default lookup would find the runtime.
            void *const libm = dlopen("libm.so.6", RTLD_NOW | RTLD_NOLOAD);
            QVERIFY(libm);
            Dl_info info {};
            QVERIFY(dladdr(dlsym(libm, "cbrt"), &info) && info.dli_fname);
            dlclose(libm);
            path = dir.filePath(QStringLiteral("libm-copy.so"));
            writeRecorded(path, readAll(QFile::decodeName(info.dli_fname)));
        }
        const QString message = loadWindowsModule(path);
        QVERIFY2(message.startsWith(QStringLiteral("Cannot load the program's windows from \"%1\": ").arg(path)),
                 qPrintable(message));
        QVERIFY2(message.contains(cause.contains(QStringLiteral("%1")) ? cause.arg(path) : cause), qPrintable(message));
        if (name.endsWith(QLatin1String("record.so")) || name == QLatin1String("cut.so") || name == QLatin1String("changed.so"))
            QVERIFY2(message.contains(QStringLiteral("Install Talking Parlova again to repair it")), qPrintable(message));
    }

    // The real program, as built: with the module beside it the windows load;
    // a copy of the program folder without it, or with something else or a
    // damaged copy under its name, ends with the file and the cause. A copy
    // finds its libraries in its own folder and nowhere else: without its
    // start-up library it does not start at all.
    void realProgram_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("cause");
        QTest::newRow("beside the program") << QStringLiteral("real") << 0 << QString();
        QTest::newRow("a copy of the folder") << QStringLiteral("copy") << 0 << QString();
        QTest::newRow("missing") << QString() << 1 << QStringLiteral("the file does not exist");
        QTest::newRow("not a library") << QStringLiteral("garbage") << 1
                                       << QStringLiteral("the record of its size and checksum");
        QTest::newRow("cut short") << QStringLiteral("cut") << 1
                                   << QStringLiteral("the file is damaged: it is ");
        QTest::newRow("no start-up library") << QStringLiteral("no startup") << 127
                                             << QStringLiteral("talking-parlova-startup.so");
    }

    void realProgram()
    {
        QFETCH(QString, module);
        QFETCH(int, exitCode);
        QFETCH(QString, cause);
        QString program = QDir(programDir()).filePath(QStringLiteral("talking-parlova"));
        QVERIFY2(QFile::exists(program), qPrintable(program));
        QTemporaryDir copy;
        const QString copiedModule = copy.filePath(QLatin1String(kWindowsModuleFile));
        if (module != QLatin1String("real")) {
            const QString copied = copy.filePath(QStringLiteral("talking-parlova"));
            QVERIFY(QFile::copy(program, copied));
            program = copied;
            if (module != QLatin1String("no startup"))
                QVERIFY(QFile::copy(QDir(programDir()).filePath(QStringLiteral("talking-parlova-startup.so")),
                    copy.filePath(QStringLiteral("talking-parlova-startup.so"))));
            if (module == QLatin1String("copy") || module == QLatin1String("cut")) {
                QVERIFY(QFile::copy(builtModule() + QLatin1String(kWindowsModuleRecordSuffix),
                    copiedModule + QLatin1String(kWindowsModuleRecordSuffix)));
                QByteArray bytes = readAll(builtModule());
                if (module == QLatin1String("cut"))
                    bytes.truncate(bytes.size() / 3);
                writeAll(copiedModule, bytes);
            } else if (module == QLatin1String("garbage")) {
                writeAll(copiedModule, QByteArray(4096, '\0'));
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
        } else if (exitCode == 127) {
            QVERIFY2(errors.contains(cause), qPrintable(errors));
        } else {
            const QString expected = QStringLiteral("Cannot load the program's windows from \"%1\"").arg(copiedModule);
            QVERIFY2(errors.contains(expected), qPrintable(errors));
            QVERIFY2(errors.contains(cause), qPrintable(errors));
        }
    }
};

QTEST_MAIN(tst_launch)
#include "tst_launch.moc"
