#pragma once
// The figures of the statistics window, worked out from the progress file
// and the bank's present questions (plain data, no widgets): grades per day
// over the last 30 days, questions falling due per day over the next 30,
// retention by week, and new, learning and known questions per section.

#include "learning/progress_key.h"

#include <QString>
#include <vector>

namespace parlova::learning {

class LearnerDays;
class ProgressStore;

inline constexpr int kStatisticsDays = 30;
inline constexpr int kStatisticsWeeks = 12;

struct SectionQuestions {
    QString section; // table name
    QString title; // as the window names it ("Section A")
    std::vector<QuestionKey> questions;
};

struct Statistics {
    struct Week {
        qint64 startMs { 0 }; // the start of the learner's Monday
        int knownReviews { 0 }; // grades of questions known before them
        int knownRecalled { 0 }; // of those, Hard, Good or Easy
        int learningReviews { 0 };
        int learningRecalled { 0 };
    };
    struct Section {
        QString title;
        int fresh { 0 };
        int learning { 0 };
        int known { 0 };
    };
    qint64 todayStartMs { 0 };
    std::vector<int> reviewsPerDay; // kStatisticsDays, the oldest first, today last
    std::vector<int> duePerDay; // kStatisticsDays from today; today includes the overdue
    std::vector<Week> weeks; // kStatisticsWeeks, the oldest first, this week last
    std::vector<Section> sections;
};

// bank: the bank's number in the store, or a negative number for a bank
// never graded (every question then new). Days are the learner's: "today"
// is the learner's day of nowMs, from its start to the next day's.
Statistics computeStatistics(const ProgressStore &store, qint64 bank, const std::vector<SectionQuestions> &sections,
    qint64 nowMs, const LearnerDays &days);

} // namespace parlova::learning
