#!/usr/bin/env bash
# The Debian package end to end. scripts/package packages the existing build into a temporary
# folder; lintian reports no error and no warning; dpkg installs the package into an empty root
# of its own and removes and purges it again, leaving nothing behind; and logins on a private
# Xvfb run the autostart entry's command from that root as a desktop would: it starts nothing
# for a user who never turned keyWarden on, and the device host and keyRouter once the user
# started keyWarden from the menu.
#
# An empty root is a clean system that dpkg really installs into and removes from, without
# touching this machine's own packages: the package has no maintainer scripts (checked below),
# so nothing would run differently on a real system, and the root holds nothing else, so what
# stays behind is exactly what the package left.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${KW_BUILD_DIR:-$top/build}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kwpackagetest.XXXXXX")
root=$tmp/root
failures=0
xvfb=""

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
section() { echo "== $(date +%T) $*"; }

# Processes whose program lies in the temporary root: the installed programs a test started.
# One find reads every /proc/PID/exe link; a readlink per process is far too slow to poll with.
programs_matching() { find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$1" 2>/dev/null | cut -d/ -f3; }
installed_pids() { programs_matching "$root/*"; }
running() { [ -n "$(programs_matching "$root/usr/lib/keywarden/$1")" ]; } # NAME
wait_until() { # SECONDS COMMAND...: polls the command every 0.1 s
  local tries=$(($1 * 10))
  shift
  while ((tries-- > 0)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}
stop_installed() {
  local pids
  pids=$(installed_pids)
  [ -n "$pids" ] || return 0
  kill $pids 2>/dev/null
  wait_until 5 test -z "$(installed_pids)" || kill -9 $(installed_pids) 2>/dev/null
  wait_until 5 test -z "$(installed_pids)"
}
cleanup() {
  stop_installed
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

section "scripts/package"
deb=$("$top/scripts/package" --no-build "$tmp/out") || {
  echo "FAIL: scripts/package"
  exit 1
}
case $deb in "$tmp/out/"*.deb) ;; *) fail "scripts/package printed '$deb'" ;; esac
[ -f "$deb" ] || { echo "FAIL: no package at $deb"; exit 1; }

section "lintian"
if ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$tmp/lintian.txt" 2>&1; then
  cat "$tmp/lintian.txt"
  fail "lintian reports errors or warnings"
fi

section "contents"
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' >"$tmp/files"
# Only names that say whose they are in /usr/bin, and no generic program name anywhere on PATH.
bad_bin=$(grep '^/usr/bin/.' "$tmp/files" | grep -vE '^/usr/bin/(keyWarden|keyRouter|keywarden-[a-z-]+)$')
[ -z "$bad_bin" ] || fail "generic names in /usr/bin: $bad_bin"
for name in devhost rotate macroplay touchfeed; do
  grep -qx "/usr/lib/keywarden/$name" "$tmp/files" || fail "$name is not in /usr/lib/keywarden"
done
# No maintainer scripts: what dpkg does in the temporary root is all an installation does.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -vxE '|control|md5sums|conffiles')
[ -z "$scripts" ] || fail "maintainer scripts: $scripts"
# Qt's platform plugins are loaded at run time, so no library dependency brings them: the
# Wayland one must be named.
dpkg-deb --field "$deb" Depends | tr ',' '\n' | grep -qE '^ *qt6-wayland( |$)' ||
  fail "the package does not depend on qt6-wayland (keyWarden's window in a Wayland session)"
# The dependencies can be met on this machine (a simulation: nothing is installed).
apt-get install --simulate --no-install-recommends "$deb" >"$tmp/apt.txt" 2>&1 ||
  { cat "$tmp/apt.txt"; fail "apt cannot satisfy the package's dependencies"; }

section "install into an empty root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
outside_admin() { (cd "$root" && find . ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*' | LC_ALL=C sort); }
outside_admin >"$tmp/before"
dpkg() { command dpkg --root="$root" --force-depends "$@" >>"$tmp/dpkg.txt" 2>&1; }
if ! dpkg --install "$deb"; then
  cat "$tmp/dpkg.txt"
  echo "FAIL: dpkg --install"
  exit 1
fi
while read -r file; do
  [ -e "$root$file" ] || [ -L "$root$file" ] || fail "not installed: $file"
done <"$tmp/files"
command dpkg-query --root="$root" -W -f='${Conffiles}\n' keywarden |
  grep -q '^ /etc/xdg/autostart/keywarden-session.desktop ' ||
  fail "the autostart entry is not a conffile"

section "login"
Xvfb -displayfd 3 -nolisten tcp -screen 0 240x320x24 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
wait_until 30 test -s "$tmp/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
home=$tmp/home
mkdir -m 700 "$home" "$tmp/run"
user_env=(env -i HOME="$home" USER=root LOGNAME=root LANG=C.UTF-8 PATH="$root/usr/bin:/usr/bin:/bin"
  DISPLAY=":$(head -n 1 "$tmp/display")" XDG_RUNTIME_DIR="$tmp/run" QT_QPA_PLATFORM=xcb)
entry_value() { sed -n "s/^$2=//p" "$root$1" | head -n 1; }
autostart=/etc/xdg/autostart/keywarden-session.desktop
# What a desktop does with an autostart entry: skip it when hidden or when TryExec is not found,
# else run Exec (no field codes or quotes in ours) as the user.
login() {
  [ "$(entry_value $autostart Hidden)" != true ] || return 0
  "${user_env[@]}" sh -c 'command -v "$1" >/dev/null' - "$(entry_value $autostart TryExec)" || return 0
  read -ra command <<<"$(entry_value $autostart Exec)"
  "${user_env[@]}" "${command[@]}" >>"$tmp/session.txt" 2>&1 &
}
logout() { stop_installed; }

# A user who never turned keyWarden on: nothing runs, nothing is written to their home.
login
sleep 3
[ -z "$(installed_pids)" ] || fail "programs run after the login of a user who never turned keyWarden on: $(installed_pids)"
[ -z "$(ls -A "$home")" ] || fail "the login wrote to the home folder: $(cd "$home" && find .)"
logout

# The user starts keyWarden from the menu: it runs with the device host and keyRouter, and
# keyWarden is turned on from then on.
read -ra menu <<<"$(entry_value /usr/share/applications/keywarden.desktop Exec)"
"${user_env[@]}" "${menu[@]}" >>"$tmp/session.txt" 2>&1 &
for program in devhost keyWarden keyRouter; do
  wait_until 30 running $program || fail "$program does not run after keyWarden was started from the menu"
done
[ -f "$home/.config/keywarden/start-at-login" ] || fail "starting keyWarden did not turn it on"
logout

# The next login starts the device host and keyRouter, which the device host finds installed.
login
for program in devhost keyRouter; do
  wait_until 30 running $program || fail "$program does not run after the login of a user who turned keyWarden on"
done
running keyWarden && fail "the login started the settings program"
device=$home/.local/share/keywarden/device
for pair in "Program Files/keyWARDEN/keyRouter.exe=usr/lib/keywarden/keyRouter" \
  "Program Files/keyWARDEN/keyWarden.htm=usr/share/keywarden/keyWarden.htm" \
  "Windows/tapShim.dll=usr/lib/keywarden/tapShim.so"; do
  [ "$(readlink "$device/${pair%%=*}")" = "$root/${pair#*=}" ] ||
    fail "device root: ${pair%%=*} -> $(readlink "$device/${pair%%=*}"), not the installed ${pair#*=}"
done
logout

# Turned off again: the next login starts nothing.
"${user_env[@]}" keywarden-session --off || fail "keywarden-session --off"
login
sleep 3
[ -z "$(installed_pids)" ] || fail "programs run after the login of a user who turned keyWarden off"
logout
kill "$xvfb" 2>/dev/null
xvfb=""

section "remove and purge"
dpkg --remove keywarden || fail "dpkg --remove"
# Removing keeps the changed-or-not conffile, as Debian does; it names a program that is gone
# (TryExec), so desktops skip it.
outside_admin >"$tmp/removed"
left=$(comm -13 "$tmp/before" "$tmp/removed" | grep -vxE '\./etc|\./etc/xdg|\./etc/xdg/autostart|\.'"$autostart")
[ -z "$left" ] || fail "left behind by dpkg --remove: $left"
[ -z "$(comm -23 "$tmp/before" "$tmp/removed")" ] || fail "dpkg --remove took away what was there before"
dpkg --purge keywarden || fail "dpkg --purge"
outside_admin >"$tmp/purged"
cmp -s "$tmp/before" "$tmp/purged" || fail "left behind by dpkg --purge: $(comm -13 "$tmp/before" "$tmp/purged")"

if ((failures)); then
  echo "session output:"
  cat "$tmp/session.txt" 2>/dev/null
  echo "$failures check(s) failed"
  exit 1
fi
echo "all package checks passed"
