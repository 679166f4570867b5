#pragma once
// One question of a section as the quiz window's bound boxes show it.

#include <QString>

namespace parlova {

struct QuestionRecord {
    QString id; // as text, the way the number box shows it
    QString question;
    QString answer;
    QString identity {}; // as the bank lists it; empty when it lists none (see question_identity.h)
};

} // namespace parlova
