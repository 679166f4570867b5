// A simulated learner: review histories whose outcomes follow FSRS-6 with
// known parameters, in the replay format, for checking that fitting finds
// them again.
//
//   node simulated-learner.mjs [--reviews N] [--seed S] [--params w0,...,w20] > reviews.csv
//
// Each card: a first grade drawn with P(Again, Hard, Good, Easy) = (0.2,
// 0.1, 0.55, 0.15); then reviews when the scheduler (ts-fsrs with the
// default parameters, as the program schedules before any fitting) says:
// mostly from a few hours early to 30% of the interval late, one review in
// four up to three intervals late, so recall is seen over a wide range of
// its chance. Recall at a review t >= 1 calendar days after the last is
// drawn with the chance R(t, S) of the true memory (ts-fsrs's formulas with
// the true parameters); a card recalled is graded Hard, Good or Easy with P
// = (0.15, 0.75, 0.10), one forgotten Again. After an Again the card comes
// back 10 to 60 minutes later with P = 0.6 (a same-day review, recalled
// with the chance at the fractional days elapsed). Cards start over a year;
// the run stops once N reviews are written.
import { fsrs, createEmptyCard } from 'ts-fsrs';
import { rng } from './histories.mjs';
import { makeReference } from './ts-fsrs-replay.mjs';

// A learner unlike the average one, with memory that lasts longer at first
// and lapses that cost more.
export const TRUE_PARAMS = [0.4, 1.0, 3.5, 12.0, 6.8, 0.6, 2.2, 0.01, 1.6, 0.15, 0.9, 1.7, 0.08, 0.3, 1.9, 0.5,
  2.2, 0.4, 0.2, 0.1, 0.25];
const DAY = 86_400_000;
const T0 = Date.UTC(2024, 0, 1);

export function simulate({ reviews = 2000, seed = 7, params = TRUE_PARAMS } = {}) {
  const rand = rng(seed);
  const truth = fsrs({ w: [...params], enable_fuzz: false, enable_short_term: true, learning_steps: [], relearning_steps: [] });
  const scheduler = makeReference();
  const pick = (probs) => {
    let x = rand();
    for (let i = 0; i < probs.length; i++) if ((x -= probs[i]) < 0) return i + 1;
    return probs.length;
  };
  const rows = [];
  let card = 0;
  while (rows.length < reviews) {
    const id = `c${card++}`;
    let now = T0 + Math.floor(rand() * 365) * DAY + Math.floor((7 + rand() * 14) * 3600_000);
    let scheduled = createEmptyCard(new Date(now));
    let memory = null;
    let lastMs = null;
    let rating = pick([0.2, 0.1, 0.55, 0.15]);
    for (let n = 0; n < 40 && rows.length < reviews; n++) {
      if (memory) {
        const t = Math.floor(now / DAY) - Math.floor(lastMs / DAY);
        const r = truth.forgetting_curve(t >= 1 ? t : (now - lastMs) / DAY, memory.stability);
        rating = rand() < r ? 1 + pick([0.15, 0.75, 0.1]) : 1;
        memory = truth.next_state(memory, t, rating);
      } else {
        memory = truth.next_state(null, 0, rating);
      }
      rows.push([now, id, rating]);
      scheduled = scheduler.next(scheduled, new Date(now), rating).card;
      lastMs = now;
      if (rating === 1 && rand() < 0.6) {
        now += Math.floor((10 + rand() * 50) * 60_000);
      } else {
        const ivl = scheduled.scheduled_days;
        const late = rand() < 0.25 ? rand() * 3 * ivl : rand() * 0.3 * ivl - 0.2;
        now += ivl * DAY + Math.floor(late * DAY * (ivl > 1 ? 1 : 0.5));
        if (now <= lastMs) now = lastMs + 3600_000;
      }
      if (now > T0 + 3 * 365 * DAY) break;
    }
  }
  rows.sort((a, b) => a[0] - b[0]);
  return rows.map(([ms, id, g]) => `${id},${ms},${g}`);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const opts = {};
  const a = process.argv.slice(2);
  for (let i = 0; i < a.length; i += 2) {
    if (a[i] === '--reviews') opts.reviews = Number(a[i + 1]);
    else if (a[i] === '--seed') opts.seed = Number(a[i + 1]);
    else if (a[i] === '--params') opts.params = a[i + 1].split(',').map(Number);
    else {
      console.error('usage: node simulated-learner.mjs [--reviews N] [--seed S] [--params w0,...,w20]');
      process.exit(2);
    }
  }
  process.stdout.write(simulate(opts).join('\n') + '\n');
}
