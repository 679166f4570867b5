#!/bin/sh
# Checks the scheduler against the references, installed on first use into
# the build folder and kept there: ts-fsrs (the scheduler) and fsrs-rs's Node
# binding (the fitting), at the versions package.json pins.
#
#   run.sh WORK_DIR replay|fit|install [ARG...]
#
# WORK_DIR (in the build folder) gets the scripts and node_modules. Fails,
# saying what is missing, when Node.js 20 or later, npm or the registry is
# not there: a check against a reference never passes without it.
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
work="$1"
what="$2"
shift 2

fail() {
  echo "fsrs-oracle: $*" >&2
  exit 1
}

command -v node >/dev/null 2>&1 ||
  fail "node is not installed; the check against ts-fsrs needs Node.js 20 or later (Debian: nodejs)"
major="$(node -p 'process.versions.node.split(".")[0]')"
[ "$major" -ge 20 ] ||
  fail "Node.js $(node --version) is too old; ts-fsrs 5 and the fsrs-rs binding need Node.js 20 or later"
command -v npm >/dev/null 2>&1 ||
  fail "npm is not installed; it installs ts-fsrs and the fsrs-rs binding into $work"

mkdir -p "$work"
cp "$here"/package.json "$here"/*.mjs "$work"/

# One install at a time (the tests and the benchmark share the folder); an
# install is kept until package.json changes.
install() {
  stamp="$work/node_modules/.parlova-package.json"
  if [ -f "$stamp" ] && cmp -s "$stamp" "$work/package.json"; then
    return 0
  fi
  echo "fsrs-oracle: installing ts-fsrs and @open-spaced-repetition/binding into $work (once)" >&2
  if ! (cd "$work" && npm install --no-audit --no-fund --no-package-lock --loglevel=error >"$work/npm.log" 2>&1); then
    tail -n 20 "$work/npm.log" >&2
    fail "npm could not install ts-fsrs and @open-spaced-repetition/binding into $work (is the npm registry reachable? npm said the above)"
  fi
  cp "$work/package.json" "$stamp"
}
if command -v flock >/dev/null 2>&1; then
  exec 9>"$work/.install-lock"
  flock 9
  install
  flock -u 9
else
  install
fi

case "$what" in
  replay) exec node "$work/replay-check.mjs" "$@" ;;
  fit) exec node "$work/fit-check.mjs" "$@" ;;
  install) exit 0 ;;
  *) exec node "$work/$what" "$@" ;;
esac
