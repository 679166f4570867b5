/*
 * Reads review lines into per-card histories and fits FSRS parameters to them. readHistories
 * passes each line's card id through a CardTable, which gives every card a number in order of
 * first appearance and keeps its last review time. A card whose time goes backwards stops the read
 * with an error. fit then fits and rounds the weights, and scores both the defaults and the fitted
 * weights by log loss on the same histories.
 */
#include "fit.h"

#include "card_table.h"
#include "review_lines.h"

#include <cmath>

namespace parlova::schedule {

namespace {

struct FitCard {
    std::int64_t lastReviewMs;
    std::uint32_t number;
};

} // namespace

bool readHistories(std::FILE *in, fsrs::Histories &out, std::string &error)
{
    CardTable<FitCard> cards;
    std::vector<fsrs::Histories::Review> reviews;
    const bool ok = readReviews(
        in,
        [&](const ReviewLine &line, long) -> std::string {
            bool added = false;
            // The initial value is kept only for a new id. cards.size() is read before find, so
            // the first card gets 0, the second 1, and so on.
            const auto place
                = cards.find(line.cardId, FitCard { line.ms, std::uint32_t(cards.size()) }, added);
            FitCard card = cards.get(place);
            // Only a strictly earlier time is rejected, so reviews at equal times pass.
            if (!added && line.ms < card.lastReviewMs)
                return "card " + quotedId(line.cardId) + " goes back in time: " + std::to_string(line.ms)
                    + " is before its last review at " + std::to_string(card.lastReviewMs)
                    + " (a card's reviews must be in time order)";
            card.lastReviewMs = line.ms;
            cards.set(place, card);
            reviews.push_back(
                { card.number, line.ms, fsrs::utcDay(line.ms), static_cast<fsrs::Rating>(line.rating) });
            return {};
        },
        error);
    if (ok)
        out = fsrs::Histories(std::move(reviews));
    return ok;
}

bool fit(std::FILE *in, std::FILE *out, std::string &error)
{
    fsrs::Histories histories;
    if (!readHistories(in, histories, error))
        return false;
    const fsrs::Weights fitted = fsrs::roundedWeights(*fsrs::fitWeights(histories));
    const double before = fsrs::evaluate(histories, fsrs::kDefaultWeights).logLoss;
    const double after = fsrs::evaluate(histories, fitted).logLoss;
    // Nothing predicted: no mean to give.
    const auto number = [](double x) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", x);
        return std::isnan(x) ? std::string("nan") : std::string(text);
    };
    std::fprintf(out, "%s\nlog_loss %s %s\n", fsrs::weightsText(fitted).c_str(), number(before).c_str(),
        number(after).c_str());
    return true;
}

} // namespace parlova::schedule
