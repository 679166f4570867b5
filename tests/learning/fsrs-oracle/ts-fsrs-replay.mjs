// ts-fsrs replaying review lines, printing what `parlova-schedule replay`
// prints, for a line-by-line comparison.
//
//   node ts-fsrs-replay.mjs [--retention R] FILE|-
//
// Input:  card_id,unix_ms,rating   (blank lines and a first-line header skipped)
// Output: card_id,stability,difficulty,interval_days,due_unix_ms
//
// ts-fsrs configuration: the default w (FSRS-6), request_retention 0.9 (or
// R), maximum_interval 36500, enable_fuzz false, enable_short_term true,
// learning_steps [] and relearning_steps [] (a learner with no learning
// steps). interval_days is card.scheduled_days, due_unix_ms card.due.
// Stability and difficulty are printed to 4 decimals as C's printf rounds
// (the exact binary value, ties to even), so the texts compare exactly.
import { readFileSync } from 'node:fs';
import { fsrs, createEmptyCard, default_w } from 'ts-fsrs';

export function makeReference(retention = 0.9, w = default_w) {
  return fsrs({
    w: [...w],
    request_retention: retention,
    maximum_interval: 36500,
    enable_fuzz: false,
    enable_short_term: true,
    learning_steps: [],
    relearning_steps: [],
  });
}

// printf("%.4f"): the exact binary value rounded, ties to even.
export function fmt4(x) {
  const exact = x.toFixed(60); // the double's exact expansion (|x| < 1e21)
  const dot = exact.indexOf('.');
  const tail = exact.slice(dot + 5);
  if (/^50*$/.test(tail)) {
    // A true tie: toFixed rounds it up, printf to even.
    const kept = exact.slice(0, dot + 5);
    if (Number(kept[kept.length - 1]) % 2 === 0) return kept;
  }
  return x.toFixed(4);
}

const trim = (s) => s.replace(/^[ \t]+/, '').replace(/[ \t\r]+$/, '');

// Calls onReview(id, ms, rating) for each review line; throws on a bad one.
export function parseLines(text, onReview) {
  const lines = text.split('\n');
  if (lines.length && lines[lines.length - 1] === '') lines.pop();
  lines.forEach((raw, i) => {
    const fail = (cause) => {
      throw new Error(`line ${i + 1}: ${cause}`);
    };
    const t = trim(raw);
    if (t === '' || (i === 0 && t === 'card_id,unix_ms,rating')) return;
    const parts = t.split(',');
    if (parts.length !== 3) fail('expected three fields: card_id,unix_ms,rating');
    const id = trim(parts[0]);
    if (!id) fail('empty card_id');
    const msText = trim(parts[1]);
    if (!/^-?[0-9]+$/.test(msText)) fail('unix_ms is not a whole number');
    const ms = Number(msText);
    if (ms < -62135596800000 || ms > 253402300799999) fail('unix_ms is outside the years 1 to 9999');
    const rText = trim(parts[2]);
    if (!/^[0-9]+$/.test(rText) || +rText < 1 || +rText > 4) fail('rating is not 1, 2, 3 or 4');
    onReview(id, ms, Number(rText));
  });
}

// One output line per review, in input order.
export function replay(text, retention = 0.9, w = default_w) {
  const f = makeReference(retention, w);
  const cards = new Map();
  const out = [];
  parseLines(text, (id, ms, rating) => {
    const now = new Date(ms);
    const { card } = f.next(cards.get(id) ?? createEmptyCard(now), now, rating);
    cards.set(id, card);
    out.push(`${id},${fmt4(card.stability)},${fmt4(card.difficulty)},${card.scheduled_days},${card.due.getTime()}`);
  });
  return out;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  let retention = 0.9;
  if (args[0] === '--retention') {
    retention = Number(args[1]);
    args.splice(0, 2);
  }
  if (args.length !== 1 || !(retention > 0 && retention < 1)) {
    console.error('usage: node ts-fsrs-replay.mjs [--retention R] FILE|-');
    process.exit(2);
  }
  const lines = replay(readFileSync(args[0] === '-' ? 0 : args[0], 'utf8'), retention);
  process.stdout.write(lines.map((l) => l + '\n').join(''));
}
