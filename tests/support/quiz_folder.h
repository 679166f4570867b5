#pragma once
// A program folder for the quiz window in a temporary directory: the
// settings file with the bank's password, tile 1 of the built program and
// the test character under msagent/chars. While it lives, the program
// folder, the system directory, the message box, the file dialog and the
// character control point at it or at their test doubles; they are put back,
// in the reverse order, when it goes. The bank is the test's own: write it
// at bankPath() before the window loads.

#include "platform/program_folder.h"
#include "support/fake_speech.h"
#include "support/fakes.h"
#include "support/test_character.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace parlova::testing {

class QuizFolder {
public:
    explicit QuizFolder(const QString &password)
        : systemDir(dir.path())
    {
        QSettings ini(filePath(QStringLiteral("talking-parlova.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("store/password"), password);
        ini.sync();
        setProgramFolder(dir.path());
        // Tile 1 of the built program: without it the window says so at load.
        QDir(dir.path()).mkpath(QStringLiteral("tiles"));
        tileCopied = QFile::copy(qEnvironmentVariable("PARLOVA_PROGRAM_DIR") + QStringLiteral("/tiles/1.jpg"),
            filePath(QStringLiteral("tiles/1.jpg")));
        QDir(dir.path()).mkpath(QStringLiteral("msagent/chars"));
        character = writeTestCharacter(filePath(QStringLiteral("msagent/chars")));
    }
    ~QuizFolder() { setProgramFolder(QString()); }
    QuizFolder(const QuizFolder &) = delete;
    QuizFolder &operator=(const QuizFolder &) = delete;

    // Whether the folder could be made in full.
    bool ok() const { return dir.isValid() && tileCopied && !character.isEmpty(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }
    QString bankPath() const { return filePath(QStringLiteral("Zentrademo.mdb")); }

    QTemporaryDir dir;
    ScopedSystemDirectory systemDir;
    ScopedMessageLog messages;
    ScopedFileDialogScript dialog;
    ScopedFakeAgent agent;
    QString character;

private:
    bool tileCopied { false };
};

} // namespace parlova::testing
