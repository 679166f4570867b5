#pragma once
// Review history brought by an import (an Anki collection's revlog) kept in
// the learner's progress: each grade given to the question it was given to,
// replayed per question in time order through the scheduler, so that the
// cards, due times and day totals are what those grades give, as if they
// had been given here. The whole history is kept in one transaction: all of
// it or, on a failure or a cancel, none.
//
// A grade the progress file already holds for the question (the same time
// and rating: the same package imported again) is that grade, kept once. A
// question with grades of its own keeps them: grades after its last one
// continue from its card; earlier ones replay its grades in time order.
// Grades kept here are not yet in the synced folder's journal; its next
// merge writes them there (journal_sync.h), as it does every grade no
// journal holds.

#include "bank/question_bank.h"
#include "learning/fsrs.h"
#include "learning/progress_key.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace parlova::learning {

class ProgressStore;

// One grade as the history gives it: the identity of the question, the
// time (ms since 1970 UTC) and the rating.
struct HistoryGrade {
    QString question;
    qint64 timeMs { 0 };
    fsrs::Rating rating { fsrs::Rating::Good };
    // The interval in days the grade gave where the history says (0: not
    // said): the card then falls due when the history had it, whatever
    // draw of fuzz or scheduler gave it there.
    int intervalDays { 0 };
};

struct HistoryKept {
    qint64 grades { 0 }; // grades kept
    qint64 questions { 0 }; // questions that gained a grade
    qint64 known { 0 }; // grades the progress file held already
    qint64 unknownQuestions { 0 }; // grades for identities the bank does not list
    bool cancelled { false }; // nothing was kept

    // "Progress: 120 grades of 40 questions kept ..."
    QStringList lines() const;
};

// The key under which the quiz grades a question of a section. With the
// binding of its fields to the card table's key columns beside it (in
// history_import.cpp), the one place the history is tied to how the
// progress file keys questions.
QuestionKey progressKeyOf(const QString &table, const BankQuestion &question);

// Keeps `grades` for the questions of the bank `bankIdentity` (as progress
// knows it: bankIdentity(file, metadataId)), whose sections (with their
// questions' identities) are `sections` (not copied: a large import's
// questions are held once). Throws AppError when the progress
// file fails (nothing kept). `cancelled`, when given, is asked as the work
// goes; true rolls the transaction back.
HistoryKept keepHistory(ProgressStore &store, const QString &bankIdentity,
    const std::vector<const BankSection *> &sections, std::vector<HistoryGrade> grades,
    const fsrs::Scheduler &scheduler, const std::function<bool()> &cancelled = {});

} // namespace parlova::learning
