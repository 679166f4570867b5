#pragma once
// A failure as the program reports it: a number and its own description.
// Handlers catch AppError and show description() in the message box.

#include <QString>
#include <stdexcept>

namespace parlova {

namespace err {
inline constexpr int Overflow = 6;
inline constexpr int SubscriptOutOfRange = 9;
inline constexpr int TypeMismatch = 13;
inline constexpr int FileNotFound = 53;
inline constexpr int ObjectNotSet = 91;
inline constexpr int NoCurrentRecord = 3021;
inline constexpr int CannotOpenStore = 3024;
inline constexpr int DialogCancelled = 32755;
inline constexpr int NoCharacter = 32800;
// Long work the user cancelled.
inline constexpr int Cancelled = 32801;
// A file could not be written for want of room on its disk.
inline constexpr int DiskFull = 32802;
}  // namespace err

class AppError : public std::runtime_error {
public:
    AppError(int number, const QString &description)
        : std::runtime_error(description.toStdString()), number_(number), description_(description)
    {
    }

    int number() const { return number_; }
    const QString &description() const { return description_; }

private:
    int number_;
    QString description_;
};

}  // namespace parlova
