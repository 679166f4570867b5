// Review histories in the replay format (card_id,unix_ms,rating) made to
// find where a scheduler departs from the reference.
//
//   node histories.mjs [--seed N] [--cards N] [--kind KIND] > reviews.csv
//
// KIND: all (the default: the kinds below in turn), same-day (runs of
// reviews within a UTC day), gaps (months to decades apart), easy-cap (Easy
// on or after each due day, up to the stability cap), again (runs of
// Again, the same day and days apart), midnight (seconds either side of
// midnight UTC), pre1970 (negative times), on-due (reviewed when due, give
// or take hours), random. A card's times never go back (equal times occur);
// lines are sorted by time (stable), and stay in the years 100 to 9999
// (JavaScript's Date.UTC takes years 0 to 99 for 1900 to 1999).

const DAY = 86_400_000;
const MAX_MS = 253_402_300_799_999; // 9999-12-31T23:59:59.999Z

// mulberry32: small, seeded, the same everywhere.
export function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function makeKinds(rand) {
  const int = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));
  const pick = (xs) => xs[Math.floor(rand() * xs.length)];
  const grade = () => int(1, 4);
  const start = () => int(Date.UTC(1975, 0, 1), Date.UTC(2035, 0, 1));
  const nextMidnight = (ms) => Math.floor(ms / DAY) * DAY + DAY;

  return {
    'same-day'() {
      let t = Math.floor(start() / DAY) * DAY + int(0, 3600_000);
      const out = [];
      for (let block = int(1, 4); block > 0; block--) {
        for (let n = int(2, 8); n > 0; n--) {
          out.push([t, grade()]);
          t += int(0, 2 * 3600_000);
          if (Math.floor(t / DAY) !== Math.floor(out[out.length - 1][0] / DAY)) break;
        }
        t += int(1, 3) * DAY;
      }
      return out;
    },
    gaps() {
      let t = start() - int(0, 100) * 365 * DAY;
      const out = [];
      for (let n = int(2, 6); n > 0; n--) {
        out.push([t, grade()]);
        t += int(30, 30 * 365) * DAY + int(0, DAY - 1);
      }
      return out;
    },
    // The stand-in interval only has to keep up with the real one.
    'easy-cap'() {
      let t = Date.UTC(int(1970, 2000), 0, 1) + int(0, DAY - 1);
      let s = 8.3;
      const out = [];
      for (let n = int(10, 40); n > 0 && t <= MAX_MS; n--) {
        out.push([t, rand() < 0.9 ? 4 : 3]);
        s = Math.min(36500, s * 4.5);
        t += Math.round(s) * DAY + int(0, 3) * DAY + int(-3600_000, 3600_000);
        if (t < out[out.length - 1][0]) t = out[out.length - 1][0];
      }
      return out;
    },
    again() {
      let t = start();
      const out = [[t, grade()]];
      for (let n = int(5, 25); n > 0; n--) {
        t += pick([0, 1000, 60_000, 3600_000, DAY, DAY + 1, 2 * DAY, int(0, 5 * DAY)]);
        out.push([t, rand() < 0.85 ? 1 : grade()]);
      }
      return out;
    },
    midnight() {
      let t = nextMidnight(start()) - int(1, 120_000);
      const out = [];
      for (let n = int(2, 10); n > 0; n--) {
        out.push([t, grade()]);
        const next = nextMidnight(t);
        t = rand() < 0.6 ? next + int(0, 60_000) : next - int(1, 60_000) + int(0, 3) * DAY;
        if (t < out[out.length - 1][0]) t = out[out.length - 1][0] + int(0, 1000);
      }
      return out;
    },
    pre1970() {
      let t = Date.UTC(int(100, 1969), int(0, 11), int(1, 28)) + int(0, DAY - 1);
      const out = [];
      for (let n = int(2, 10); n > 0; n--) {
        out.push([t, grade()]);
        t += pick([0, int(1, DAY - 1), DAY, int(1, 40) * DAY + int(-DAY + 1, DAY - 1)]);
        if (t < out[out.length - 1][0]) t = out[out.length - 1][0];
      }
      return out;
    },
    'on-due'() {
      let t = start();
      let ivl = 1;
      const out = [];
      for (let n = int(3, 20); n > 0; n--) {
        const g = rand() < 0.1 ? 1 : rand() < 0.15 ? 2 : rand() < 0.9 ? 3 : 4;
        out.push([t, g]);
        ivl = g === 1 ? 1 : Math.min(36500, Math.max(ivl + 1, Math.round(ivl * (g === 2 ? 1.2 : g === 3 ? 2.5 : 4))));
        t += ivl * DAY + int(-6 * 3600_000, 6 * 3600_000);
        if (t < out[out.length - 1][0]) t = out[out.length - 1][0];
      }
      return out;
    },
    random() {
      let t = start();
      const out = [];
      for (let n = int(1, 15); n > 0; n--) {
        out.push([t, grade()]);
        t += pick([0, int(0, DAY), int(0, 10 * DAY), int(0, 400 * DAY), int(0, 20 * 365 * DAY)]);
      }
      return out;
    },
  };
}

export const KINDS = Object.keys(makeKinds(Math.random));

export function generate({ seed = 1, cards = 500, kind = 'all' } = {}) {
  const rand = rng(seed);
  const kinds = makeKinds(rand);
  const names = kind === 'all' ? KINDS : [kind];
  if (!names.every((n) => kinds[n])) throw new Error(`unknown kind ${kind}`);
  const rows = [];
  for (let c = 0; c < cards; c++) {
    const name = names[c % names.length];
    const id = `${name}-${c}`;
    for (const [ms, g] of kinds[name]()) if (ms <= MAX_MS) rows.push([ms, id, g]);
  }
  rows.sort((a, b) => a[0] - b[0]);
  return rows.map(([ms, id, g]) => `${id},${ms},${g}`);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const opts = {};
  const a = process.argv.slice(2);
  for (let i = 0; i < a.length; i += 2) {
    if (a[i] === '--seed') opts.seed = Number(a[i + 1]);
    else if (a[i] === '--cards') opts.cards = Number(a[i + 1]);
    else if (a[i] === '--kind') opts.kind = a[i + 1];
    else {
      console.error('usage: node histories.mjs [--seed N] [--cards N] [--kind KIND]');
      process.exit(2);
    }
  }
  process.stdout.write(generate(opts).join('\n') + '\n');
}
