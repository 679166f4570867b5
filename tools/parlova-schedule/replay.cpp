/*
 * Feeds each parsed review line through the scheduler and writes one result line per review. Per
 * card it keeps stability, difficulty and last review time, so the next grade of that card starts
 * from them. readReviews drives the loop; a non-empty string returned from the lambda refuses that
 * line and stops reading.
 */
#include "replay.h"

#include "card_table.h"
#include "review_lines.h"

#include <cstring>

namespace parlova::schedule {

bool replay(std::FILE *in, std::FILE *out, const fsrs::Scheduler &scheduler, std::string &error)
{
    CardTable<CardMemory> cards;
    char buffer[160];
    const bool ok = readReviews(
        in,
        [&](const ReviewLine &line, long) -> std::string {
            bool added = false;
            const auto place = cards.find(line.cardId, CardMemory {}, added);
            fsrs::Card card;
            // A card seen for the first time is graded from a default fsrs::Card.
            if (!added) {
                const CardMemory memory = cards.get(place);
                // Only a strictly earlier time is refused; an equal time is graded from the stored
                // memory.
                if (line.ms < memory.lastReviewMs)
                    return "card " + quotedId(line.cardId) + " goes back in time: " + std::to_string(line.ms)
                        + " is before its last review at " + std::to_string(memory.lastReviewMs)
                        + " (a card's reviews must be in time order)";
                card.reviewed = true;
                card.stability = memory.stability;
                card.difficulty = memory.difficulty;
                card.lastReviewMs = memory.lastReviewMs;
            }
            // parseReviewLine has already limited rating to 1 to 4 before this cast.
            card = scheduler.review(card, static_cast<fsrs::Rating>(line.rating), line.ms);
            cards.set(place, { card.stability, card.difficulty, card.lastReviewMs });
            const int n = std::snprintf(buffer, sizeof buffer, ",%.4f,%.4f,%d,%lld\n", card.stability,
                card.difficulty, card.intervalDays, static_cast<long long>(card.dueMs));
            // The id is written by itself, so the 160-byte buffer only has to hold the numeric
            // fields.
            std::fwrite(line.cardId.data(), 1, line.cardId.size(), out);
            std::fwrite(buffer, 1, std::size_t(n), out);
            return {};
        },
        error);
    return ok;
}

} // namespace parlova::schedule
