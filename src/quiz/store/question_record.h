#pragma once
// One question of a section as the quiz window's bound boxes show it.

#include <QString>

namespace parlova {

struct QuestionRecord {
    QString ID; // as text, the way the number box shows it
    QString Question;
    QString Answer;
};

} // namespace parlova
