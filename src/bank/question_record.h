#pragma once
// One question of a section as the quiz window's bound boxes show it.

#include <QString>

namespace parlova {

struct QuestionRecord {
    QString id; // as text, the way the number box shows it
    QString question;
    QString answer;
};

} // namespace parlova
