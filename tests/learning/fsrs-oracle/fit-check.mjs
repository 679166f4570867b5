// `parlova-schedule fit` against the reference optimizer (fsrs-rs, through
// @open-spaced-repetition/binding) on histories of a simulated learner
// whose parameters are known (simulated-learner.mjs):
// - the log losses it prints are the ones ts-fsrs's formulas give;
// - its fit predicts the history no worse than 1% above the reference's
//   fit, and the learner's next reviews (a fresh history of the same
//   learner) no worse than 1% above it either;
// - it finds the learner again: on the fresh history its predictions are
//   within a mean of 0.01 of the true ones, and every parameter such a
//   history says enough about is within 30% of the true one (not checked:
//   w6 and w7, difficulty's step and its mean reversion, w9, w12, and the
//   same-day w17 to w19, which the data pins down only together or
//   hardly, as the reference's own fits show).
//
//   node fit-check.mjs TOOL
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { simulate, TRUE_PARAMS } from './simulated-learner.mjs';
import { readHistories, logLoss, predictions, referenceFit, default_w } from './reference-fit.mjs';

const tool = process.argv[2];
if (!tool) {
  console.error('usage: node fit-check.mjs TOOL');
  process.exit(2);
}
const WITHIN = 1.01;
const IDENTIFIED = [0, 1, 2, 3, 4, 5, 8, 10, 11, 13, 14, 15, 16, 20];
const PARAMETER_TOLERANCE = 0.3;
const PREDICTION_TOLERANCE = 0.01;
const CASES = [
  { reviews: 2000, seed: 8 },
  { reviews: 5000, seed: 7 },
  { reviews: 20000, seed: 9, recovery: true },
];

const dir = mkdtempSync(join(tmpdir(), 'fsrs-fit-'));
const problems = [];
const f4 = (x) => x.toFixed(4);
try {
  for (const c of CASES) {
    const text = simulate(c).join('\n') + '\n';
    const file = join(dir, `learner${c.seed}.csv`);
    writeFileSync(file, text);
    const started = process.hrtime.bigint();
    let output;
    try {
      output = execFileSync(tool, ['fit', file], { encoding: 'utf8' }).trim().split('\n');
    } catch (e) {
      console.error(`${tool} fit ${file} failed: ${e.stderr || e.message}`);
      process.exit(1);
    }
    const ourSeconds = Number(process.hrtime.bigint() - started) / 1e9;
    const ours = output[0].split(',').map(Number);
    const printed = (output[1] ?? '').match(/^log_loss ([0-9.]+) ([0-9.]+)$/);
    const name = `${c.reviews} reviews (seed ${c.seed})`;
    if (ours.length !== 21 || ours.some((x) => !Number.isFinite(x)) || !printed) {
      problems.push(`${name}: output is not 21 numbers and a log_loss line: ${output.join(' | ')}`);
      continue;
    }
    const cards = readHistories(text);
    const fresh = readHistories(simulate({ reviews: c.reviews, seed: c.seed + 100 }).join('\n') + '\n');
    const { w: theirs, seconds } = await referenceFit(cards);

    const defaults = logLoss(cards, default_w);
    const lossOurs = logLoss(cards, ours);
    const lossTheirs = logLoss(cards, theirs);
    const freshOurs = logLoss(fresh, ours);
    const freshTheirs = logLoss(fresh, theirs);
    console.log(
      `${name}: log loss defaults ${f4(defaults)}, true ${f4(logLoss(cards, TRUE_PARAMS))}, ours ${f4(lossOurs)}, ` +
        `reference ${f4(lossTheirs)}; on the learner's next reviews true ${f4(logLoss(fresh, TRUE_PARAMS))}, ` +
        `ours ${f4(freshOurs)}, reference ${f4(freshTheirs)}; fit ${ourSeconds.toFixed(2)} s ` +
        `(whole run), reference ${seconds.toFixed(2)} s (computeParameters alone)`
    );
    if (Math.abs(Number(printed[1]) - defaults) > 1e-6 || Math.abs(Number(printed[2]) - lossOurs) > 1e-6)
      problems.push(`${name}: printed ${output[1]}, ts-fsrs's formulas give ${defaults.toFixed(6)} ${lossOurs.toFixed(6)}`);
    if (lossOurs > WITHIN * lossTheirs)
      problems.push(`${name}: log loss ${f4(lossOurs)} is more than 1% above the reference's ${f4(lossTheirs)}`);
    if (freshOurs > WITHIN * freshTheirs)
      problems.push(`${name}: on fresh reviews ${f4(freshOurs)} is more than 1% above the reference's ${f4(freshTheirs)}`);

    if (c.recovery) {
      const truth = predictions(fresh, TRUE_PARAMS);
      const gap = (w) => predictions(fresh, w).reduce((sum, { p }, i) => sum + Math.abs(p - truth[i].p), 0) / truth.length;
      console.log(`  mean |R - R true| on the learner's next reviews: ours ${f4(gap(ours))}, reference ${f4(gap(theirs))}`);
      console.log('  w   true     ours     reference');
      TRUE_PARAMS.forEach((t, i) =>
        console.log(`  ${String(i).padEnd(3)} ${f4(t).padStart(7)} ${f4(ours[i]).padStart(8)} ${f4(theirs[i]).padStart(8)}${IDENTIFIED.includes(i) ? '' : '  (not checked)'}`)
      );
      if (gap(ours) > PREDICTION_TOLERANCE)
        problems.push(`${name}: predictions a mean of ${f4(gap(ours))} from the true ones (at most ${PREDICTION_TOLERANCE})`);
      for (const i of IDENTIFIED)
        if (Math.abs(ours[i] - TRUE_PARAMS[i]) > PARAMETER_TOLERANCE * TRUE_PARAMS[i])
          problems.push(`${name}: w${i} ${f4(ours[i])} is more than 30% from the true ${TRUE_PARAMS[i]}`);
    }
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
for (const p of problems) console.error(p);
process.exitCode = problems.length ? 1 : 0;
