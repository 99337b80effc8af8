#!/bin/sh
# Idle resident memory (VmRSS) of keyRouter after start-up, printed beside two X hot-key
# daemons holding one binding each (sxhkd, xbindkeys; scripts/bench installs them first).
# Runs on a private Xvfb and device root.
#   bench/router_rss_bench.sh [BUILD_DIR]      (default: build)
set -u
build=$(cd "${1:-build}" && pwd) || exit 1
. "$(dirname "$0")/session.inc"

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
report() { # name pid
    kib=$(rss_kib "$2")
    if [ -n "$kib" ]; then
        pss=$(awk '/^Pss:/ { print $2 }' "/proc/$2/smaps_rollup" 2>/dev/null)
        anon=$(awk '/^Anonymous:/ { print $2 }' "/proc/$2/smaps_rollup" 2>/dev/null)
        awk -v n="$1" -v k="$kib" -v p="${pss:-0}" -v a="${anon:-0}" 'BEGIN {
            printf "%-10s VmRSS %6d KiB (%.2f MiB)   Pss %6d KiB   anonymous %6d KiB\n", n, k, k / 1024, p, a }'
    else
        printf "%-10s not running\n" "$1"
    fi
}

install_peers
start_display

"$build/bin/devhost" >/dev/null 2>&1 &
pids="$pids $!"
sleep 1
"$build/bin/keyRouter" &
router=$!
pids="$pids $router"
sleep 4  # one second's pause at start, then idle

start_peers
sleep 2

report keyRouter "$router"
[ -n "${sx:-}" ] && report sxhkd "$sx" || echo "sxhkd      not available"
[ -n "${xb:-}" ] && report xbindkeys "$xb" || echo "xbindkeys  not available"
echo "goal: keyRouter <= 4 MiB"
# Machine-readable line for scripts/bench: figure|this project|floor or peer|goal.
ours=$(rss_kib "$router")
peer=$( [ -n "${sx:-}" ] && rss_kib "$sx" )
echo "BENCH|keyRouter idle VmRSS beside sxhkd (KiB)|${ours:--}|${peer:--}|<= 4096"
peer=$( [ -n "${xb:-}" ] && rss_kib "$xb" )
echo "BENCH|keyRouter idle VmRSS beside xbindkeys (KiB)|${ours:--}|${peer:--}|<= 4096"
