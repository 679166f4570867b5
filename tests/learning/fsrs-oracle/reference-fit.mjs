// The reference optimizer (fsrs-rs, through @open-spaced-repetition/binding)
// on review lines, and the log loss of parameters as `parlova-schedule fit`
// defines it, computed with ts-fsrs's own formulas.
//
//   node reference-fit.mjs FILE|-
//
// Writes the fitted parameters on one line, then "log_loss DEFAULTS FITTED"
// as `parlova-schedule fit` does, then "seconds S": the time
// computeParameters took (Node's start and reading the file not counted).
import { readFileSync } from 'node:fs';
import { computeParameters, FSRSBindingItem, FSRSBindingReview } from '@open-spaced-repetition/binding';
import { fsrs, default_w } from 'ts-fsrs';
import { parseLines } from './ts-fsrs-replay.mjs';

const DAY = 86_400_000;

// card id -> [{ ms, rating, t }] in input order; t = whole UTC calendar
// days since the card's review before (0 for its first).
export function readHistories(text) {
  const cards = new Map();
  parseLines(text, (id, ms, rating) => {
    if (!cards.has(id)) cards.set(id, []);
    const h = cards.get(id);
    const t = h.length ? Math.floor(ms / DAY) - Math.floor(h[h.length - 1].ms / DAY) : 0;
    h.push({ ms, rating, t });
  });
  return cards;
}

// The binding's training items, built as its own convertCsvToFsrsItems
// builds them: one per review after a card's first that comes a calendar
// day or more after the review before it, holding every review of the card
// up to it with delta_t in calendar days (same-day reviews are not items of
// their own but stay in the history of later ones). In the order of their
// last review's time: fsrs-rs weights items by place, taking them to be in
// time order.
export function bindingItems(cards) {
  const timed = [];
  for (const h of cards.values()) {
    const reviews = h.map((r, i) => new FSRSBindingReview(r.rating, i === 0 ? 0 : Math.max(0, r.t)));
    for (let i = 1; i < h.length; i++) if (h[i].t > 0) timed.push([h[i].ms, new FSRSBindingItem(reviews.slice(0, i + 1))]);
  }
  timed.sort((a, b) => a[0] - b[0]);
  return timed.map(([, item]) => item);
}

// The predicted reviews as `parlova-schedule fit` defines them (see its
// --help), with ts-fsrs's formulas: [{ p, recalled }] in card order.
export function predictions(cards, w) {
  const f = fsrs({ w: [...w], enable_fuzz: false, enable_short_term: true, learning_steps: [], relearning_steps: [] });
  const out = [];
  for (const h of cards.values()) {
    let state = null;
    for (const r of h) {
      const t = Math.max(0, r.t);
      if (state && t >= 1) out.push({ p: f.forgetting_curve(t, state.stability), recalled: r.rating > 1 });
      state = f.next_state(state, t, r.rating);
    }
  }
  return out;
}

// Their mean log loss, predictions kept within [1e-7, 1 - 1e-7].
export function logLoss(cards, w) {
  const all = predictions(cards, w);
  let sum = 0;
  for (const { p, recalled } of all) {
    const q = Math.min(Math.max(p, 1e-7), 1 - 1e-7);
    sum -= recalled ? Math.log(q) : Math.log(1 - q);
  }
  return all.length ? sum / all.length : NaN;
}

// The binding's parameters and the seconds computeParameters took. It is
// deterministic (fsrs-rs seeds its own shuffling); its progress poller waits
// `timeout` ms before the promise settles, so a short one keeps the time
// honest.
export async function referenceFit(cards) {
  const items = bindingItems(cards);
  const started = process.hrtime.bigint();
  const w = await computeParameters(items, { enableShortTerm: true, numRelearningSteps: 0, timeout: 10 });
  return { w, seconds: Number(process.hrtime.bigint() - started) / 1e9 };
}

export { default_w };

if (import.meta.url === `file://${process.argv[1]}`) {
  if (process.argv.length !== 3) {
    console.error('usage: node reference-fit.mjs FILE|-');
    process.exit(2);
  }
  const cards = readHistories(readFileSync(process.argv[2] === '-' ? 0 : process.argv[2], 'utf8'));
  const { w, seconds } = await referenceFit(cards);
  console.log(w.map((x) => +x.toFixed(4)).join(','));
  console.log(`log_loss ${logLoss(cards, default_w).toFixed(6)} ${logLoss(cards, w).toFixed(6)}`);
  console.log(`seconds ${seconds.toFixed(4)}`);
}
