#pragma once
// `parlova-schedule fit`: FSRS-6 parameters fitted to review lines.

#include "learning/fsrs_fit.h"

#include <cstdio>
#include <string>

namespace parlova::schedule {

// Reads reviews as replay does (elapsed days by UTC date) into histories.
bool readHistories(std::FILE *in, fsrs::Histories &out, std::string &error);

// Fits parameters to the histories of `in` and writes them on one line, then
// "log_loss DEFAULTS FITTED" (6 decimals). False with `error` on a bad line.
bool fit(std::FILE *in, std::FILE *out, std::string &error);

} // namespace parlova::schedule
