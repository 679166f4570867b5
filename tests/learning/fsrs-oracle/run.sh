#!/bin/sh
# Checks the scheduler against the references, installed on first use into
# the build folder and kept there: ts-fsrs (the scheduler) and fsrs-rs's Node
# binding (the fitting), at the versions package.json pins.
#
#   run.sh WORK_DIR replay|fit|install [ARG...]
#
# WORK_DIR (in the build folder) gets the scripts and node_modules. Fails,
# saying what is missing, when Node.js, npm or the registry is not there: a
# check against a reference never passes without it.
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
  fail "node is not installed; the check against ts-fsrs needs Node.js (Debian: nodejs npm)"
command -v npm >/dev/null 2>&1 ||
  fail "npm is not installed; it installs ts-fsrs and the fsrs-rs binding into $work (Debian: npm)"

mkdir -p "$work"

cp "$here"/package.json "$here"/*.mjs "$work"/

# ts-fsrs 5 and the binding need Node.js 20 or later. An older system Node.js
# (Debian 12 has 18) gets Node.js 20 from npm (the package "node"), kept in
# the build folder and put first on PATH for npm and the checks alike.
node20="$work/node20/node_modules/.bin"
node_major() { "$1" -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0; }
use_node20() {
  [ "$(node_major node)" -ge 20 ] && return 0
  old="$(node --version)"
  if [ "$(node_major "$node20/node")" -lt 20 ]; then
    echo "fsrs-oracle: Node.js $old is older than 20; installing Node.js 20 with npm into $work/node20 (once)" >&2
    mkdir -p "$work/node20"
    # A folder of its own (npm would install into WORK_DIR's package otherwise).
    echo '{ "private": true }' >"$work/node20/package.json"
    if ! (cd "$work/node20" && npm install --no-audit --no-fund --no-package-lock --loglevel=error node@20 \
      >"$work/node20/npm.log" 2>&1); then
      tail -n 20 "$work/node20/npm.log" >&2
      fail "Node.js $old is too old for ts-fsrs 5 and the fsrs-rs binding (20 or later), and npm could not install Node.js 20 into $work/node20 (is the npm registry reachable? npm said the above)"
    fi
    [ "$(node_major "$node20/node")" -ge 20 ] ||
      fail "Node.js $old is too old for ts-fsrs 5 and the fsrs-rs binding (20 or later), and the Node.js npm installed into $work/node20 does not run"
  fi
  PATH="$node20:$PATH"
  export PATH
}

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
  use_node20
  install
  flock -u 9
else
  use_node20
  install
fi

case "$what" in
  replay) exec node "$work/replay-check.mjs" "$@" ;;
  fit) exec node "$work/fit-check.mjs" "$@" ;;
  install) exit 0 ;;
  *) exec node "$work/$what" "$@" ;;
esac
