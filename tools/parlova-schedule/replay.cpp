#include "replay.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace parlova::schedule {

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

template <typename T> bool number(std::string_view text, T &value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

bool replay(std::istream &in, std::ostream &out, const fsrs::Scheduler &scheduler, std::string &error)
{
    std::unordered_map<std::string, fsrs::Card> cards;
    std::string line;
    long lineNumber = 0;
    char buffer[160];
    while (std::getline(in, line)) {
        ++lineNumber;
        const auto fail = [&](const char *cause) {
            error = "line " + std::to_string(lineNumber) + ": " + cause;
            return false;
        };
        if (line.size() > kMaxLineLength)
            return fail("longer than 4096 characters");
        const std::string_view text = trim(line);
        if (text.empty() || (lineNumber == 1 && text == "card_id,unix_ms,rating"))
            continue;
        const std::size_t comma1 = text.find(',');
        const std::size_t comma2 = comma1 == std::string_view::npos ? comma1 : text.find(',', comma1 + 1);
        if (comma2 == std::string_view::npos || text.find(',', comma2 + 1) != std::string_view::npos)
            return fail("expected three fields: card_id,unix_ms,rating");
        const std::string_view id = trim(text.substr(0, comma1));
        std::int64_t ms = 0;
        int rating = 0;
        if (id.empty())
            return fail("empty card_id");
        if (!number(trim(text.substr(comma1 + 1, comma2 - comma1 - 1)), ms))
            return fail("unix_ms is not a whole number");
        // A year 1 to 9999 in milliseconds, so due times stay far from overflow.
        if (ms < -62'135'596'800'000 || ms > 253'402'300'799'999)
            return fail("unix_ms is outside the years 1 to 9999");
        if (!number(trim(text.substr(comma2 + 1)), rating) || rating < 1 || rating > 4)
            return fail("rating is not 1, 2, 3 or 4");
        fsrs::Card &card = cards[std::string(id)];
        card = scheduler.review(card, static_cast<fsrs::Rating>(rating), ms);
        std::snprintf(buffer, sizeof buffer, ",%.4f,%.4f,%d,%lld", card.stability, card.difficulty,
            card.intervalDays, static_cast<long long>(card.dueMs));
        out << id << buffer << '\n';
    }
    return true;
}

} // namespace parlova::schedule
