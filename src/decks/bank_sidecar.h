#pragma once
// The file beside a bank's exported CSV files that keeps what the CSV files
// cannot: the bank's identity and its sections in order, with their titles
// and languages. parlova-db export writes it and build reads it, so that
// export then build gives the same bank back.
//
// "sections.txt", UTF-8:
//   # Talking Parlova bank 2f1c...-... (identity)
//   Table,Title,Language
//   ParlovaA,A,en
//   Section2,Русские глаголы,ru
//   Section3,Vocabulary,ru/en      Russian questions, English answers
// The first line is optional; the rest is CSV (RFC 4180), one row per
// section in the bank's order.

#include "bank/bank_sections.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace parlova::decks {

inline constexpr char kSidecarName[] = "sections.txt";

QByteArray writeSidecar(const BankInfo &info);

// The bank described by a sidecar (described = true; identity empty when the
// file gives none), or the cause of the first fault with its line.
struct SidecarRead {
    std::optional<BankInfo> info;
    QString problem;
};
SidecarRead readSidecar(const QByteArray &bytes);

} // namespace parlova::decks
