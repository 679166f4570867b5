// `parlova-schedule replay` against ts-fsrs, line by line, over generated
// histories (histories.mjs): every review must agree to the last printed
// digit. Fails as well when the histories did not reach the cases they are
// made for (the stability cap, same-day runs, midnight, long Again runs).
//
//   node replay-check.mjs TOOL
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { generate } from './histories.mjs';
import { replay } from './ts-fsrs-replay.mjs';

const tool = process.argv[2];
if (!tool) {
  console.error('usage: node replay-check.mjs TOOL');
  process.exit(2);
}
const DAY = 86_400_000;
const SETS = [
  { seed: 1, cards: 2000, retention: 0.9 },
  { seed: 2, cards: 2000, retention: 0.9 },
  { seed: 3, cards: 2000, retention: 0.9 },
  { seed: 4, cards: 1000, retention: 0.8 },
  { seed: 5, cards: 1000, retention: 0.95 },
];
const SHOWN = 10;

const dir = mkdtempSync(join(tmpdir(), 'fsrs-replay-'));
const seen = { cap: 0, pastCap: 0, sameDay: 0, acrossMidnight: 0, againRun: 0, decadeGap: 0, before1970: 0 };
let reviews = 0;
let differing = 0;
try {
  for (const set of SETS) {
    const input = generate(set);
    const file = join(dir, `seed${set.seed}.csv`);
    writeFileSync(file, input.join('\n') + '\n');
    const args = ['replay', ...(set.retention !== 0.9 ? ['--retention', String(set.retention)] : []), file];
    let ours;
    try {
      ours = execFileSync(tool, args, { encoding: 'utf8', maxBuffer: 1 << 30 }).split('\n');
    } catch (e) {
      console.error(`${tool} ${args.join(' ')} failed: ${e.stderr || e.message}`);
      process.exit(1);
    }
    const theirs = replay(input.join('\n') + '\n', set.retention);
    let here = 0;
    theirs.forEach((line, i) => {
      if (ours[i] === line) return;
      if (here < SHOWN) console.log(`  review ${input[i]}\n    ours      ${ours[i]}\n    ts-fsrs   ${line}`);
      here++;
    });
    if (ours.length !== theirs.length + 1) console.log(`  ${ours.length - 1} lines written for ${theirs.length} reviews`);
    console.log(
      `seed ${set.seed}, retention ${set.retention}: ${theirs.length} reviews, ${here} differing from ts-fsrs`
    );
    reviews += theirs.length;
    differing += here;

    // What the histories reached.
    const last = new Map();
    input.forEach((row, i) => {
      const [id, msText, g] = row.split(',');
      const ms = Number(msText);
      const [, stability, , interval] = theirs[i].split(',');
      if (stability === '36500.0000') seen.cap++;
      if (Number(interval) > 36500) seen.pastCap++;
      if (ms < 0) seen.before1970++;
      const prev = last.get(id);
      if (prev) {
        const days = Math.floor(ms / DAY) - Math.floor(prev.ms / DAY);
        if (days === 0) seen.sameDay++;
        if (days === 1 && ms - prev.ms < 60_000) seen.acrossMidnight++;
        if (ms - prev.ms >= 3652 * DAY) seen.decadeGap++;
      }
      const again = g === '1' ? (prev?.again ?? 0) + 1 : 0;
      if (again === 5) seen.againRun++;
      last.set(id, { ms, again });
    });
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
console.log(
  `reached: stability cap ${seen.cap} times (intervals past 36500: ${seen.pastCap}), same-day reviews ${seen.sameDay}, ` +
    `reviews under a minute apart across midnight UTC ${seen.acrossMidnight}, runs of five Again ${seen.againRun}, ` +
    `gaps of ten years and more ${seen.decadeGap}, reviews before 1970 ${seen.before1970}`
);
const missed = Object.entries(seen).filter(([, n]) => n === 0).map(([k]) => k);
console.log(`all: ${reviews} reviews, ${differing} differing from ts-fsrs`);
if (missed.length) {
  console.error(`the generated histories never reached: ${missed.join(', ')}`);
  process.exit(1);
}
process.exitCode = differing ? 1 : 0;
