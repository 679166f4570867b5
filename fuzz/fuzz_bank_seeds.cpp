// Writes a seed corpus for fuzz_bank: small plain SQLite banks, a sound one
// and the kinds a stranger may craft (views, recursive views, triggers,
// virtual tables, tables without rowid, odd column types, long fields).
// Pages of 512 bytes keep each file small for the fuzzer.
//   fuzz_bank_seeds DIR

#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Three sections every seed shares: ParlovaA with two rows; ParlovaB, copied from it by CREATE
// TABLE AS, which takes the rows but none of A's constraints; and ParlovaC with no rows. Each seed
// then adds its own ParlovaD.
const char *const kSound
    = "CREATE TABLE ParlovaA (ID INTEGER PRIMARY KEY, Question TEXT NOT NULL, Answer TEXT NOT NULL);"
      "INSERT INTO ParlovaA VALUES (1, 'What is 2 + 2?', 'Four'), (2, 'Capital of France?', 'Paris');"
      "CREATE TABLE ParlovaB AS SELECT * FROM ParlovaA;"
      "CREATE TABLE ParlovaC (ID INTEGER PRIMARY KEY, Question TEXT NOT NULL, Answer TEXT NOT NULL);";

struct Seed {
    const char *name;
    std::string sql;
};

bool write(const std::filesystem::path &file, const std::string &sql)
{
    std::filesystem::remove(file);
    sqlite3 *db { nullptr };
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK;
    char *error { nullptr };
    ok = ok
        && sqlite3_exec(db, ("PRAGMA page_size = 512;" + sql).c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (error)
        std::fprintf(stderr, "%s: %s\n", file.c_str(), error);
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: fuzz_bank_seeds DIR\n", stderr);
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    const std::string sound = kSound;
    // Each seed is the sound bank plus one ParlovaD of a shape the reader must withstand: a plain
    // copy, a view, a recursive view with no end, a trigger, an fts4 virtual table, and a table
    // without rowid. Others hold NULL, blob and real values, fields of 3000 and 70000 bytes that
    // spill past 512-byte pages, or an indexed table.
    const Seed seeds[] = {
        { "sound", sound + "CREATE TABLE ParlovaD AS SELECT * FROM ParlovaA;" },
        { "view", sound + "CREATE VIEW ParlovaD AS SELECT ID, Question, Answer FROM ParlovaA;" },
        { "recursive-view",
            sound
                + "CREATE VIEW ParlovaD AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                  "SELECT n AS ID, n AS Question, n AS Answer FROM r;" },
        { "trigger",
            sound
                + "CREATE TABLE ParlovaD AS SELECT * FROM ParlovaA; CREATE TRIGGER t AFTER INSERT ON "
                  "ParlovaD "
                  "BEGIN DELETE FROM ParlovaA; END;" },
        { "virtual",
            sound
                + "CREATE VIRTUAL TABLE ParlovaD USING fts4(ID, Question, Answer);"
                  "INSERT INTO ParlovaD VALUES (1, 'q', 'a');" },
        { "without-rowid",
            sound
                + "CREATE TABLE ParlovaD (ID TEXT PRIMARY KEY, Question, Answer) WITHOUT ROWID;"
                  "INSERT INTO ParlovaD VALUES ('b', 'q', 'a'), ('a', x'00ff', 2.5);" },
        { "odd-types",
            sound
                + "CREATE TABLE ParlovaD (ID, Question, Answer); INSERT INTO ParlovaD VALUES (NULL, 1, "
                  "x'c3a9'), "
                  "('x', NULL, 'a'), (1.5, 'q', NULL);" },
        { "long-fields",
            sound
                + "CREATE TABLE ParlovaD (ID INTEGER PRIMARY KEY, Question, Answer); INSERT INTO ParlovaD "
                  "VALUES (1, printf('%.*c', 3000, 'q'), printf('%.*c', 70000, 'a'));" },
        { "indexed",
            sound
                + "CREATE TABLE ParlovaD (ID TEXT, Question, Answer); CREATE INDEX i ON ParlovaD (ID);"
                  "INSERT INTO ParlovaD VALUES ('2', 'q', 'a'), ('1', 'q', 'a');" },
    };
    // Every seed is attempted even after one fails, and the exit status is 1 if any could not be
    // written.
    int failed = 0;
    for (const Seed &s : seeds)
        failed += write(dir / (std::string(s.name) + ".mdb"), s.sql) ? 0 : 1;
    return failed ? 1 : 0;
}
