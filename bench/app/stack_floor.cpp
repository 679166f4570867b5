// The floor under the quiz window's memory: the least a program must do, with
// the libraries the quiz window cannot do without, to show and speak one
// question. It opens the question bank through SQLCipher with its key and
// reads one section, shows the first question in one window of the
// yardstick's size, and has espeak-ng speak it into memory on a thread of its
// own, as the program's speech thread does. Qt Multimedia is loaded as the
// program loads it, with the sound silenced as in the memory benchmark.
// Linked with Qt Widgets, Qt Multimedia, SQLCipher and espeak-ng alone.
//
//   stack_floor BANK TABLE   prints the resident size in kB after the first
//                            paint and the speech, or fails with the cause on
//                            standard error; the bank's key is taken from
//                            PARLOVA_DB_PASSWORD, as the program takes it
//
// Where the memory is goes to standard error when PARLOVA_MEMORY_BREAKDOWN
// is set.

#include "support/proc_status.h"
#include "support/quit_after_paint.h"

#include <espeak-ng/speak_lib.h>
#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QLabel>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The first question of the table, or an empty string with the cause.
std::string firstQuestion(const char *bank, const char *key, const char *table, std::string *error)
{
    sqlite3 *db = nullptr;
    std::string question;
    if (sqlite3_open_v2(bank, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
        || sqlite3_key(db, key, int(std::strlen(key))) != SQLITE_OK
        || sqlite3_exec(db, "PRAGMA cipher_compatibility = 3; PRAGMA cipher_page_size = 4096", nullptr, nullptr,
               nullptr)
            != SQLITE_OK) {
        *error = sqlite3_errmsg(db);
        sqlite3_close(db);
        return {};
    }
    // The whole section is read, as the quiz window reads it.
    const std::string sql = std::string("SELECT ID, Question, Answer FROM \"") + table + "\" ORDER BY ID";
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(db);
        sqlite3_close(db);
        return {};
    }
    std::vector<std::string> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
        rows.emplace_back(text ? text : "");
    }
    sqlite3_finalize(st);
    // The program keeps its bank open while the quiz window is up.
    if (!rows.empty())
        question = rows.front();
    else
        *error = "the section is empty";
    return question;
}

int collectSamples(short *, int, espeak_EVENT *)
{
    return 0;
}

bool speak(const std::string &text)
{
    if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 20, nullptr, espeakINITIALIZE_PHONEME_EVENTS) <= 0)
        return false;
    espeak_SetSynthCallback(&collectSamples);
    if (espeak_SetVoiceByName("en-us") != EE_OK)
        return false;
    return espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr)
        == EE_OK;
}

} // namespace

int main(int argc, char **argv)
{
    const char *key = std::getenv("PARLOVA_DB_PASSWORD");
    if (argc < 3 || !key) {
        std::fprintf(stderr, "usage: PARLOVA_DB_PASSWORD=KEY stack_floor BANK TABLE\n");
        return 2;
    }
    QApplication app(argc, argv);
    std::string error;
    const std::string question = firstQuestion(argv[1], key, argv[2], &error);
    if (question.empty()) {
        std::fprintf(stderr, "stack_floor: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    bool spoken = false;
    std::thread speech([&] { spoken = speak(question); });

    QLabel window(QString::fromStdString(question));
    window.setWordWrap(true);
    window.resize(382, 412);
    window.installEventFilter(new QuitAfterPaint(&window));
    window.show();
    const int rc = QApplication::exec();
    speech.join();
    if (!spoken) {
        std::fprintf(stderr, "stack_floor: espeak-ng could not speak\n");
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(procStatusField("VmRSS")));
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("PARLOVA_MEMORY_BREAKDOWN"))
        printMemoryBreakdown();
    return rc;
}
