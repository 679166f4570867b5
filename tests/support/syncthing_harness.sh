# shellcheck shell=bash
# syncthing_harness.sh - drive real Syncthing instances on loopback from bash
# tests: each instance with its own home, ports and API key, global and local
# discovery, relays, NAT and usage reporting off, introduced to the others
# by device ID with an explicit loopback address.
#
# What the engine does that readers must expect (Syncthing 1.19): a received
# file is written to ".syncthing.NAME.tmp" and renamed over NAME, whose name
# is missing for a few milliseconds in between; a file changed on two
# devices at once leaves "NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVID7.ext"
# (the suffix names the winning device; the copy holds the losing edit) on
# both; a torn last line is synced as it is; libfaketime does not change
# Syncthing's clock (Go reads it directly).
#
#   source syncthing_harness.sh  # installs an EXIT/INT/TERM trap -> st_cleanup
#   st_start alice; st_start bob
#   st_share journal "$ST_ROOT/data" alice bob   # alice -> $ST_ROOT/data/alice ...
#   echo x >> "$(st_folder_path journal alice)/alice.jnl"
#   st_wait_in_sync journal alice bob 60
#   st_cleanup
#
# Tunables (environment, read when a function runs):
#   ST_BIN        syncthing binary                      (syncthing)
#   ST_ROOT       state root; one dir per instance      (mktemp -d /tmp/st-harness.XXXXXX)
#   ST_KEEP=1     keep ST_ROOT on cleanup (always kept when the shell exits non-zero)
#   ST_NO_TRAP=1  do not install the cleanup trap when sourced
#   ST_PDEATHSIG  1 = SIGKILL syncthing if the starting shell dies (default 1 if setpriv exists)
#   ST_GOMAXPROCS Go threads per instance                (1; the box is small)
#   ST_RESCAN_S   folder full-rescan interval            (10)
#   ST_WATCH_DELAY_S fs watcher aggregation delay        (1)
#   ST_RECONNECT_S reconnect interval (2); ST_START_TIMEOUT (30 s); ST_CURL_TIMEOUT (60 s)
#   ST_ENV_<NAME> extra "VAR=value ..." for instance NAME only, e.g.
#                 ST_ENV_bob="LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 FAKETIME=+1h"
#
# Per-instance state lives in files ($ST_ROOT/<name>/{home,pid,gui_port,bep_port,apikey,id,log}),
# so query helpers also work from subshells.  st_start itself must run in the
# long-lived shell (not inside $(...) or ( )) when ST_PDEATHSIG=1.

set -euo pipefail

: "${ST_BIN:=syncthing}"
if [[ -z "${ST_ROOT:-}" ]]; then
    ST_ROOT=$(mktemp -d /tmp/st-harness.XXXXXX)
fi
mkdir -p "$ST_ROOT"
export ST_ROOT ST_BIN

_st_die() { echo "harness: $*" >&2; return 1; }
_st_log() { [[ "${ST_QUIET:-0}" == 1 ]] || echo "harness: $*" >&2; }
_st_dir() { echo "$ST_ROOT/$1"; }
_st_get() { # _st_get NAME KEY
    local f="$ST_ROOT/$1/$2"
    [[ -f "$f" ]] || _st_die "instance '$1' has no '$2' (was st_start $1 run?)" || return 1
    cat "$f"
}
_st_alive() { # _st_alive NAME -> 0 if our syncthing for NAME is running
    local pid home
    pid=$(cat "$ST_ROOT/$1/pid" 2>/dev/null) || return 1
    home="$ST_ROOT/$1/home"
    [[ -r /proc/$pid/cmdline ]] || return 1
    # guard against pid reuse: cmdline must name our home dir
    grep -qzxF -- "--home=$home" /proc/"$pid"/cmdline 2>/dev/null || return 1
    [[ "$(awk '{print $3}' /proc/"$pid"/stat 2>/dev/null)" != Z ]]
}

# Pick a TCP port nobody listens on and we have not handed out yet.
_st_free_port() {
    local p used
    used=$(ss -Htan 2>/dev/null | awk '{print $4}' | sed 's/.*://' | sort -u)
    for _ in $(seq 200); do
        p=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
        grep -qx "$p" <<<"$used" && continue
        grep -qsx "$p" "$ST_ROOT/.ports" && continue
        echo "$p" >>"$ST_ROOT/.ports"
        echo "$p"; return 0
    done
    _st_die "no free port found"
}

# st_api NAME METHOD PATH [JSON]  -> body on stdout; non-2xx is an error (body on stderr)
st_api() {
    local name=$1 method=$2 path=$3 data=${4-} port key out code
    port=$(_st_get "$name" gui_port) && key=$(_st_get "$name" apikey) || return 1
    local args=(-sS --noproxy '*' -m "${ST_CURL_TIMEOUT:-60}" -X "$method"
                -H "X-API-Key: $key" -w '\n%{http_code}')
    [[ -n "$data" ]] && args+=(-H 'Content-Type: application/json' --data-binary "$data")
    out=$(curl "${args[@]}" "http://127.0.0.1:$port$path") || {
        _st_die "$name: curl $method $path failed"; return 1; }
    code=${out##*$'\n'}; out=${out%$'\n'*}
    if [[ "$code" != 2* ]]; then
        _st_die "$name: $method $path -> HTTP $code: $out"; return 1
    fi
    printf '%s\n' "$out"
}

_st_write_config() { # NAME -- (re)write config.xml with our ports/key/options
    local name=$1 d id gui bep key
    d=$(_st_dir "$name"); id=$(cat "$d/id"); gui=$(cat "$d/gui_port")
    bep=$(cat "$d/bep_port"); key=$(cat "$d/apikey")
    # Minimal config: Syncthing fills in every omitted element with its default.
    cat >"$d/home/config.xml" <<EOF
<configuration version="36">
    <device id="$id" name="$name" compression="metadata">
        <address>dynamic</address>
    </device>
    <gui enabled="true" tls="false" debugging="false">
        <address>127.0.0.1:$gui</address>
        <apikey>$key</apikey>
    </gui>
    <options>
        <listenAddress>tcp://127.0.0.1:$bep</listenAddress>
        <globalAnnounceEnabled>false</globalAnnounceEnabled>
        <localAnnounceEnabled>false</localAnnounceEnabled>
        <relaysEnabled>false</relaysEnabled>
        <natEnabled>false</natEnabled>
        <urAccepted>-1</urAccepted>
        <urSeen>3</urSeen>
        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
        <crashReportingEnabled>false</crashReportingEnabled>
        <startBrowser>false</startBrowser>
        <restartOnWakeup>false</restartOnWakeup>
        <reconnectionIntervalS>${ST_RECONNECT_S:-2}</reconnectionIntervalS>
        <stunKeepaliveStartS>0</stunKeepaliveStartS>
        <announceLANAddresses>false</announceLANAddresses>
        <setLowPriority>true</setLowPriority>
        <limitBandwidthInLan>true</limitBandwidthInLan>  <!-- else rate limits ignore loopback -->
    </options>
</configuration>
EOF
}

# st_start NAME : first call creates keys+config, later calls restart with the same identity/ports.
st_start() {
    local name=$1 d first=0 attempt
    d=$(_st_dir "$name")
    if _st_alive "$name"; then _st_die "$name already running"; return 1; fi
    if [[ ! -f "$d/id" ]]; then
        first=1
        mkdir -p "$d/home"
        "$ST_BIN" generate --home="$d/home" --no-default-folder >"$d/generate.log" 2>&1 ||
            { cat "$d/generate.log" >&2; _st_die "$name: generate failed"; return 1; }
        sed -n 's/.*Device ID: *\([A-Z0-9-]*\).*/\1/p' "$d/generate.log" | head -1 >"$d/id"
        [[ -s "$d/id" ]] || "$ST_BIN" serve --home="$d/home" --device-id >"$d/id"
        head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' >"$d/apikey"
    fi
    for attempt in 1 2 3; do
        if [[ $first == 1 || ! -f "$d/gui_port" ]]; then
            _st_free_port >"$d/gui_port"; _st_free_port >"$d/bep_port"
            _st_write_config "$name"
        fi
        _st_launch "$name" && return 0
        # Only a brand-new instance may move to other ports (peers know the old ones).
        [[ $first == 1 ]] || break
        _st_log "$name: start attempt $attempt failed, retrying on other ports"
        _st_kill_pid "$name"
    done
    echo "harness: $name: could not start; log tail:" >&2; tail -n 30 "$d/log" >&2; return 1
}

_st_launch() {
    local name=$1 d pre=() envvar extra
    d=$(_st_dir "$name")
    envvar="ST_ENV_$name"; extra=${!envvar:-}
    if [[ "${ST_PDEATHSIG:-1}" == 1 ]] && command -v setpriv >/dev/null; then
        if [[ "$BASHPID" != "$$" ]]; then
            _st_die "st_start $name called from a subshell; with ST_PDEATHSIG=1 syncthing would die with it"
            return 1
        fi
        pre=(setpriv --pdeathsig KILL)
    fi
    echo "=== start $(date +%T.%N) ===" >>"$d/log"
    # shellcheck disable=SC2086  # $extra is a word list of VAR=value
    env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
        STMONITORED=yes STNODEFAULTFOLDER=1 STNOUPGRADE=1 STNORESTART=1 STHASHING="${STHASHING:-minio}" \
        GOMAXPROCS="${ST_GOMAXPROCS:-1}" $extra \
        "${pre[@]}" "$ST_BIN" serve --home="$d/home" --no-browser --no-restart \
        --no-default-folder --gui-address="127.0.0.1:$(cat "$d/gui_port")" \
        --logflags=3 >>"$d/log" 2>&1 </dev/null &
    local pid=$! child
    disown "$pid" 2>/dev/null || true   # no "Killed" job notices; liveness is read from /proc
    echo "$pid" >"$d/pid"; rm -f "$d/mpid"
    # 1.19 runs a monitor parent + engine child unless STMONITORED is set.  If a
    # version ignores it, track the engine (kill -9 must hit the engine) and the monitor.
    _st_wait_up "$name" "${ST_START_TIMEOUT:-30}" || return 1
    child=$(pgrep -P "$pid" -f -- "--home=$d/home" 2>/dev/null | head -1 || true)
    if [[ -n "$child" ]]; then echo "$pid" >"$d/mpid"; echo "$child" >"$d/pid"; fi
}

# Wait until REST answers and the BEP listener is bound without error.
_st_wait_up() {
    local name=$1 timeout=$2 end st bep err pid
    end=$(( SECONDS + timeout )); pid=$(cat "$ST_ROOT/$name/pid"); bep="tcp://127.0.0.1:$(cat "$ST_ROOT/$name/bep_port")"
    while (( SECONDS < end )); do
        # not _st_alive: right after fork the cmdline may not show syncthing yet
        [[ -r /proc/$pid/stat && "$(awk '{print $3}' /proc/"$pid"/stat 2>/dev/null)" != Z ]] ||
            { _st_log "$name: process exited during startup"; return 1; }
        if st=$(ST_QUIET=1 st_api "$name" GET /rest/system/status 2>/dev/null); then
            err=$(jq -r --arg a "$bep" '.connectionServiceStatus[$a] | if . == null then "pending" else (.error // "") end' <<<"$st")
            if [[ -z "$err" ]]; then return 0; fi
            if [[ "$err" != pending ]]; then _st_log "$name: listener $bep: $err"; return 1; fi
        fi
        sleep 0.2
    done
    _st_log "$name: REST/listener not up after ${timeout}s"; return 1
}

st_device_id() { _st_get "$1" id; }
st_gui_url()   { echo "http://127.0.0.1:$(_st_get "$1" gui_port)"; }
st_bep_addr()  { echo "tcp://127.0.0.1:$(_st_get "$1" bep_port)"; }
st_pid()       { _st_get "$1" pid; }
st_log()       { echo "$ST_ROOT/$1/log"; }

# st_introduce A B : each learns the other by ID with an explicit loopback address.
st_introduce() {
    local a=$1 b=$2 x y body
    for x in "$a" "$b"; do
        y=$([[ $x == "$a" ]] && echo "$b" || echo "$a")
        body=$(jq -nc --arg id "$(st_device_id "$y")" --arg n "$y" --arg addr "$(st_bep_addr "$y")" \
            '{deviceID:$id, name:$n, addresses:[$addr], compression:"metadata",
              autoAcceptFolders:false, paused:false, introducer:false}')
        st_api "$x" POST /rest/config/devices "$body" >/dev/null
    done
}

# st_add_folder NAME FOLDER_ID PATH PEER... : low-level; explicit path for this instance.
st_add_folder() {
    local name=$1 fid=$2 path=$3; shift 3
    local devs body p
    # Syncthing creates .stfolder itself on add; removing it later stops the folder
    # ("folder marker missing").  Creating it here makes the order irrelevant.
    mkdir -p "$path/.stfolder"
    devs=$(for p in "$name" "$@"; do st_device_id "$p"; done | jq -R '{deviceID:.}' | jq -sc .)
    body=$(jq -nc --arg id "$fid" --arg path "$path" --argjson devs "$devs" \
        --argjson rescan "${ST_RESCAN_S:-10}" --argjson delay "${ST_WATCH_DELAY_S:-1}" \
        '{id:$id, label:$id, path:$path, type:"sendreceive", devices:$devs,
          rescanIntervalS:$rescan, fsWatcherEnabled:true, fsWatcherDelayS:$delay,
          ignorePerms:true, versioning:{type:""}, pullerPauseS:1, maxConflicts:-1,
          order:"oldestFirst", paused:false, markerName:".stfolder"}')
    st_api "$name" POST /rest/config/folders "$body" >/dev/null
}

# st_folder_path FOLDER_ID NAME : where st_share put NAME's copy.
st_folder_path() { _st_get "$2" "folder.$1"; }

# st_share FOLDER_ID DIR NAME... : introduce all pairs, share FOLDER_ID; NAME's copy is DIR/NAME.
st_share() {
    local fid=$1 dir=$2; shift 2
    local n m peers
    for n in "$@"; do for m in "$@"; do [[ "$n" < "$m" ]] && st_introduce "$n" "$m"; done; done
    for n in "$@"; do
        peers=(); for m in "$@"; do [[ $m != "$n" ]] && peers+=("$m"); done
        mkdir -p "$dir/$n"; echo "$dir/$n" >"$ST_ROOT/$n/folder.$fid"
        st_add_folder "$n" "$fid" "$dir/$n" "${peers[@]}"
    done
}

# st_ignore NAME FOLDER_ID PATTERN... : replace .stignore (local, not synced).
st_ignore() {
    local name=$1 fid=$2; shift 2
    st_api "$name" POST "/rest/db/ignores?folder=$fid" \
        "$(printf '%s\n' "$@" | jq -R . | jq -sc '{ignore:.}')" >/dev/null
}

st_scan() { st_api "$1" POST "/rest/db/scan?folder=$2" >/dev/null; }  # blocks until the scan is done

# _st_get_json NAME PATH... : one curl for several GETs, bodies concatenated (JSON stream)
_st_get_json() {
    local name=$1; shift
    local port key p urls=()
    port=$(_st_get "$name" gui_port) && key=$(_st_get "$name" apikey) || return 1
    for p in "$@"; do urls+=("http://127.0.0.1:$port$p"); done
    curl -sS --fail --noproxy '*' -m "${ST_CURL_TIMEOUT:-60}" -H "X-API-Key: $key" "${urls[@]}"
}

# One snapshot of folder FID on A and B; prints "OK" or the first reason it is not in sync.
# Process spawns are expensive on a loaded box, so: one curl per side, one jq in total.
_st_sync_check() {
    local fid=$1 a=$2 b=$3 ida=$4 idb=$5 ja jb
    ja=$(_st_get_json "$a" /rest/system/connections "/rest/db/status?folder=$fid" \
            "/rest/db/completion?folder=$fid&device=$idb") || { echo "$a: REST failed"; return 0; }
    jb=$(_st_get_json "$b" /rest/system/connections "/rest/db/status?folder=$fid" \
            "/rest/db/completion?folder=$fid&device=$ida") || { echo "$b: REST failed"; return 0; }
    printf '%s\n%s\n' "$ja" "$jb" | jq -rs --arg a "$a" --arg b "$b" --arg ida "$ida" --arg idb "$idb" '
      def side($n; $peer; $pid; $c; $s; $k):
        if ($c.connections[$pid].connected // false) | not then "\($n) not connected to \($peer)"
        elif $s.state != "idle" or $s.needTotalItems != 0 or $s.pullErrors != 0
             or $s.localBytes != $s.globalBytes or $s.localFiles != $s.globalFiles
          then "\($n): \($s | {state, needTotalItems, pullErrors, localFiles, globalFiles, localBytes, globalBytes} | tojson)"
        elif $k.completion != 100 or $k.needBytes != 0 or $k.needItems != 0 or $k.needDeletes != 0
          then "\($n) sees \($peer) at \($k | tojson)"
        else empty end;
      def g($s): [$s.globalFiles, $s.globalBytes, $s.globalDeleted, $s.globalDirectories];
      if length != 6 then "unexpected REST answer"
      else ([side($a; $b; $idb; .[0]; .[1]; .[2]), side($b; $a; $ida; .[3]; .[4]; .[5]),
             (if g(.[1]) != g(.[4]) then "global views differ: \($a) \(g(.[1])) vs \($b) \(g(.[4]))" else empty end)]
            | first // "OK") end'
}

# st_wait_in_sync FOLDER_ID A B [TIMEOUT_S=60]
# Forces a scan on both sides first (so just-written files count), then needs two
# consecutive clean snapshots.
st_wait_in_sync() {
    local fid=$1 a=$2 b=$3 timeout=${4:-60} end why="" ok=0 t0=$SECONDS ida idb
    end=$(( SECONDS + timeout )); ida=$(st_device_id "$a"); idb=$(st_device_id "$b")
    st_scan "$a" "$fid"; st_scan "$b" "$fid"
    while (( SECONDS < end )); do
        why=$(_st_sync_check "$fid" "$a" "$b" "$ida" "$idb" 2>&1) || why="check failed: $why"
        if [[ "$why" == OK ]]; then
            ok=$((ok + 1)); (( ok >= 2 )) && { _st_log "$fid: $a<->$b in sync after $((SECONDS - t0))s"; return 0; }
            sleep 0.2; continue
        fi
        ok=0; sleep 0.3
    done
    echo "harness: TIMEOUT after ${timeout}s waiting for folder '$fid' in sync between $a and $b: $why" >&2
    local n
    for n in "$a" "$b"; do
        echo "--- $n status: $(st_api "$n" GET "/rest/db/status?folder=$fid" 2>&1 | jq -c . 2>/dev/null)" >&2
        echo "--- $n folder errors: $(st_api "$n" GET "/rest/folder/errors?folder=$fid" 2>&1 | jq -c . 2>/dev/null)" >&2
        echo "--- $n log tail:" >&2; tail -n 15 "$(st_log "$n")" >&2
    done
    return 1
}

_st_kill_pid() { # NAME [SIG]
    local pid mpid; pid=$(cat "$ST_ROOT/$1/pid" 2>/dev/null) || return 0
    if _st_alive "$1"; then kill -"${2:-KILL}" "$pid" 2>/dev/null || true; fi
    # a monitor parent (if any) is only reaped on full cleanup / KILL
    if [[ "${2:-KILL}" == KILL && -f "$ST_ROOT/$1/mpid" ]]; then
        mpid=$(cat "$ST_ROOT/$1/mpid")
        if grep -qzxF -- "--home=$ST_ROOT/$1/home" /proc/"$mpid"/cmdline 2>/dev/null; then
            kill -KILL "$mpid" 2>/dev/null || true
        fi
    fi
    for _ in $(seq 100); do _st_alive "$1" || break; sleep 0.1; done
    _st_alive "$1" && return 1
    _st_shm_sweep "$pid" "${mpid:-}"
}

# libfaketime (if preloaded) leaves /dev/shm/{faketime_shm,sem.faketime_sem}_<pid> behind on kill -9
_st_shm_sweep() {
    local p
    for p in "$@"; do
        [[ -n "$p" && ! -e /proc/$p ]] && rm -f "/dev/shm/faketime_shm_$p" "/dev/shm/sem.faketime_sem_$p"
    done
    return 0
}

# st_stop NAME : graceful (REST shutdown), falls back to TERM then KILL.
st_stop() {
    local name=$1
    _st_alive "$name" || return 0
    st_api "$name" POST /rest/system/shutdown >/dev/null 2>&1 || true
    for _ in $(seq 100); do
        _st_alive "$name" || { _st_shm_sweep "$(st_pid "$name")"; return 0; }
        sleep 0.1
    done
    _st_log "$name: did not stop in 10s, TERM"; _st_kill_pid "$name" TERM || _st_kill_pid "$name" KILL
}
st_kill()    { _st_kill_pid "$1" KILL; }                       # crash: kill -9
st_restart() { st_stop "$1"; st_start "$1"; }
st_freeze()  { kill -STOP "$(st_pid "$1")"; }                   # engine frozen, sockets stay open
st_thaw()    { kill -CONT "$(st_pid "$1")"; }
# Disconnect without stopping: both ends keep scanning locally but exchange nothing.
st_pause_device()  { st_api "$1" POST "/rest/system/pause?device=$(st_device_id "$2")" >/dev/null; }
st_resume_device() { st_api "$1" POST "/rest/system/resume?device=$(st_device_id "$2")" >/dev/null; }
st_pause_folder()  { st_api "$1" PATCH "/rest/config/folders/$2" '{"paused":true}' >/dev/null; }
st_resume_folder() { st_api "$1" PATCH "/rest/config/folders/$2" '{"paused":false}' >/dev/null; }

# st_tree_digest DIR : content digest of the user-visible tree (no marker, no syncthing temps)
st_tree_digest() {
    (cd "$1" && find . -type f ! -path './.stfolder/*' ! -name '.syncthing.*.tmp' ! -name '.stignore' \
        -print0 | LC_ALL=C sort -z | xargs -0r sha256sum) | sha256sum | cut -d' ' -f1
}
st_conflicts() { find "$1" -name '*.sync-conflict-*' ! -path '*/.stfolder/*' -printf '%P\n' | LC_ALL=C sort; }

# st_cleanup [RC] : kill every instance of ST_ROOT; delete ST_ROOT unless ST_KEEP=1 or RC != 0
st_cleanup() {
    local rc=${1:-0} d name
    for d in "$ST_ROOT"/*/; do
        [[ -f "$d/pid" ]] || continue
        name=$(basename "$d")
        if _st_alive "$name"; then kill -CONT "$(cat "$d/pid")" 2>/dev/null || true; _st_kill_pid "$name" KILL; fi
    done
    if [[ "${ST_KEEP:-0}" == 1 || "$rc" != 0 ]]; then
        echo "harness: state and logs kept in $ST_ROOT" >&2
    else
        rm -rf "$ST_ROOT"
    fi
}

if [[ "${ST_NO_TRAP:-0}" != 1 ]]; then
    trap 'rc=$?; st_cleanup "$rc"; exit "$rc"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
fi
