// Importing questions: field text, cloze notes, language guesses, CSV/TSV
// files and folders, Anki packages in all three layouts, bad input that
// leaves the old bank alone, and parlova-db's import, list, export and build
// as a user runs them. The packages are written by anki_fixture.h.

#include "anki_fixture.h"
#include "support/hostile_decks.h"

#include "bank/question_bank.h"
#include "bank/question_identity.h"
#include "decks/deck_import.h"
#include "decks/field_text.h"
#include "decks/import_job.h"
#include "decks/language_guess.h"
#include "platform/errors.h"
#include "platform/temporary_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <thread>

using namespace parlova;
using namespace parlova::decks;
using parlova::testing::AnkiLayout;
using parlova::testing::AnkiNote;

// These declarations let QTest data columns and QFETCH carry an AnkiLayout and the std::function
// that the hostile-file rows use to make their file; without them those columns would not compile.
Q_DECLARE_METATYPE(AnkiLayout)
Q_DECLARE_METATYPE(std::function<void(const QString &)>)

namespace {

// The one password that every bank in these tests is written and opened with, both in process and,
// through PARLOVA_DB_PASSWORD, by the parlova-db runs.
const QString kPassword = QStringLiteral("import;pass");

// Replaces the whole file with the bytes. QVERIFY and QCOMPARE in a void helper return from the
// helper only, so a failed write marks the test failed while the caller carries on.
void writeFile(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Hashes the whole file with SHA-256 so a test can show that a bank is byte for byte as it was. A
// file that cannot be opened gives an empty array, so a bank that vanished never matches its
// earlier hash.
QByteArray fileHash(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A question and its answer, without the ID or anything else a BankQuestion holds. The defaulted
// == lets QCOMPARE over a QList<Q> check text and order together.
struct Q {
    QString question;
    QString answer;
    bool operator==(const Q &) const = default;
};

// What the run's private folder holds (the import works in folders of its
// own inside it, each gone when the import ends).
QStringList leftInRunFolder()
{
    // Lists hidden entries too, so a dot-file left by an import still makes the list non-empty.
    const QString run = temporary::runFolder();
    return QDir(run).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Keeps only the two texts of each question, in section order, so expected lists can be written
// out in full.
QList<Q> questionsOf(const BankSection &s)
{
    QList<Q> out;
    for (const BankQuestion &q : s.questions)
        out.append({ q.question, q.answer });
    return out;
}

} // namespace

namespace QTest {
// Makes a failing QCOMPARE of two Q values print both as "{question | answer}". qstrdup hands
// QTest a new[] copy, which QTest deletes after printing.
template <>
char *toString(const Q &q)
{
    return qstrdup(("{" + q.question + " | " + q.answer + "}").toUtf8().constData());
}
} // namespace QTest

// QtTest runs the private slots in the order they are declared. tmp_ lives for the whole run and
// is shared by every slot and data row, so a file made under a fixed name, such as the kept banks
// or the stopped package, is made once and reused by later rows.
class tst_import : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;

    // Two tests that pass the same name get the same file in the shared folder.
    QString path(const QString &name) const { return tmp_.filePath(name); }

private slots:
    void initTestCase()
    {
        // Test mode moves QStandardPaths to test locations, so the folders the import takes for
        // its own work stay away from the user's real ones.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(tmp_.isValid());
    }

    // Each row holds Anki field HTML, the plain text expected from it, and how many media
    // references are dropped on the way.
    void fieldText_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("media");
        // clang-format off
        QTest::newRow("line breaks") << "one<br>two<br/><br />three" << "one\ntwo\n\nthree" << 0;
        // Block elements each end a line, list items included, and their inline formatting is
        // dropped: five blocks give five lines.
        QTest::newRow("blocks") << "<div>a</div><div><b>b</b></div><ul><li>c</li><li>d</li></ul><p>e</p>" << "a\nb\nc\nd\ne" << 0;
        // White space inside the HTML, newline and tab included, collapses to one space, and each
        // line is trimmed; only the <br> starts a new line, so the text reads "a b", then "c".
        QTest::newRow("white space as shown") << "  a \n\t b  <br>  c  " << "a b\nc" << 0;
        // Named, decimal and hex references are decoded, an unknown name stays as written, and a
        // reference to a lone surrogate becomes U+FFFD.
        QTest::newRow("entities") << "&lt;tag&gt; &amp;&quot;&#39;&#x263A;&#128512;&nbsp;x&mdash;&unknown; &#xD800;" << "<tag> &\"'\u263A\U0001F600 x\u2014&unknown; \uFFFD" << 0;
        // A '<' that does not open a tag is kept as text, with or without a space after it.
        QTest::newRow("text that looks like a tag") << "a < b and c<d" << "a < b and c<d" << 0;
        // Three references are dropped here: one [sound:], one <img> and one <audio>. The [sound:
        // that is never closed is kept as text, and a space takes the place of the dropped
        // picture.
        QTest::newRow("sound and pictures") << "word[sound:a.mp3] <img src=\"x.png\"><audio src=y></audio>[sound:unclosed" << "word [sound:unclosed" << 3;
        // Script and style bodies and comments go entirely, even when a script holds something
        // that looks like a tag.
        QTest::newRow("script, style, comment") << "a<script>alert('<b>')</script><style>p{}</style><!-- c -->b" << "ab" << 0;
        // Inside [latex] and [$] the text is kept as it stands, double spaces and all, but
        // entities are still decoded: a&lt;b becomes a<b.
        QTest::newRow("LaTeX kept") << "[latex]\\frac{a}{b}  <x>[/latex] and [$]a&lt;b[/$]" << "[latex]\\frac{a}{b}  <x>[/latex] and [$]a<b[/$]" << 0;
        QTest::newRow("MathJax kept") << "\\(x<y\\) then \\[ \\sum_{i}  i \\]" << "\\(x<y\\) then \\[ \\sum_{i}  i \\]" << 0;
        // Without its closing \) the \( opens no math, so "<b>" is taken as a tag and removed,
        // which leaves "\(a c".
        QTest::newRow("unclosed math is text") << "\\(a<b> c" << "\\(a c" << 0;
        // HTML inside math is still converted: a <br> becomes a newline and &amp; becomes &.
        QTest::newRow("HTML inside LaTeX: a line break") << "\\(\\begin{aligned}<br>S, X &amp; Y\\end{aligned}\\)" << "\\(\\begin{aligned}\nS, X & Y\\end{aligned}\\)" << 0;
        // Each table cell pasted inside math ends up on a line of its own between the delimiters.
        QTest::newRow("HTML inside LaTeX: a pasted table") << "\\(<table><tbody><tr><td>-S(0)e^{rT} + S(T)</td></tr></tbody></table>\\)" << "\\(\n-S(0)e^{rT} + S(T)\n\\)" << 0;
        // Formatting tags inside math go, while "x<y" and "p < q" stay, since neither is a tag.
        QTest::newRow("HTML inside LaTeX: formatting") << "[$]<b>a</b><sub>2</sub> x<y, p < q[/$]" << "[$]a2 x<y, p < q[/$]" << 0;
        // Combining marks pass through unchanged; the conversion does not normalize Unicode.
        QTest::newRow("Russian stress mark") << "за\u0301мок" << "за\u0301мок" << 0;
        QTest::newRow("Vietnamese decomposed tones") << "Tie\u0302\u0301ng Vie\u0323\u0302t" << "Tie\u0302\u0301ng Vie\u0323\u0302t" << 0;
        // Cells of a table row are joined by a space and the rows by newlines.
        QTest::newRow("table cells") << "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>" << "a b\nc" << 0;
        // clang-format on
    }
    void fieldText()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QFETCH(int, media);
        // htmlToPlainText returns the converted text together with the number of media references
        // it removed.
        const FieldText got = htmlToPlainText(html);
        QCOMPARE(got.text, text);
        QCOMPARE(got.mediaDropped, media);
    }

    // Many unclosed markers must not make the conversion quadratic: this
    // would take minutes if every '<' or '[latex]' searched to the end again.
    void fieldTextStaysLinear()
    {
        // The repeated piece is 17 characters, so the input is 340,000 characters of unclosed
        // openers of each kind. The check only needs a result; time that grows with the square of
        // the input would show as a run that does not finish.
        const QString hostile = QString(QStringLiteral("<a[latex]\\(<!--&#")).repeated(20000);
        const FieldText got = htmlToPlainText(hostile);
        QVERIFY(got.text.size() > 0);
    }

    // Each expected card is written as "question|answer".
    void cloze_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("cards"); // question|answer
        // Each number makes one card: its own gap shows [...] and the other gaps show their text.
        QTest::newRow("two gaps") << "{{c1::Paris}} is in {{c2::France}}."
                                  << QStringList { "[...] is in France.|Paris", "Paris is in [...].|France" };
        // Both c1 gaps are hidden on one card and their answers are joined with "; ". The hint
        // after the second "::" never shows.
        QTest::newRow("one number twice, hint hidden")
            << "{{c1::H}}{{c1::2::two}}O" << QStringList { "[...][...]O|H; 2" };
        // The c1 card hides the whole outer gap, inner text and all; the c2 card shows the outer
        // text with only its own gap hidden.
        QTest::newRow("nested") << "{{c1::a {{c2::b}} c}}"
                                << QStringList { "[...]|a b c", "a [...] c|b" };
        // Cards come in order of their number, c1 before c3, whatever the order in the text.
        QTest::newRow("numbers out of order") << "{{c3::x}} {{c1::y}}" << QStringList { "x [...]|y", "[...] y|x" };
        // A marker with no number, or with a single colon, makes no card.
        QTest::newRow("no cloze") << "plain {{c::x}} {{c1:x}}" << QStringList {};
        // A gap that is never closed runs to the end of the text and still makes its card.
        QTest::newRow("unclosed keeps the text") << "{{c1::open" << QStringList { "[...]|open" };
        QTest::newRow("non-Latin") << "{{c1::Москва}} — столица" << QStringList { "[...] — столица|Москва" };
    }
    void cloze()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, cards);
        QStringList got;
        // Each card is joined into one string, so a failed comparison shows whole cards.
        for (const ClozeCard &c : clozeCards(text))
            got << c.question + u'|' + c.answer;
        QCOMPARE(got, cards);
    }

    // One tag is guessed from all the texts together. When the texts give nothing to go on, here
    // digits and an empty string, the guess is "en".
    void languageGuess_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("tag");
        QTest::newRow("English") << QStringList { "What is the capital of France?", "Who wrote this?" } << "en";
        QTest::newRow("German") << QStringList { "Wie heißt die Hauptstadt von Frankreich?", "Was ist das?" } << "de";
        QTest::newRow("French") << QStringList { "Quelle est la capitale de la France ?" } << "fr";
        QTest::newRow("Spanish") << QStringList { "¿Cuál es la capital de España?", "¿Dónde está el baño?" } << "es";
        QTest::newRow("Russian") << QStringList { "Что это?", "Где мой дом?" } << "ru";
        QTest::newRow("Ukrainian") << QStringList { "Що це таке? Їжак і є" } << "uk";
        QTest::newRow("Japanese") << QStringList { "これは何ですか", "日本語" } << "ja";
        QTest::newRow("Chinese") << QStringList { "这是什么", "中国的首都" } << "zh";
        QTest::newRow("Greek") << QStringList { "Τι είναι αυτό;" } << "el";
        QTest::newRow("Vietnamese") << QStringList { "Đây là cái gì? Tôi không biết" } << "vi";
        QTest::newRow("nothing to go on") << QStringList { "12 + 7", "" } << "en";
    }
    void languageGuess()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, tag);
        QCOMPARE(guessLanguage(texts), tag);
    }

    // Each side of a section gets its own language, guessed from its own
    // texts; answers that point nowhere share the questions' language, and
    // languages given (for all, or per section and side) win over guesses.
    void sectionLanguages_data()
    {
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QString>("languages");
        // Two parallel lists: the Russian questions and their English answers.
        const QStringList ruEn[] = { { "собака", "кошка", "Где мой дом?" }, { "the dog", "a cat", "Where is my house?" } };
        // Guessed side by side, the Russian questions give ru and the English answers give en.
        QTest::newRow("Russian-English vocabulary") << ruEn[0] << ruEn[1] << QStringList {} << "ru/en";
        // The questions are Latin-letter labels and are taken as en, while the answers are guessed
        // on their own as zh.
        QTest::newRow("a label, then Chinese") << QStringList { "B1-CH01:1", "B1-CH01:2" }
                                               << QStringList { "这是什么", "中国的首都" } << QStringList {} << "en/zh";
        QTest::newRow("Russian questions, Greek answers")
            << QStringList { "Что это?" } << QStringList { "Τι είναι αυτό;" } << QStringList {} << "ru/el";
        // The answer "4" gives nothing to go on, so it shares the questions' ru and the pair shows
        // as just "ru".
        QTest::newRow("answers of numbers") << QStringList { "Сколько будет два плюс два?" } << QStringList { "4" }
                                            << QStringList {} << "ru";
        QTest::newRow("one language") << QStringList { "Wie heißt du?" } << QStringList { "Ich heiße Anna und das ist mein Haus" }
                                      << QStringList {} << "de";
        // A single tag given for all sections sets both sides and overrides the guesses.
        QTest::newRow("one tag for both sides") << ruEn[0] << ruEn[1] << QStringList { "uk" } << "uk";
        QTest::newRow("a pair for all") << ruEn[0] << ruEn[1] << QStringList { "be/en-GB" } << "be/en-GB";
        // A choice for all sections ("fr") loses to one naming the section. The name "words"
        // matches the title "Words" given to choose, even though its case differs.
        QTest::newRow("a pair for the section") << ruEn[0] << ruEn[1] << QStringList { "fr", "words=ru/en-US" }
                                                << "ru/en-US";
        // A choice naming another section has no effect here, so the guesses stand.
        QTest::newRow("a pair for another section") << ruEn[0] << ruEn[1] << QStringList { "other=el/de" } << "ru/en";
    }
    void sectionLanguages()
    {
        QFETCH(QStringList, questions);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, given);
        QFETCH(QString, languages);
        std::vector<BankQuestion> rows;
        // Questions are numbered from 1. answers.value(k) gives an empty answer when the answers
        // list is shorter than the questions list.
        for (qsizetype k = 0; k < questions.size(); ++k)
            rows.push_back({ k + 1, questions[k], answers.value(k) });
        LanguageChoice choice;
        // Each given choice must be accepted by add before choose is asked.
        for (const QString &g : given)
            QVERIFY(choice.add(g));
        // choose takes the table name, the section's title, an empty argument and the rows to
        // guess from.
        const SectionLanguages chosen = choice.choose(QStringLiteral("Section1"), QStringLiteral("Words"), {}, rows);
        QCOMPARE(languagePairText(chosen.question, chosen.answer), languages);
        // add refuses a pair with no answer language, and one with three tags.
        QVERIFY(!choice.add(QStringLiteral("words=ru/")));
        QVERIFY(!choice.add(QStringLiteral("ru/en/de")));
    }

    // Every layout gives the same sections: decks in title order, plain text,
    // Unicode intact, cloze notes split, media dropped and counted.
    void ankiLayouts_data()
    {
        // These three rows are shared with siblingDecks, noteIdentities and reviewHistory through
        // their data functions. The Anki21b layout is written as a .colpkg, the other two as
        // .apkg.
        QTest::addColumn<AnkiLayout>("layout");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("collection.anki2") << AnkiLayout::Anki2 << "apkg";
        QTest::newRow("collection.anki21") << AnkiLayout::Anki21 << "apkg";
        QTest::newRow("collection.anki21b") << AnkiLayout::Anki21b << "colpkg";
    }
    void ankiLayouts()
    {
        QFETCH(AnkiLayout, layout);
        QFETCH(QString, suffix);
        // PARLOVA_FIXTURE_DIR keeps the three packages for a look with other tools:
        //   PARLOVA_FIXTURE_DIR=/tmp/fixtures build/tests/tst_import ankiLayouts
        const QString keep = qEnvironmentVariable("PARLOVA_FIXTURE_DIR");
        // The data tag goes into the file name, such as deck-collection.anki21.apkg, so the three
        // packages do not overwrite one another.
        const QString package = (keep.isEmpty() ? tmp_.path() : keep)
            + QStringLiteral("/deck-%1.%2").arg(QTest::currentDataTag(), suffix);
        // What sampleNotes holds shows only through the checks below: a German deck with four
        // questions, one of them from a cloze note that splits in two; a Russian deck with three;
        // one note with an empty question; three media references; and two files in the media
        // list.
        testing::writeAnkiPackage(package, layout, testing::sampleNotes());

        ImportReport r;
        try {
            // readSources reads the sources into a report and writes no bank. An ImportError
            // becomes a test failure that shows its message.
            r = readSources({ package }, {});
        } catch (const ImportError &e) {
            QFAIL(qPrintable(e.message()));
        }
        // Decks come in title order, so "Deutsch" is first and takes Section1, and
        // "Русский::Глаголы" takes Section2.
        QCOMPARE(r.sections.size(), std::size_t(2));
        const BankSection &de = r.sections[0].section;
        const BankSection &ru = r.sections[1].section;
        QCOMPARE(de.title, QStringLiteral("Deutsch"));
        QCOMPARE(de.table, QStringLiteral("Section1"));
        QCOMPARE(de.language, QStringLiteral("de"));
        // Each cloze card's answer is the hidden text followed, after a newline, by the note's
        // Extra field. The LaTeX in both fields is kept as written.
        QCOMPARE(questionsOf(de),
            (QList<Q> { { "Wie heißt du?", "What's your name?" },
                { "Die Formel: \\(a < b\\)", "[latex]x^2[/latex]" },
                { "[...] ist die Hauptstadt von Deutschland.", "Berlin\nExtra" },
                { "Berlin ist die Hauptstadt von [...].", "Deutschland\nExtra" } }));
        // A nested deck keeps its full "::" path as the section title.
        QCOMPARE(ru.title, QStringLiteral("Русский::Глаголы"));
        QCOMPARE(ru.language, QStringLiteral("ru"));
        QCOMPARE(ru.answerLanguage, QStringLiteral("en"));
        // The stress marks are kept as combining characters, and a field holding two lines stays
        // two lines.
        QCOMPARE(questionsOf(ru),
            (QList<Q> { { "Что э\u0301то?", "What is this?" }, { "говори\u0301ть", "to speak\nto talk" },
                { "Где мой дом?", "Where is my house?" } }));
        // IDs are numbered from 1 in section order, so the last of the four German questions has
        // ID 4.
        QCOMPARE(de.questions.back().id, 4);
        // The question count covers every section, 4 + 3 = 7. Skipped notes are counted under
        // their cause.
        QCOMPARE(r.questions, 7);
        QCOMPARE(r.skipped, (QMap<QString, qint64> { { QStringLiteral("an empty question"), 1 } }));
        QCOMPARE(r.mediaDropped, 3);
        // mediaDropped counts references removed from field text; mediaFiles counts the entries in
        // the package's media list.
        QCOMPARE(r.mediaFiles, 2);
        const QString report = r.lines().join(u'\n');
        // A report line for a section reads table, question count, languages and title.
        QVERIFY2(report.contains(QStringLiteral("Section2 3 ru/en Русский::Глаголы")), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("1 with an empty question")), qPrintable(report));
    }

    void csvAndTsv()
    {
        const QString dir = path(QStringLiteral("tables"));
        QDir().mkpath(dir);
        // The usual header, rows skipped for a missing answer and column.
        writeFile(dir + QStringLiteral("/a-words.csv"),
            "\xEF\xBB\xBFID,Question,Answer\n1,\"one, two\",\"2\nlines\"\n2,no answer,\n3,short\n4,<b>kept</b>,as is\n");
        // Chosen columns by name and by number, in a TSV.
        writeFile(dir + QStringLiteral("/b-verbs.tsv"), "Word\tNote\tMeaning\r\nговорить\tx\tto speak\r\n");
        // The CSV has a UTF-8 byte order mark before its ID,Question,Answer header. Quoted cells
        // keep their comma or newline. Row 2 has an empty answer and row 3 has no answer column at
        // all, so both are skipped, each under its own cause. Row 4 shows that CSV cells are not
        // converted from HTML.
        ImportReport r = readSources({ dir + QStringLiteral("/a-words.csv") }, {});
        QCOMPARE(questionsOf(r.sections[0].section),
            (QList<Q> { { "one, two", "2\nlines" }, { "<b>kept</b>", "as is" } }));
        QCOMPARE(r.sections[0].section.title, QStringLiteral("a-words"));
        QCOMPARE(r.skipped.value(QStringLiteral("no answer")), 1);
        QCOMPARE(r.skipped.value(QStringLiteral("a row without the question or answer column")), 1);

        // In the TSV, with CR LF line ends, the question column is picked by name ("word" matches
        // "Word", so case does not count) and the answer column by its number counted from 1, so
        // "3" is "Meaning". The language is given for the section named after the file.
        ImportOptions chosen;
        chosen.questionColumn = QStringLiteral("word");
        chosen.answerColumn = QStringLiteral("3");
        QVERIFY(chosen.languages.add(QStringLiteral("b-verbs=ru")));
        r = readSources({ dir + QStringLiteral("/b-verbs.tsv") }, chosen);
        QCOMPARE(questionsOf(r.sections[0].section), (QList<Q> { { "говорить", "to speak" } }));
        QCOMPARE(r.sections[0].section.language, QStringLiteral("ru"));
        // The same chosen columns on the CSV, which has no such column, fail the whole read, and
        // the message ends with the file name and the cause.
        try {
            readSources({ dir + QStringLiteral("/a-words.csv") }, chosen);
            QFAIL("imported without the chosen column");
        } catch (const ImportError &e) {
            QVERIFY2(e.message().endsWith(QStringLiteral("a-words.csv: it has no column word")), qPrintable(e.message()));
        }
    }

    // A folder is read in file-name order whatever the extension, each file making a section
    // titled with its base name.
    void folderOrderAndAnkiText()
    {
        const QString dir = path(QStringLiteral("folder"));
        QDir().mkpath(dir);
        writeFile(dir + QStringLiteral("/2-second.csv"), "ID,Question,Answer\n1,Q2,A2\n");
        writeFile(dir + QStringLiteral("/1-first.tsv"), "Question\tAnswer\nQ1\tA1\n");
        // A .txt file with Anki's "#" header lines is read as an Anki text export: tab separated,
        // its cells converted from HTML, its [sound:] dropped and counted.
        writeFile(dir + QStringLiteral("/3-anki.txt"), "#separator:tab\n#html:true\nfront<br>two\t&lt;back&gt; [sound:x.mp3]\n");
        ImportOptions options;
        // "de" applies to every section except the one that is named with a language of its own.
        QVERIFY(options.languages.add(QStringLiteral("de")));
        QVERIFY(options.languages.add(QStringLiteral("2-second=fr")));
        const ImportReport r = readSources({ dir }, options);
        QStringList titles;
        QStringList languages;
        for (const ImportedSection &s : r.sections) {
            titles << s.section.title;
            languages << s.section.language;
        }
        QCOMPARE(titles, (QStringList { "1-first", "2-second", "3-anki" }));
        QCOMPARE(languages, (QStringList { "de", "fr", "de" }));
        // The <br> becomes a newline, the entities are decoded, and the dropped sound leaves no
        // trailing space.
        QCOMPARE(questionsOf(r.sections[2].section), (QList<Q> { { "front\ntwo", "<back>" } }));
        QCOMPARE(r.mediaDropped, 1);
    }

    // Bad input: a message naming the file and the cause, and the bank that
    // was there before stays byte for byte.
    void badInput_data()
    {
        // The bank written for the first row, kept.mdb, is reused by every later row. An empty
        // content means the file is never written, which is how the "missing" row gets its missing
        // file.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing") << "missing.apkg" << QByteArray() << "file not found";
        QTest::newRow("not a zip") << "junk.apkg" << QByteArray("this is not a zip") << "it is not a zip file";
        QTest::newRow("unknown kind") << "notes.odt" << QByteArray("x") << "not a kind of file that can be imported";
        QTest::newRow("unclosed quote") << "bad.csv" << QByteArray("Question,Answer\nq,\"open\n") << "line 2: a quoted field is not closed";
        QTest::newRow("no columns") << "cols.csv" << QByteArray("Front,Back\nq,a\n") << "no Question and Answer columns";
        QTest::newRow("not UTF-8") << "latin1.csv" << QByteArray("Question,Answer\nq,\xE9t\xE9\n") << "it is not UTF-8 text";
        // A zip whose only content is an empty central directory: a well-formed zip with no
        // entries.
        QTest::newRow("empty zip") << "empty.apkg" << QByteArray("PK\x05\x06" + QByteArray(18, '\0')) << "the zip holds no Anki collection";
    }
    void badInput()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, cause);
        // An empty content skips the write, so the missing file stays missing.
        const QString file = path(name);
        if (!content.isEmpty())
            writeFile(file, content);
        const QString bank = path(QStringLiteral("kept.mdb"));
        // The bank is written once, with a single section holding one question, and then reused.
        if (!QFileInfo::exists(bank))
            writeBank(bank, kPassword, { { QStringLiteral("ParlovaA"), { { 1, QStringLiteral("q"), QStringLiteral("a") } } } });
        // The hash is taken before the import and compared after it, so even a rewrite with the
        // same content but different bytes shows up.
        const QByteArray before = fileHash(bank);
        try {
            importToBank(bank, kPassword, { file }, {});
            QFAIL("imported");
        } catch (const ImportError &e) {
            QVERIFY2(e.message().contains(cause), qPrintable(e.message()));
            // The message names the file by its native path, as a user would type it.
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(file)), qPrintable(e.message()));
        }
        QCOMPARE(fileHash(bank), before);
    }

    // Damaged packages, made from a good one.
    void damagedPackages_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<QString>("cause");
        QTest::newRow("collection not SQLite") << 0 << "its collection is damaged (not a SQLite database)";
        QTest::newRow("zstd cut short") << 1 << "collection.anki21b is cut short";
        QTest::newRow("notes is a view") << 2 << "its notes is a view, not a table";
        QTest::newRow("newer layout") << 3 << "is newer than this program knows";
    }
    void damagedPackages()
    {
        QFETCH(int, damage);
        QFETCH(QString, cause);
        const QString file = path(QStringLiteral("damaged-%1.apkg").arg(damage));
        // The work folder holds the collection file while it is built and goes when this test
        // ends.
        QTemporaryDir work;
        const QString db = work.filePath(QStringLiteral("c"));
        // The second argument is true only for damage 2, the one that turns the notes table into a
        // view.
        testing::anki_detail::writeCollection(db, damage == 2, testing::sampleNotes());
        QByteArray collection = testing::anki_detail::readFile(db);
        // Unless a case changes it, the collection goes in the package as an uncompressed
        // collection.anki21.
        const char *entry = "collection.anki21";
        QByteArray meta;
        switch (damage) {
        case 0:
            // 8192 bytes that do not begin like a SQLite database.
            collection = QByteArray(8192, 'z');
            break;
        case 1:
            entry = "collection.anki21b";
            // The compressed collection is cut to its first 200 bytes and stored under the name
            // that marks it as compressed.
            collection = testing::anki_detail::zstd(collection).left(200);
            break;
        case 2: {
            // The collection is changed with sqlite3 directly, and closed before its bytes are
            // read back, so the change is in the file that gets zipped.
            sqlite3 *raw { nullptr };
            QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &raw), SQLITE_OK);
            testing::anki_detail::exec(raw, "ALTER TABLE notes RENAME TO n2; CREATE VIEW notes AS SELECT * FROM n2");
            sqlite3_close(raw);
            collection = testing::anki_detail::readFile(db);
            break;
        }
        case 3:
            // A meta entry built with protoVarint, which the reader has to refuse as a layout
            // newer than it knows.
            meta = testing::anki_detail::protoVarint(1, 4);
            break;
        }
        int code = 0;
        // ZIP_TRUNCATE starts the package afresh each time.
        zip_t *zip = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        QVERIFY(zip);
        // With a last argument of 0, libzip does not free the buffer and reads it only at
        // zip_close, so collection and meta must stay alive until then.
        zip_file_add(zip, entry, zip_source_buffer(zip, collection.constData(), zip_uint64_t(collection.size()), 0), 0);
        if (!meta.isEmpty())
            zip_file_add(zip, "meta", zip_source_buffer(zip, meta.constData(), zip_uint64_t(meta.size()), 0), 0);
        QCOMPARE(zip_close(zip), 0);
        try {
            readSources({ file }, {});
            QFAIL("imported");
        } catch (const ImportError &e) {
            QVERIFY2(e.message().contains(cause), qPrintable(e.message()));
            // The message begins with the package's native path.
            QVERIFY2(e.message().startsWith(QDir::toNativeSeparators(file)), qPrintable(e.message()));
        }
    }


    // Crafted files: each stops the import at once with the file and the
    // cause; the bank that was there stays byte for byte, and nothing is
    // left of the work in the private folder.
    void hostileFiles_data()
    {
        namespace hostile = testing::hostile;
        // Each row holds a file name, a function that writes the crafted file to the path it is
        // given, and the cause the message must contain.
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::function<void(const QString &)>>("make");
        QTest::addColumn<QString>("cause");
        // The cause shown is only the start of the message, so the size it names is left
        // unchecked.
        QTest::newRow("cloze amplification")
            << "cloze.apkg" << std::function<void(const QString &)>([](const QString &p) { hostile::writeClozeBomb(p, 1); })
            << "a cloze note with 4545 deletions would make 4545 questions of about";
        // The notes view is forged to pass as a table; it must still be caught as a damaged
        // collection.
        QTest::newRow("a view dressed as a table") << "view.apkg"
            << std::function<void(const QString &)>([](const QString &p) {
                   hostile::writeForgedCollection(p, hostile::ForgedNotes::RecursiveViewAsTable);
               })
            << "its collection is damaged (its notes is a view, not a table)";
        QTest::newRow("a full-text table as notes") << "fts.apkg"
            << std::function<void(const QString &)>([](const QString &p) {
                   hostile::writeForgedCollection(p, hostile::ForgedNotes::FullTextTable);
               })
            << "its notes is a virtual table";
        // Per the row name, a first row one cell over 1000 columns.
        QTest::newRow("a row of 1001 cells") << "wide.csv"
            << std::function<void(const QString &)>([](const QString &p) { hostile::writeCommaRow(p, 1000); })
            << "its first row has more than 1000 columns";
        QTest::newRow("a # line without end") << "hash.txt"
            << std::function<void(const QString &)>([](const QString &p) {
                   // 70 KB of commas after "#separator:" with no line end, which is longer than
                   // the 64 KB a "#" line may be.
                   writeFile(p, "#separator:" + QByteArray(70 * 1024, ','));
               })
            << "line 1: a line that starts with # is longer than 64 KB";
    }
    void hostileFiles()
    {
        QFETCH(QString, name);
        QFETCH(std::function<void(const QString &)>, make);
        QFETCH(QString, cause);
        const QString file = path(name);
        make(file);
        // A bank of its own, separate from badInput's, written once and reused by every row.
        const QString bank = path(QStringLiteral("kept-hostile.mdb"));
        if (!QFileInfo::exists(bank))
            writeBank(bank, kPassword, { { QStringLiteral("ParlovaA"), { { 1, QStringLiteral("q"), QStringLiteral("a") } } } });
        const QByteArray before = fileHash(bank);
        try {
            importToBank(bank, kPassword, { file }, {});
            QFAIL("imported");
        } catch (const ImportError &e) {
            // The message starts with the file's native path followed by ": ", and then the cause.
            QVERIFY2(e.message().startsWith(QDir::toNativeSeparators(file) + QStringLiteral(": ")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(cause), qPrintable(e.message()));
        }
        QCOMPARE(fileHash(bank), before);
        // The import's work folders are gone even though it failed.
        QCOMPARE(leftInRunFolder(), QStringList());
    }

    // A section fills up to its limits as questions come, not after all
    // are read: the section over the limit is named with the limit.
    void sectionLimitsAsRead()
    {
        const QString file = path(QStringLiteral("many.csv"));
        QByteArray csv = "Question,Answer\n";
        // i runs from 0 to 100000 inclusive, giving 100001 rows, one more than a section may hold.
        // The section's name, "many", comes from the file name.
        for (int i = 0; i <= 100000; ++i)
            csv += "q" + QByteArray::number(i) + ",a\n";
        writeFile(file, csv);
        try {
            readSources({ file }, {});
            QFAIL("imported");
        } catch (const ImportError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("\"many\" would hold more than 100000 questions, the most a section may hold")),
                qPrintable(e.message()));
        }
    }

    // The file is read a block (1 MB) at a time: a quoted cell with a doubled
    // quote and CR LF inside, across the seam of two blocks, reads as in one.
    void textAcrossBlocks_data()
    {
        QTest::addColumn<int>("shift");
        // The seam moves from three bytes before 1 MB to two bytes after it.
        for (const int shift : { -3, -2, -1, 0, 1, 2 })
            QTest::newRow(qPrintable(QStringLiteral("seam %1").arg(shift))) << shift;
    }
    void textAcrossBlocks()
    {
        QFETCH(int, shift);
        const QByteArray head = "Question,Answer\n";
        const QByteArray filler = QByteArray(200, 'x') + ",y\n";
        QByteArray csv = head;
        // Built for shift 0: 5165 filler rows of 203 bytes bring the file to 1,048,511 bytes. A
        // row of 61 'z' plus ",y\n" then ends it at 1,048,575 bytes, so the quoted cell starts one
        // byte before 1 MB and the seam falls just after its opening quote.
        const int seam = (1 << 20) + shift;
        // Filler rows are added while one more still ends short of seam - 4.
        while (csv.size() + filler.size() < seam - 4)
            csv += filler;
        // The pad row is one 'z' row that ends the file at seam - 1 bytes, wherever the last
        // filler ended.
        csv += QByteArray(seam - 4 - csv.size(), 'z') + ",y\n";
        // The seam falls inside the quoted cell below: at "" or at CR LF.
        csv += "\"a \"\"b\"\"\r\nc\",\"d\"\r\nlast,one\r\n";
        const QString file = path(QStringLiteral("seam.csv"));
        writeFile(file, csv);
        const ImportReport r = readSources({ file }, {});
        const QList<Q> got = questionsOf(r.sections[0].section);
        // The expected count is the filler rows, plus the 'z' row, plus the quoted row and the
        // last row.
        QCOMPARE(got.size(), 1 + (seam - 4 - head.size()) / filler.size() + 2);
        // In the quoted cell, each doubled quote reads as one quote, and the CR LF inside it
        // becomes a single newline.
        QCOMPARE(got[got.size() - 2], (Q { QStringLiteral("a \"b\"\nc"), QStringLiteral("d") }));
        QCOMPARE(got.back(), (Q { QStringLiteral("last"), QStringLiteral("one") }));
    }

    // A note type whose two templates put their cards in sibling decks
    // (Reading: the word; Writing: its meaning) gives both decks a section,
    // each question as its own template shows it; a deck left without a
    // question is named in the report.
    void siblingDecks_data() { ankiLayouts_data(); }
    // Reuses the three layouts from ankiLayouts_data.
    void siblingDecks()
    {
        QFETCH(AnkiLayout, layout);
        QFETCH(QString, suffix);
        const QString reading = QStringLiteral("Deutsch::Reading");
        const QString writing = QStringLiteral("Deutsch::Writing");
        const QString package = path(QStringLiteral("siblings-%1.%2").arg(QTest::currentDataTag(), suffix));
        // The fourth member of each note is the deck of its second template; the "Empty" note has
        // no question, so its deck makes no section.
        testing::writeAnkiPackage(package, layout,
            { { reading, false, { QStringLiteral("das Haus"), QStringLiteral("the house") }, writing },
                { reading, false, { QStringLiteral("der Baum"), QStringLiteral("the tree") }, writing },
                { QStringLiteral("Empty"), false, { QString(), QStringLiteral("no question") } } });
        const ImportReport r = readSources({ package }, {});
        QCOMPARE(r.sections.size(), std::size_t(2));
        QCOMPARE(r.sections[0].section.title, reading);
        QCOMPARE(questionsOf(r.sections[0].section),
            (QList<Q> { { "das Haus", "the house" }, { "der Baum", "the tree" } }));
        QCOMPARE(r.sections[1].section.title, writing);
        // The Writing section takes the second field as its question and the first as its answer.
        QCOMPARE(questionsOf(r.sections[1].section),
            (QList<Q> { { "the house", "das Haus" }, { "the tree", "der Baum" } }));
        // A deck left without a question is listed as its quoted title followed by the package's
        // file name.
        QCOMPARE(r.leftOut, QStringList { QStringLiteral("\"Empty\" (from %1)").arg(QFileInfo(package).fileName()) });
        QVERIFY2(r.lines().join(u'\n').contains(QStringLiteral("\"Empty\"")), qPrintable(r.lines().join(u'\n')));
    }

    // The media list is only counted, as it streams out of the zip.
    void mediaListCounted()
    {
        // The fixture writes a package whose media list has 5000 entries; the import has to count
        // them all.
        const QString package = path(QStringLiteral("media.apkg"));
        testing::hostile::writeBigMediaList(package, 5000);
        QCOMPARE(readSources({ package }, {}).mediaFiles, 5000);
    }

    // Cancelled, an import stops at its next check and leaves nothing: no
    // bank, no temporary bank beside it, nothing in the private folder.
    void cancel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("reading a CSV file") << "cancel.csv";
        QTest::newRow("reading a package") << "cancel.colpkg";
    }
    // Both rows start the cancel mid-read; the CSV row takes the first branch and the package row
    // the second.
    void cancel()
    {
        QFETCH(QString, name);
        const QString source = path(name);
        // 16 million rows of ",a\n", 48 MB in all, each skipped for lacking a question.
        if (name.endsWith(QLatin1String(".csv"))) {
            // 16 million rows, each skipped (no question): long to read.
            writeFile(source, "Question,Answer\n" + QByteArray(",a\n").repeated(16'000'000));
        } else {
            std::vector<AnkiNote> notes;
            for (int i = 0; i < 20000; ++i)
                notes.push_back({ QStringLiteral("Deck"), false, { QStringLiteral("Question %1").arg(i), QStringLiteral("Answer") } });
            // 20000 notes in one deck, written in the Anki21b layout.
            testing::writeAnkiPackage(source, AnkiLayout::Anki21b, notes, 0);
        }
        const QString dir = path(QStringLiteral("cancel-out"));
        QDir().mkpath(dir);
        const QString bank = dir + QStringLiteral("/new.mdb");
        // The control is shared by the two threads: the worker's import updates its progress, and
        // this thread reads that progress and calls cancel.
        ImportControl control;
        std::atomic<bool> cancelled { false };
        std::atomic<bool> ended { false };
        // The worker catches everything. An exception leaving a std::thread would end the whole
        // test run, whereas here any other error only leaves cancelled false.
        std::thread worker([&] {
            try {
                importToBank(bank, kPassword, { source }, {}, &control);
            } catch (const ImportCancelled &) {
                cancelled = true;
            } catch (...) {
            }
            ended = true;
        });
        // Cancelled once it is well under way.
        while (!ended && control.progress().fraction < 0.15 && !control.progress().writing)
            std::this_thread::yield();
        // If the worker ended before progress reached 15% or writing began, this cancel comes too
        // late and cancelled stays false.
        control.cancel();
        worker.join();
        QVERIFY(cancelled);
        // The output folder is empty: no bank and no temporary bank beside it.
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QCOMPARE(leftInRunFolder(), QStringList());
    }


    // A cancel that comes once the bank is in place: a new bank is removed
    // and the import ends cancelled; an earlier import updated in place has
    // no old version left to go back to, so it stays, and the import is done.
    void cancelOnceWritten_data()
    {
        // The update row first makes an earlier bank from the same package, so the job updates
        // that bank instead of writing the fresh one.
        QTest::addColumn<bool>("update");
        QTest::newRow("a new bank") << false;
        QTest::newRow("an earlier import updated") << true;
    }
    void cancelOnceWritten()
    {
        QFETCH(bool, update);
        const QString dir = path(QStringLiteral("late-cancel-%1").arg(update));
        QDir().mkpath(dir);
        const QString package = dir + QStringLiteral("/deck.apkg");
        testing::writeAnkiPackage(package, AnkiLayout::Anki21,
            { { QStringLiteral("Deutsch"), false, { QStringLiteral("Hund"), QStringLiteral("dog") }, {},
                QStringLiteral("gHund") } });
        const QString earlier = dir + QStringLiteral("/earlier.mdb");
        const QString fresh = dir + QStringLiteral("/fresh.mdb");
        QString identity;
        // The earlier bank is imported from the same package, so the job finds its notes in that
        // bank and updates it; its identity is kept to compare after.
        if (update) {
            try {
                identity = importToBank(earlier, kPassword, { package }, {}).bankIdentity;
            } catch (const ImportError &e) {
                QFAIL(qPrintable(e.message()));
            }
        }
        ImportJob *job = nullptr;
        // The last argument runs after the bank is in place. It cancels the job from there, and
        // the lines it returns are kept as the job's afterLines. job is captured by reference,
        // since the pointer is set only once the constructor returns.
        job = new ImportJob(package, fresh, kPassword, this, update ? QStringList { earlier } : QStringList {},
            [&job](const ImportReport &, const ImportControl &) {
                job->cancel();
                return QStringList { QStringLiteral("after the bank") };
            });
        std::optional<ImportJob::Outcome> outcome;
        // QTRY_VERIFY_WITH_TIMEOUT runs the event loop while it waits, which is what lets finished
        // be delivered.
        connect(job, &ImportJob::finished, this, [&](ImportJob::Outcome o) { outcome = o; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 60000);
        if (update) {
            QCOMPARE(outcome, ImportJob::Outcome::Done);
            QCOMPARE(job->bank(), earlier);
            QCOMPARE(job->afterLines(), QStringList { QStringLiteral("after the bank") });
            // The updated bank keeps the identity it had before the update.
            QCOMPARE(QuestionBank::open(earlier, kPassword)->info().identity, identity);
        } else {
            QCOMPARE(outcome, ImportJob::Outcome::Cancelled);
            QVERIFY(!QFile::exists(fresh));
        }
        QVERIFY(!QFile::exists(fresh));
        delete job;
        // The earlier bank exists only in the update row, since the other row never made it.
        QCOMPARE(QFile::exists(earlier), update);
    }

    // parlova-db stopped by a signal in the middle of an import leaves no
    // unpacked collection and no half-written bank; killed outright, it
    // leaves its private folder to the next run, which removes it.
    void parlovaDbStoppedMidImport_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }
    void parlovaDbStoppedMidImport()
    {
        QFETCH(int, sig);
        // The tool is looked for in PARLOVA_TOOLS_DIR.
        const QString tool = qEnvironmentVariable("PARLOVA_TOOLS_DIR") + QStringLiteral("/parlova-db");
        const QString package = path(QStringLiteral("stopped.colpkg"));
        // The 60000 notes, spread over 7 decks, are written once and shared by all three signal
        // rows.
        if (!QFileInfo::exists(package)) {
            std::vector<AnkiNote> notes;
            for (int i = 0; i < 60000; ++i)
                notes.push_back({ QStringLiteral("Deck %1").arg(i % 7), false,
                    { QStringLiteral("A question long enough to make pages %1").arg(i), QStringLiteral("An answer") } });
            testing::writeAnkiPackage(package, AnkiLayout::Anki21b, notes, 0);
        }
        // XDG_CACHE_HOME points the tool's cache into a folder of each row's own, so its run
        // folders can be watched under talking-parlova/temporary.
        const QString cache = path(QStringLiteral("cache-") + QTest::currentDataTag());
        const QString runs = cache + QStringLiteral("/talking-parlova/temporary");
        const QString out = path(QStringLiteral("stopped-") + QTest::currentDataTag());
        QDir().mkpath(out);
        const QString bank = out + QStringLiteral("/bank.mdb");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PARLOVA_DB_PASSWORD"), kPassword);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        QProcess p;
        p.setProcessEnvironment(env);
        // The import is started on a bank that does not exist yet.
        p.start(tool, { QStringLiteral("import"), bank, package });
        QVERIFY(p.waitForStarted());
        // Stopped once the collection is unpacked.
        const auto unpacked = [&] {
            // The collection counts as unpacked once any run folder holds
            // import-1/collection.sqlite. The loop polls every 200 microseconds, and stops early
            // if the tool has ended.
            for (const QString &run : QDir(runs).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (QFileInfo::exists(runs + u'/' + run + QStringLiteral("/import-1/collection.sqlite")))
                    return true;
            return false;
        };
        while (!unpacked() && p.state() != QProcess::NotRunning)
            QThread::usleep(200);
        // If the tool finished first, there is nothing left to stop and the row fails.
        QVERIFY2(p.state() != QProcess::NotRunning, "the import ended before it could be stopped");
        ::kill(pid_t(p.processId()), sig);
        // The process must end within 60 s of the signal.
        QVERIFY(p.waitForFinished(60000));
        // CrashExit means the process was ended by the signal, even after SIGTERM or SIGINT,
        // rather than by calling exit with a code.
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        const QStringList left = QDir(runs).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // After SIGTERM or SIGINT, no run folder is left behind.
        if (sig != SIGKILL) {
            QCOMPARE(left, QStringList());
            return;
        }
        // SIGKILL cannot be caught, so exactly one run folder is left.
        QCOMPARE(left.size(), 1);
        // The next run cleans up after the one that died.
        p.start(tool, { QStringLiteral("list"), bank });
        // p keeps the environment set above, so list runs against the same cache folder.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(QDir(runs).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    // parlova-db as a user runs it: import prints the report, list shows
    // the sections, and export then build gives the same sections back.
    void parlovaDbImportExportBuild()
    {
        const QString tool = qEnvironmentVariable("PARLOVA_TOOLS_DIR") + QStringLiteral("/parlova-db");
        QVERIFY2(QFileInfo(tool).isExecutable(), qPrintable(tool));
        // Each run waits up to 120 s and returns the exit code, handing back stdout and stderr
        // when asked for them.
        const auto run = [&](const QStringList &args, QString *out = nullptr, QString *err = nullptr) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PARLOVA_DB_PASSWORD"), kPassword);
            p.setProcessEnvironment(env);
            p.start(tool, args);
            p.waitForFinished(120000);
            if (out)
                *out = QString::fromUtf8(p.readAllStandardOutput());
            if (err)
                *err = QString::fromUtf8(p.readAllStandardError());
            return p.exitCode();
        };
        const QString package = path(QStringLiteral("cli.apkg"));
        testing::writeAnkiPackage(package, AnkiLayout::Anki21b, testing::sampleNotes());
        // A file name with a comma and quotes, so the section title made from it has to come
        // through list, export and build unchanged.
        const QString csv = path(QStringLiteral("Lines, \"quoted\".csv"));
        writeFile(csv, "Question,Answer\nWhat is the answer?,42\n");
        const QString bank = path(QStringLiteral("cli.mdb"));
        QString out;
        QString err;
        // The --language choice names the Deutsch deck and sets both its sides.
        QCOMPARE(run({ QStringLiteral("import"), QStringLiteral("--language"), QStringLiteral("Deutsch=de-AT/en-US"), bank,
                     package, csv },
                     &out, &err),
            0);
        // 3 sections of 4, 3 and 1 questions make 8 questions.
        QVERIFY2(out.contains(QStringLiteral("3 sections, 8 questions")), qPrintable(out + err));
        QVERIFY2(out.contains(QStringLiteral("Media dropped: 3")), qPrintable(out));
        // list prints one line per section: table, count, languages and title. A section whose two
        // sides share a language shows a single tag, as the CSV section does.
        const QString listed = QStringLiteral(
            "Section1 4 de-AT/en-US Deutsch\nSection2 3 ru/en Русский::Глаголы\nSection3 1 en Lines, \"quoted\"\n");
        QCOMPARE(run({ QStringLiteral("list"), bank }, &out), 0);
        QCOMPARE(out, listed);

        const QString dir = path(QStringLiteral("cli-export"));
        // export writes the bank's sections into the folder, and build then makes a new bank from
        // that folder.
        QCOMPARE(run({ QStringLiteral("export"), bank, dir }), 0);
        const QString rebuilt = path(QStringLiteral("cli-rebuilt.mdb"));
        QCOMPARE(run({ QStringLiteral("build"), rebuilt, dir }, nullptr, &err), 0);
        QCOMPARE(run({ QStringLiteral("list"), rebuilt }, &out), 0);
        QCOMPARE(out, listed);
        const auto first = QuestionBank::open(bank, kPassword);
        const auto second = QuestionBank::open(rebuilt, kPassword);
        // The rebuilt bank has the same identity as the one it was exported from.
        QCOMPARE(second->info().identity, first->info().identity);
        QCOMPARE(second->readSection(QStringLiteral("Section2")).size(), std::size_t(3));
        // The combining stress mark survives the round trip.
        QCOMPARE(
            second->readSection(QStringLiteral("Section2"))[0].question, QStringLiteral("Что э\u0301то?"));

        // A bad source: exit 1, the file and cause named, the bank unchanged.
        const QByteArray before = fileHash(bank);
        // A file that starts like a zip but is not one.
        writeFile(path(QStringLiteral("broken.apkg")), "PK not really");
        // The good package comes first on the command line, yet nothing from it reaches the bank:
        // exit code 1 and an unchanged hash.
        QCOMPARE(run({ QStringLiteral("import"), bank, package, path(QStringLiteral("broken.apkg")) }, &out, &err), 1);
        QVERIFY2(err.contains(QStringLiteral("broken.apkg: it is not a zip file")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("is unchanged")), qPrintable(err));
        QCOMPARE(fileHash(bank), before);
    }

    // Each question a note makes carries the note's GUID: the first as it
    // is, the others numbered after their card; a GUID that is no identity
    // gives one derived from it, the same at every import.
    void noteIdentities_data() { ankiLayouts_data(); }
    // Reuses the three layouts from ankiLayouts_data.
    void noteIdentities()
    {
        QFETCH(AnkiLayout, layout);
        QFETCH(QString, suffix);
        const QString package = path(QStringLiteral("ids-%1.%2").arg(QTest::currentDataTag(), suffix));
        const QString de = QStringLiteral("Deutsch");
        // Each note's fifth member is its GUID. Katze also has a "Reverse" template, so it makes
        // two questions, and the cloze note makes two cards.
        testing::writeAnkiPackage(package, layout,
            { { de, false, { QStringLiteral("Hund"), QStringLiteral("dog") }, {},
                  QStringLiteral("f`K9]x!Qe{") },
                { de, false, { QStringLiteral("Katze"), QStringLiteral("cat") }, QStringLiteral("Reverse"),
                    QStringLiteral("Ab3+xY:z") },
                { de, true, { QStringLiteral("{{c1::Berlin}} und {{c2::Wien}}"), QString() }, {},
                    QStringLiteral("cloze/Guid") },
                { de, false, { QStringLiteral("Maus"), QStringLiteral("mouse") }, {},
                    QStringLiteral("has space") } });
        // Each call removes the bank first, so every import starts from nothing. The result maps
        // each question's text to its identity; an error is only logged, leaving a smaller map
        // that fails the comparisons below.
        const auto identities = [&](const QString &bank) {
            QFile::remove(bank);
            QMap<QString, QString> byQuestion;
            try {
                importToBank(bank, kPassword, { package }, {});
                const auto opened = QuestionBank::open(bank, kPassword);
                for (const SectionInfo &s : opened->info().sections)
                    for (const QuestionRecord &r : opened->readSection(s.table))
                        byQuestion.insert(r.question, r.identity);
            } catch (const ImportError &e) {
                qWarning() << e.message();
            } catch (const AppError &e) {
                qWarning() << e.description();
            }
            return byQuestion;
        };
        const QMap<QString, QString> ids
            = identities(path(QStringLiteral("ids-%1.mdb").arg(QTest::currentDataTag())));
        // Six questions: Hund, the two from Katze, the two cloze cards and Maus.
        QCOMPARE(ids.size(), 6);
        QCOMPARE(ids.value(QStringLiteral("Hund")), QStringLiteral("f`K9]x!Qe{"));
        QCOMPARE(ids.value(QStringLiteral("Katze")), QStringLiteral("Ab3+xY:z"));
        // The question from the note's second card gets the GUID followed by "#2".
        QCOMPARE(ids.value(QStringLiteral("cat")), QStringLiteral("Ab3+xY:z#2"));
        QCOMPARE(ids.value(QStringLiteral("[...] und Wien")), QStringLiteral("cloze/Guid"));
        QCOMPARE(ids.value(QStringLiteral("Berlin und [...]")), QStringLiteral("cloze/Guid#2"));
        const QString derived = ids.value(QStringLiteral("Maus"));
        // The GUID with a space is not an identity, so Maus gets one derived from it; the check
        // only asks that it is a valid identity.
        QVERIFY2(isQuestionIdentity(derived), qPrintable(derived));
        // The GUID with a space does not appear as an identity anywhere.
        QVERIFY(!ids.values().contains(QStringLiteral("has space")));
        // A second import into a different bank gives the same map, derived identity included.
        const QMap<QString, QString> again
            = identities(path(QStringLiteral("ids-again-%1.mdb").arg(QTest::currentDataTag())));
        QCOMPARE(again, ids);
    }

    // A newer version of a deck imported before updates that bank in
    // place: questions found again keep their identity and number with the
    // new text, new ones are added after, those gone are reported, and the
    // bank keeps its identity. A deck that shares no note makes a new bank.
    void updateInPlace_data()
    {
        QTest::addColumn<bool>("newer");
        QTest::newRow("newer version of the deck") << true;
        QTest::newRow("another deck") << false;
    }
    void updateInPlace()
    {
        QFETCH(bool, newer);
        // Spaces in the data tag become dashes for the file names.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const QString de = QStringLiteral("Deutsch");
        const QString first = path(tag + QStringLiteral("-v1.apkg"));
        testing::writeAnkiPackage(first, AnkiLayout::Anki21,
            { { de, false, { QStringLiteral("Hund"), QStringLiteral("dog") }, {}, QStringLiteral("gHund") },
                { de, false, { QStringLiteral("Katze"), QStringLiteral("cat") }, {},
                    QStringLiteral("gKatze") },
                { de, false, { QStringLiteral("Maus"), QStringLiteral("mouse") }, {},
                    QStringLiteral("gMaus") } });
        const QString second = path(tag + QStringLiteral("-v2.apkg"));
        // In the newer row, version 2 drops gMaus, changes gHund's text, keeps gKatze as it was
        // and adds gVogel. The other row shares no GUID with version 1.
        testing::writeAnkiPackage(second, AnkiLayout::Anki21,
            newer ? std::vector<AnkiNote> { { de, false, { QStringLiteral("Vogel"), QStringLiteral("bird") },
                                                {}, QStringLiteral("gVogel") },
                { de, false, { QStringLiteral("der Hund"), QStringLiteral("the dog") }, {},
                    QStringLiteral("gHund") },
                { de, false, { QStringLiteral("Katze"), QStringLiteral("cat") }, {},
                    QStringLiteral("gKatze") } }
                  : std::vector<AnkiNote> { { de, false, { QStringLiteral("Baum"), QStringLiteral("tree") },
                      {}, QStringLiteral("gBaum") } });
        const QString earlier = path(tag + QStringLiteral("-earlier.mdb"));
        const QString fresh = path(tag + QStringLiteral("-fresh.mdb"));
        // Both banks are removed first, so each row starts from nothing.
        QFile::remove(earlier);
        QFile::remove(fresh);
        ImportReport report;
        QString identity;
        // Filled from the earlier bank before the update, to show that kept questions keep their
        // numbers.
        std::map<QString, qint64> before; // identity -> ID
        try {
            importToBank(earlier, kPassword, { first }, {});
            const auto opened = QuestionBank::open(earlier, kPassword);
            identity = opened->info().identity;
            for (const QuestionRecord &r : opened->readSection(QStringLiteral("Section1")))
                before[r.identity] = r.id.toLongLong();
            // The last argument lists banks to look in for an earlier import. A bank that does not
            // exist is passed over without an error.
            report = importToBank(
                fresh, kPassword, { second }, {}, nullptr, { path(QStringLiteral("missing.mdb")), earlier });
        } catch (const ImportError &e) {
            QFAIL(qPrintable(e.message()));
        } catch (const AppError &e) {
            QFAIL(qPrintable(e.description()));
        }
        // With no shared note, the fresh bank is written with an identity of its own, and the
        // earlier bank keeps its three questions.
        if (!newer) {
            QVERIFY(!report.update.updated);
            QCOMPARE(report.bank, fresh);
            QVERIFY(QFile::exists(fresh));
            QVERIFY(QuestionBank::open(fresh, kPassword)->info().identity != identity);
            QCOMPARE(before.size(), std::size_t(3)); // the earlier bank as it was
            QCOMPARE(QuestionBank::open(earlier, kPassword)->readSection(QStringLiteral("Section1")).size(),
                std::size_t(3));
            return;
        }
        // The report names the earlier bank and the fresh one is never made.
        QVERIFY(report.update.updated);
        QCOMPARE(report.bank, earlier);
        QVERIFY(!QFile::exists(fresh));
        // gHund and gKatze are kept, and of those only gHund's text changed. gVogel is added and
        // gMaus is gone.
        QCOMPARE(report.update.kept, 2);
        QCOMPARE(report.update.changed, 1);
        QCOMPARE(report.update.added, 1);
        QCOMPARE(report.update.gone, 1);
        QCOMPARE(report.update.goneExamples, QStringList { QStringLiteral("\"Maus\"") });
        const QString lines = report.lines().join(u'\n');
        QVERIFY2(lines.contains(QStringLiteral("2 questions kept (1 with changed text), 1 added, 1 gone")),
            qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("Gone: \"Maus\"")), qPrintable(lines));

        const auto opened = QuestionBank::open(earlier, kPassword);
        QCOMPARE(opened->info().identity, identity);
        QCOMPARE(report.bankIdentity, identity);
        std::map<QString, QuestionRecord> after;
        for (const QuestionRecord &r : opened->readSection(QStringLiteral("Section1")))
            after[r.identity] = r;
        QCOMPARE(after.size(), std::size_t(3));
        QCOMPARE(after.at(QStringLiteral("gHund")).question, QStringLiteral("der Hund"));
        QCOMPARE(after.at(QStringLiteral("gHund")).id.toLongLong(), before.at(QStringLiteral("gHund")));
        QCOMPARE(after.at(QStringLiteral("gKatze")).id.toLongLong(), before.at(QStringLiteral("gKatze")));
        // Numbered after the last the section had, so no number changes hands.
        QCOMPARE(after.at(QStringLiteral("gVogel")).id.toLongLong(), 4);
        // A question that is gone is removed from the section.
        QVERIFY(!after.count(QStringLiteral("gMaus")));
    }

    // A package's review history: grades of cards that made questions, in
    // time order; entries that are no grade (manual, rescheduled, filtered)
    // left out and counted, as are those of a card that made no question and
    // one the package does not hold.
    void reviewHistory_data() { ankiLayouts_data(); }
    // Reuses the three layouts from ankiLayouts_data.
    void reviewHistory()
    {
        QFETCH(AnkiLayout, layout);
        QFETCH(QString, suffix);
        using testing::ankiCardId;
        const QString package = path(QStringLiteral("history-%1.%2").arg(QTest::currentDataTag(), suffix));
        const QString de = QStringLiteral("Deutsch");
        // One day in milliseconds, and a start time in milliseconds from which the entries are
        // offset.
        const qint64 day = 86'400'000;
        const qint64 t0 = 1'750'000'000'000;
        // Each history entry holds the card ID, its time, its rating and its type; ankiCardId
        // takes the note's index and the card's template. The entries are listed out of time order
        // on purpose to test the sorting.
        testing::writeAnkiPackage(package, layout,
            { { de, false, { QStringLiteral("Hund"), QStringLiteral("dog") }, {}, QStringLiteral("gHund") },
                { de, false, { QStringLiteral("Katze"), QStringLiteral("cat") }, {},
                    QStringLiteral("gKatze") } },
            0,
            { { ankiCardId(0, 0), t0 + 5 * day, 1, 1 }, { ankiCardId(0, 0), t0, 3, 0 },
                { ankiCardId(0, 0), t0 + day, 3, 1 }, { ankiCardId(0, 0), t0 + 6 * day, 3, 2 },
                { ankiCardId(1, 0), t0 + 10, 4, 0 }, { ankiCardId(0, 0), t0 + 2 * day, 0, 4 }, // manual
                { ankiCardId(0, 0), t0 + 3 * day, 3, 3 }, // filtered deck
                { ankiCardId(1, 0), t0 + 4 * day, 0, 5 }, // rescheduled
                { ankiCardId(1, 1), t0 + 7 * day, 3, 1 }, // the reverse card: no question of its own
                { 42, t0 + 8 * day, 3, 1 } });
        ImportReport r;
        try {
            r = readSources({ package }, {});
        } catch (const ImportError &e) {
            QFAIL(qPrintable(e.message()));
        }
        // Three entries are no grade (manual, filtered deck, rescheduled), one is the reverse
        // card's, which made no question, and one names card 42, which the package does not hold.
        QCOMPARE(r.history.notGrades, 3);
        QCOMPARE(r.history.otherCards, 1);
        QCOMPARE(r.history.missingCards, 1);
        QStringList grades;
        // Each grade names its question by identity, here the note's GUID; the time is written as
        // whole days after t0.
        for (const ImportedGrade &g : r.history.grades)
            grades << QStringLiteral("%1 +%2 %3").arg(g.question).arg((g.timeMs - t0) / day).arg(g.rating);
        // Sorted by time, so the entry 10 ms after t0 comes second, and the +5 day entry that was
        // listed first lands fourth.
        QCOMPARE(grades,
            (QStringList { QStringLiteral("gHund +0 3"), QStringLiteral("gKatze +0 4"),
                QStringLiteral("gHund +1 3"), QStringLiteral("gHund +5 1"), QStringLiteral("gHund +6 3") }));
        const QString lines = r.lines().join(u'\n');
        QVERIFY2(lines.contains(
                     QStringLiteral("Review history: 5 grades for the questions; 3 entries that are no "
                                    "grade (set by hand, rescheduled or crammed) left out; 1 entry of cards "
                                    "that made no question left out; 1 entry naming cards the package does "
                                    "not hold.")),
            qPrintable(lines));
    }

    // parlova-db import --history: the grades go into the progress file
    // (read back with the sqlite3 tool); importing the same package into
    // the same bank again updates it in place and keeps no grade twice.
    void parlovaDbImportWithHistory()
    {
        // The tool is looked for in PARLOVA_TOOLS_DIR.
        const QString tool = qEnvironmentVariable("PARLOVA_TOOLS_DIR") + QStringLiteral("/parlova-db");
        QVERIFY2(QFileInfo(tool).isExecutable(), qPrintable(tool));
        // The sqlite3 tool reads the progress file back; without it the test fails instead of
        // being skipped.
        const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        if (sqlite.isEmpty())
            QFAIL("the sqlite3 command-line tool is missing (Debian package sqlite3): it reads the progress "
                  "file back");
        const QString home = path(QStringLiteral("history-home"));
        QVERIFY(QDir().mkpath(home));
        // XDG_CONFIG_HOME and XDG_DATA_HOME point into the test's home, so the settings and the
        // learner's own progress file are the test's. Standard output and error are returned
        // together.
        const auto run = [&](const QStringList &args, QString *out) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PARLOVA_DB_PASSWORD"), kPassword);
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
            env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
            p.setProcessEnvironment(env);
            p.start(tool, args);
            p.waitForFinished(120000);
            *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
            return p.exitCode();
        };
        // The table argument is pasted after FROM as it is, which lets a caller add a WHERE
        // clause.
        const auto count = [&](const QString &progress, const char *table) {
            QProcess p;
            p.start(
                sqlite, { progress, QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)) });
            p.waitForFinished(30000);
            return p.readAllStandardOutput().trimmed().toInt();
        };
        using testing::ankiCardId;
        const qint64 day = 86'400'000;
        const qint64 t0 = 1'750'000'000'000;
        const QString package = path(QStringLiteral("cli-history.colpkg"));
        const QString de = QStringLiteral("Deutsch");
        // Five entries: four grades and one rating 0 entry that is no grade.
        testing::writeAnkiPackage(package, AnkiLayout::Anki21b,
            { { de, false, { QStringLiteral("Hund"), QStringLiteral("dog") }, {}, QStringLiteral("gHund") },
                { de, false, { QStringLiteral("Katze"), QStringLiteral("cat") }, {},
                    QStringLiteral("gKatze") } },
            0,
            { { ankiCardId(0, 0), t0, 3, 0 }, { ankiCardId(0, 0), t0 + day, 1, 1 },
                { ankiCardId(0, 0), t0 + 2 * day, 3, 2 }, { ankiCardId(1, 0), t0 + 1000, 4, 0 },
                { ankiCardId(1, 0), t0 + 3 * day, 0, 4 } });
        const QString bank = path(QStringLiteral("cli-history.mdb"));
        const QString progress = path(QStringLiteral("cli-progress.sqlite"));
        QString out;
        // "--history" is followed by the progress file as a separate argument.
        QCOMPARE(
            run({ QStringLiteral("import"), QStringLiteral("--history"), progress, bank, package }, &out), 0);
        QVERIFY2(out.contains(
                     QStringLiteral("Review history: 4 grades for the questions; 1 entry that is no grade")),
            qPrintable(out));
        QVERIFY2(
            out.contains(QStringLiteral("Progress: 4 grades of 2 questions kept from the review history.")),
            qPrintable(out));
        // 4 reviews of 2 cards, one card for each question.
        QCOMPARE(count(progress, "review"), 4);
        QCOMPARE(count(progress, "card"), 2);
        const QString identity = QuestionBank::open(bank, kPassword)->info().identity;

        // Same package, same bank, and the "--history=FILE" form: the bank is updated in place,
        // and no grade already in the file is added again.
        QCOMPARE(
            run({ QStringLiteral("import"), QStringLiteral("--history=") + progress, bank, package }, &out),
            0);
        QVERIFY2(
            out.contains(QStringLiteral("Updated the bank imported before: 2 questions kept (0 with changed "
                                        "text), 0 added, 0 gone.")),
            qPrintable(out));
        QVERIFY2(out.contains(
                     QStringLiteral("Progress: 0 grades of 0 questions kept from the review history; 4 kept "
                                    "before.")),
            qPrintable(out));
        // Still four reviews: nothing was kept twice.
        QCOMPARE(count(progress, "review"), 4);
        QCOMPARE(QuestionBank::open(bank, kPassword)->info().identity, identity);
        // Into the learner's own progress file with a synced folder chosen:
        // the grades go to this device's journal there as well.
        const QString synced = home + QStringLiteral("/synced");
        // The settings file chooses a synced folder for the learner's own progress file.
        QVERIFY(QDir().mkpath(synced));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/config/talking-parlova")));
        writeFile(home + QStringLiteral("/config/talking-parlova/settings.ini"),
            "[sync]\nfolder=" + synced.toUtf8() + "\n");
        // The learner's own progress file, at the place XDG_DATA_HOME gives, is new here, so all
        // four grades are new to it.
        const QString own = home + QStringLiteral("/data/talking-parlova/progress.sqlite");
        QCOMPARE(run({ QStringLiteral("import"), QStringLiteral("--history"), own, bank, package }, &out), 0);
        QVERIFY2(out.contains(QStringLiteral("Progress: 4 grades of 2 questions kept")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Journal: 4 grades written to ")), qPrintable(out));
        // The journal for this device is the one file written into the synced folder.
        QCOMPARE(QDir(synced).entryList(QDir::Files).size(), 1);
        // All four reviews in the learner's own file carry a device.
        QCOMPARE(count(own, "review WHERE device IS NOT NULL"), 4);

        // "--history" with only a bank and no source is a usage error: exit code 2 and a usage
        // line.
        QCOMPARE(run({ QStringLiteral("import"), QStringLiteral("--history"), bank }, &out), 2);
        QVERIFY2(out.contains(QStringLiteral("import takes BANK SOURCE...")), qPrintable(out));
    }
};

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication and no GUI. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_import)
#include "tst_import.moc"
