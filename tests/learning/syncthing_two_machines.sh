#!/usr/bin/env bash
# Two machines keep one learner's progress in a folder that two real
# Syncthing instances on loopback keep in sync. Each machine is the
# program's own progress code (parlova-progress: the settings, progress
# file, journal and merge the program uses) with a home of its own.
#
#   1. With the engines stopped, A grades 50 questions and B 50 others and
#      10 of A's, B's clock an hour ahead (libfaketime); the engines start;
#      both machines come to the same cards, due dates and statistics, with
#      each of the 110 grades once, as parlova-schedule works them out from
#      the journals alone.
#   2. A conflict copy made on purpose: a copy of A's settings on a third
#      machine writes A's journal in B's folder while A writes its own.
#   3. Syncthing killed while it receives a long journal, and started
#      again; the program reads the folder with the half-made file in it.
#   4. kill -9 of the program while it appends, on either side: at most the
#      grade in flight is lost.
#
# Fails, saying what is missing, without syncthing or faketime.
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo; echo "=== $* ==="; }
HERE=$(cd "$(dirname "$0")" && pwd)

command -v syncthing >/dev/null ||
    fail "syncthing is not installed: this test needs Debian's 'syncthing' package (listed in scripts/lib.sh)"
command -v faketime >/dev/null ||
    fail "faketime is not installed: this test needs Debian's 'faketime' package (listed in scripts/lib.sh)"
for tool in curl jq setpriv; do
    command -v "$tool" >/dev/null || fail "$tool is not installed; the Syncthing harness needs it"
done
PROGRESS=${PARLOVA_TOOLS_DIR:?PARLOVA_TOOLS_DIR names the built tools}/parlova-progress
SCHEDULE=$PARLOVA_TOOLS_DIR/parlova-schedule
[[ -x $PROGRESS && -x $SCHEDULE ]] || fail "build parlova-progress and parlova-schedule first"

ST_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/parlova-sync.XXXXXX")
export ST_ROOT
# shellcheck source=../support/syncthing_harness.sh
source "$HERE/../support/syncthing_harness.sh"
T_START=$SECONDS

BANK="uuid:5f0c6f1e-8d1a-4c3e-9a57-2b1e6c0d9a11"
# The statistics of both machines are taken at one time, two hours from now.
NOW=$(( $(date +%s%3N) + 7200000 ))
# A sanitizer build's runtime must come first; libfaketime is preloaded before it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# run MACHINE ARGS...: parlova-progress as MACHINE, with its own settings and
# progress file; machine b's clock runs an hour ahead.
run() {
    local m=$1; shift
    local pre=()
    [[ $m == b ]] && pre=(faketime -f +1h)
    env XDG_CONFIG_HOME="$ST_ROOT/$m/config" XDG_DATA_HOME="$ST_ROOT/$m/data" "${pre[@]}" "$PROGRESS" "$@"
}
# grade MACHINE QUESTION... : grades each question, ratings cycling 1-4 from the question's number
grade() {
    local m=$1; shift
    local q
    for q in "$@"; do echo "$q $(( (q * 7) % 4 + 1 ))"; done | run "$m" grade --bank "$BANK" >/dev/null
}
merge() { run "$1" merge; }
show() { run "$1" show --bank "$BANK" --questions 200 --now "$NOW"; }
grades_of() { show "$1" | grep -c '^grade ' || true; }
# The cards a machine keeps, as parlova-schedule writes them.
cards_of() {
    show "$1" | sed -n 's/^card \([^ ]*\) \([^ ]*\) S=\([^ ]*\) D=\([^ ]*\) last=[^ ]* interval=\([^ ]*\) due=\([^ ]*\) reps=\([^ ]*\) lapses=\([^ ]*\)$/\1,\2,\3,\4,\5,\6,\7,\8/p' | LC_ALL=C sort
}
journal_cards() { "$SCHEDULE" journal "$1" | LC_ALL=C sort; }

# Both machines merged and agree with each other and with the journals.
converge() {
    local expected=$1 why=$2 sa sb ca cb ja
    st_wait_in_sync progress a b 120
    merge a >/dev/null; merge b >/dev/null
    # A merge may write grades no journal held (none expected): sync once more.
    st_wait_in_sync progress a b 120
    merge a >/dev/null; merge b >/dev/null
    sa=$(show a); sb=$(show b)
    if [[ "$sa" != "$sb" ]]; then
        diff <(echo "$sa") <(echo "$sb") | head -20 >&2
        fail "$why: the two machines do not agree"
    fi
    local n; n=$(grep -c '^grade ' <<<"$sa" || true)
    [[ $n == "$expected" ]] || fail "$why: $n grades kept, expected $expected"
    # Each grade once: no two alike in question, time, rating, device and
    # number (a copy of A's settings elsewhere may have used A's numbers
    # for grades of its own, which count).
    local twice
    twice=$(grep '^grade ' <<<"$sa" |
        sed 's/^grade \([^ ]*\) \([^ ]*\) time=\([^ ]*\) rating=\([^ ]*\) .* device=\([^ ]*\) seq=\([^ ]*\) .*/\1 \2 \3 \4 \5 \6/' |
        sort | uniq -d)
    [[ -z $twice ]] || fail "$why: grades counted twice: $twice"
    ca=$(cards_of a); ja=$(journal_cards "$FA")
    [[ "$ca" == "$ja" ]] || { diff <(echo "$ca") <(echo "$ja") | head -10 >&2; fail "$why: the cards differ from the journals' own replay"; }
    cb=$(journal_cards "$FB")
    [[ "$ja" == "$cb" ]] || fail "$why: the two folders' journals give different cards"
    echo "$why: both machines agree on $n grades, $(grep -c '^card ' <<<"$sa") cards, the statistics and the journals' replay"
}

#############################################################################
step "1. two engines, two folders; 110 grades given while the engines are stopped"
st_start a
st_start b
st_share progress "$ST_ROOT/sync" a b
FA=$(st_folder_path progress a); FB=$(st_folder_path progress b)
st_wait_in_sync progress a b 60
DEV_A=$(run a keep-in "$FA"); DEV_B=$(run b keep-in "$FB")
[[ -n $DEV_A && -n $DEV_B && $DEV_A != "$DEV_B" ]] || fail "device identities: '$DEV_A' '$DEV_B'"
# The engines can stop at any time; the journals never depend on them.
st_stop a; st_stop b
grade a $(seq 1 25); grade a $(seq 26 50)
grade b $(seq 51 100) $(seq 1 10)
[[ -f $FA/progress-$DEV_A.v2.journal && -f $FB/progress-$DEV_B.v2.journal ]] || fail "no journal written"
[[ $(grades_of a) == 50 && $(grades_of b) == 60 ]] || fail "before syncing: a $(grades_of a), b $(grades_of b)"
st_start a; st_start b
converge 110 "after the engines started"
# B's clock ran an hour ahead: its grades are later than A's, and kept.
a_last=$(show a | grep '^grade ' | grep "device=$DEV_A " | sed 's/.* time=\([0-9]*\) .*/\1/' | sort -n | tail -1)
b_first=$(show a | grep '^grade ' | grep "device=$DEV_B " | sed 's/.* time=\([0-9]*\) .*/\1/' | sort -n | head -1)
(( b_first > a_last + 50 * 60 * 1000 )) || fail "B's clock was not an hour ahead ($b_first vs $a_last)"

#############################################################################
step "2. a conflict copy made on purpose"
# A third machine with a copy of A's settings (the same device) writes A's
# journal in B's folder while A writes its own: the same file changed on
# two devices at once.
mkdir -p "$ST_ROOT/c"
cp -r "$ST_ROOT/a/config" "$ST_ROOT/c/config"
env XDG_CONFIG_HOME="$ST_ROOT/c/config" XDG_DATA_HOME="$ST_ROOT/c/data" "$PROGRESS" keep-in "$FB" >/dev/null
st_stop a; st_stop b
grade a 101 102
for q in 103 104; do echo "$q 3"; done |
    env XDG_CONFIG_HOME="$ST_ROOT/c/config" XDG_DATA_HOME="$ST_ROOT/c/data" "$PROGRESS" grade --bank "$BANK" >/dev/null
st_start a; st_start b
st_wait_in_sync progress a b 120
conflicts_a=$(st_conflicts "$FA"); conflicts_b=$(st_conflicts "$FB")
[[ -n $conflicts_a && $conflicts_a == "$conflicts_b" ]] || fail "expected the same conflict copy on both, got '$conflicts_a' / '$conflicts_b'"
echo "conflict copy: $conflicts_a"
converge 114 "with a conflict copy"
[[ $(st_conflicts "$FA") == "$conflicts_a" && $(st_conflicts "$FB") == "$conflicts_b" ]] || fail "a conflict copy was removed"

#############################################################################
step "3. Syncthing killed mid-transfer and started again"
# Another learner's program beside A (settings and progress file of its
# own) with a long history graded before it chose the folder: the first
# merge writes all of it to its journal at once, a transfer long enough to
# interrupt.
for q in $(seq 1 15000); do echo "$(( q % 3000 + 2000 )) $(( q % 4 + 1 ))"; done |
    env XDG_CONFIG_HOME="$ST_ROOT/h/config" XDG_DATA_HOME="$ST_ROOT/h/data" "$PROGRESS" grade --bank "$BANK" >/dev/null
DEV_H=$(env XDG_CONFIG_HOME="$ST_ROOT/h/config" XDG_DATA_HOME="$ST_ROOT/h/data" "$PROGRESS" keep-in "$FA")
st_api b PATCH "/rest/config/devices/$(st_device_id a)" '{"maxRecvKbps": 20}' >/dev/null
env XDG_CONFIG_HOME="$ST_ROOT/h/config" XDG_DATA_HOME="$ST_ROOT/h/data" "$PROGRESS" merge | grep -q 'exported 15000' ||
    fail "the long history was not written to its journal"
echo "$(stat -c %s "$FA/progress-$DEV_H.v2.journal") bytes of journal to send"
st_scan a progress
tmp="$FB/.syncthing.progress-$DEV_H.v2.journal.tmp"
for _ in $(seq 600); do [[ -e $tmp ]] && break; sleep 0.05; done
[[ -e $tmp ]] || fail "no transfer to catch: $tmp never appeared"
sleep 0.5
st_kill b
[[ -e $tmp ]] || fail "the transfer ended before the engine was killed"
echo "killed b's engine with $(du -k "$tmp" | cut -f1) KiB of $(basename "$tmp") received"
[[ ! -e $FB/progress-$DEV_H.v2.journal ]] || fail "a half-made journal appeared under its own name"
# The program reads the folder with the engine's half-made file in it.
merge b >/dev/null
[[ $(grades_of b) == 114 ]] || fail "b took grades from a half-made file"
st_start b
st_api b PATCH "/rest/config/devices/$(st_device_id a)" '{"maxRecvKbps": 0}' >/dev/null
converge 15114 "after the engine was killed and started again"

#############################################################################
step "4. kill -9 of the program while it appends, on either side"
# kill_grader PATTERN: the program itself, not faketime or the shell around it.
kill_grader() {
    local pid
    for pid in $(pgrep -f -- "$PROGRESS grade" || true); do
        [[ $(cat "/proc/$pid/comm" 2>/dev/null) == parlova-progres* ]] || continue
        kill -9 "$pid" 2>/dev/null || true
        echo "$pid"
    done
}
# own_grades MACHINE DEVICE: the grades of the machine's own device it keeps
own_grades() { show "$1" | grep '^grade ' | grep -c " device=$2 " || true; }
for m in a b; do
    dev=$([[ $m == a ]] && echo "$DEV_A" || echo "$DEV_B")
    before=$(own_grades "$m" "$dev")
    out="$ST_ROOT/$m/graded"
    : >"$out"
    # Grades as fast as the disk takes them until killed: more than an idle
    # machine gets through before the kill comes.
    (for q in $(seq 1000 9999); do echo "$q 3"; done | run "$m" grade --bank "$BANK" >"$out") &
    grader=$!
    for _ in $(seq 200); do [[ -s $out ]] && break; sleep 0.05; done
    sleep "0.$(( RANDOM % 5 + 1 ))"
    killed=$(kill_grader)
    wait "$grader" || true
    [[ -n $killed ]] || fail "$m: the program was not found to kill"
    for pid in $killed; do rm -f "/dev/shm/faketime_shm_$pid" "/dev/shm/sem.faketime_sem_$pid"; done
    acknowledged=$(tail -1 "$out" | sed -n 's/^graded //p'); acknowledged=${acknowledged:-0}
    (( acknowledged > 0 && acknowledged < 9000 )) || fail "$m: $acknowledged grades acknowledged before the kill"
    # The next start reads the journal: every acknowledged grade is there,
    # and at most the one in flight besides.
    merge "$m" >/dev/null
    delta=$(( $(own_grades "$m" "$dev") - before ))
    echo "$m: killed after $acknowledged grades acknowledged; $delta kept after the next start"
    (( delta == acknowledged || delta == acknowledged + 1 )) ||
        fail "$m: $acknowledged grades acknowledged but $delta kept"
    eval "killed_$m=$delta"
done
converge $(( 15114 + killed_a + killed_b )) "after the programs were killed"

st_stop a; st_stop b
echo
echo "ALL CHECKS PASSED in $(( SECONDS - T_START )) s"
