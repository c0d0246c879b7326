#!/usr/bin/env bash
# run_installer_test.sh <build dir> <source dir>
# The per-user .run installer, in a private HOME, with a stand-in program that records how
# it was started (the real program is updated end to end in update_e2e_test): fresh
# install, upgrades with one rollback version kept, the passive update's wait for the
# running copy, failures before the switch, a damaged archive, and --uninstall.
set -uo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
case=setup

# An installed tree whose program only writes its arguments, one per line, to $STARTS.
cmake --install "$build" --prefix "$work/tree" >/dev/null || { echo "cmake --install failed"; exit 1; }
cat >"$work/tree/bin/velmora" <<'PROGRAM'
#!/bin/sh
{
  echo "start $(readlink -f "$0")"
  for a in "$@"; do echo "arg $a"; done
  [ -z "${VELMORA_UPDATE_FAILED+set}" ] || echo "told that $VELMORA_UPDATE_FAILED failed"
} >>"$STARTS"
PROGRAM
chmod 755 "$work/tree/bin/velmora"
arch=$(uname -m)
for v in 2.0.2 2.0.3 2.0.4; do
  "$source/packaging/make-run-installer" "$work/tree" $v "$arch" "$work/Velmora-$v.run" || exit 1
done

fresh_home() {
  export HOME=$work/home-$case XDG_DATA_HOME=$work/home-$case/data XDG_CONFIG_HOME=$work/home-$case/config
  export XDG_RUNTIME_DIR=$work/home-$case/run STARTS=$work/home-$case/starts
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/com.velmora.desktop"
  echo '{}' >"$XDG_CONFIG_HOME/com.velmora.desktop/.window-state.json"
  : >"$STARTS"
  lib=$HOME/.local/lib/velmora
}
install_quietly() { sh "$work/Velmora-$1.run" </dev/null >/dev/null 2>"$work/stderr"; }
# Waits up to 30 s for the stand-in to have been started (it runs detached).
wait_started() {
  for _ in $(seq 300); do grep -q '^start' "$STARTS" && return 0; sleep 0.1; done
  return 1
}
expect_current() { [[ $(readlink "$lib/current") == "$1" ]] || fail "current is '$(readlink "$lib/current")', expected $1"; }
expect_versions() {  # the version folders, sorted
  local got
  got=$(cd "$lib" && ls -d [0-9]* 2>/dev/null | sort | tr '\n' ' ')
  [[ $got == "$* " ]] || fail "versions '$got', expected '$* '"
}

case=fresh-install
fresh_home
install_quietly 2.0.2 || fail "status $? $(cat "$work/stderr")"
expect_current 2.0.2
expect_versions 2.0.2
[[ $(readlink -f "$HOME/.local/bin/velmora") == "$lib/2.0.2/bin/velmora" ]] || fail "~/.local/bin/velmora does not lead to 2.0.2"
desktop=$XDG_DATA_HOME/applications/com.velmora.desktop.desktop
grep -qx "Exec=\"$HOME/.local/bin/velmora\" %u" "$desktop" || fail "Exec is not the installed program: $(grep ^Exec "$desktop")"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
[[ -f $XDG_DATA_HOME/icons/hicolor/256x256/apps/com.velmora.desktop.png && \
   -f $XDG_DATA_HOME/icons/hicolor/scalable/apps/com.velmora.desktop.svg && \
   -f $XDG_DATA_HOME/metainfo/com.velmora.desktop.metainfo.xml ]] || fail "icons or metainfo missing"
[[ ! -s $STARTS ]] || fail "an interactive install started the program"

case=upgrades-keep-one-previous
fresh_home
install_quietly 2.0.2 && install_quietly 2.0.3 || fail "install failed"
expect_current 2.0.3
expect_versions 2.0.2 2.0.3
install_quietly 2.0.4 || fail "install failed"
expect_current 2.0.4
expect_versions 2.0.3 2.0.4
install_quietly 2.0.4 || fail "reinstalling the same version failed"
expect_current 2.0.4
[[ -z $(ls -A "$lib" | grep '^\.') ]] || fail "leftovers in $lib: $(ls -A "$lib")"

case=passive-update-waits-then-relaunches
fresh_home
install_quietly 2.0.2
lock=$XDG_RUNTIME_DIR/com.velmora.desktop-sim
# The "running copy" holds the lock for 2 s after the installer starts.
flock "$lock" sleep 2 &
holder=$!
sleep 0.2
sh "$work/Velmora-2.0.3.run" --passive --update --relaunch --args --hidden "two words" '' "it's" >"$work/stdout" 2>&1
status=$?
wait $holder
[[ $status -eq 0 ]] || fail "status $status: $(cat "$work/stdout")"
[[ ! -s $work/stdout ]] || fail "passive mode printed: $(cat "$work/stdout")"
wait_started || fail "the program was not started again"
expected="start $lib/2.0.3/bin/velmora
arg --hidden
arg two words
arg 
arg it's"
[[ $(cat "$STARTS") == "$expected" ]] || fail "started as: $(cat "$STARTS")"
expect_current 2.0.3
expect_versions 2.0.2 2.0.3

case=running-copy-never-ends
fresh_home
install_quietly 2.0.2
flock "$XDG_RUNTIME_DIR/com.velmora.desktop-sim" sleep 6 &
holder=$!
sleep 0.2
VELMORA_INSTALLER_WAIT_SECONDS=1 sh "$work/Velmora-2.0.3.run" --passive --update --relaunch --args --hidden 2>/dev/null
status=$?
[[ $status -ne 0 ]] || fail "reported success"
expect_current 2.0.2
expect_versions 2.0.2
wait_started || fail "the old version was not started again"
grep -qx "start $lib/2.0.2/bin/velmora" "$STARTS" && grep -qx "arg --hidden" "$STARTS" || fail "started as: $(cat "$STARTS")"
grep -qx "told that 2.0.3 failed" "$STARTS" || fail "the old version was not told that 2.0.3 failed: $(cat "$STARTS")"
kill $holder 2>/dev/null; wait $holder 2>/dev/null

case=unwritable-versions-folder
fresh_home
install_quietly 2.0.2
# Read-only even for root: a read-only bind mount in a private mount namespace.
ns=(unshare -m)
[[ $(id -u) -eq 0 ]] || ns=(unshare -rm)
"${ns[@]}" sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec sh "$@"' \
  sh "$lib" "$work/Velmora-2.0.3.run" --passive --update --relaunch --args --hidden 2>/dev/null
status=$?
[[ $status -ne 0 ]] || fail "reported success"
expect_current 2.0.2
expect_versions 2.0.2
wait_started || fail "the old version was not started again"
grep -qx "start $lib/2.0.2/bin/velmora" "$STARTS" || fail "started as: $(cat "$STARTS")"
grep -qx "told that 2.0.3 failed" "$STARTS" || fail "the old version was not told that 2.0.3 failed: $(cat "$STARTS")"

case=damaged-archive
fresh_home
install_quietly 2.0.2
cp "$work/Velmora-2.0.3.run" "$work/damaged.run"
size=$(stat -c %s "$work/damaged.run")
printf '\x00\x01\x02\x03' | dd of="$work/damaged.run" bs=1 seek=$((size - 100)) conv=notrunc status=none
sh "$work/damaged.run" --passive --update --relaunch 2>"$work/stderr"
status=$?
[[ $status -ne 0 ]] || fail "reported success"
grep -q "damaged" "$work/stderr" || fail "no word of the damage: $(cat "$work/stderr")"
expect_current 2.0.2
expect_versions 2.0.2
[[ -z $(ls -A "$lib" | grep '^\.') ]] || fail "leftovers in $lib: $(ls -A "$lib")"

case=uninstall-keeps-the-profile
fresh_home
install_quietly 2.0.2 && install_quietly 2.0.3
mkdir -p "$HOME/.local/bin" "$XDG_CONFIG_HOME/autostart" && echo keep >"$HOME/.local/bin/other-tool"
printf '[Desktop Entry]\nType=Application\nExec="%s" --hidden\n' "$lib/current/bin/velmora" \
  >"$XDG_CONFIG_HOME/autostart/com.velmora.desktop.desktop"
sh "$work/Velmora-2.0.3.run" --uninstall </dev/null >/dev/null || fail "status $?"
[[ ! -e $XDG_CONFIG_HOME/autostart/com.velmora.desktop.desktop ]] || fail "the login entry of this install was left"
[[ ! -e $lib && ! -L $HOME/.local/bin/velmora ]] || fail "program left behind"
[[ -z $(find "$XDG_DATA_HOME" -name 'com.velmora.desktop*') ]] || fail "left: $(find "$XDG_DATA_HOME" -name 'com.velmora.desktop*')"
[[ -f $XDG_CONFIG_HOME/com.velmora.desktop/.window-state.json && -f $HOME/.local/bin/other-tool ]] || fail "removed the profile or another program"

case=uninstall-keeps-another-copys-login-entry
fresh_home
install_quietly 2.0.2
mkdir -p "$XDG_CONFIG_HOME/autostart"
printf '[Desktop Entry]\nType=Application\nExec=/usr/bin/velmora --hidden\n' \
  >"$XDG_CONFIG_HOME/autostart/com.velmora.desktop.desktop"
sh "$work/Velmora-2.0.2.run" --uninstall </dev/null >/dev/null || fail "status $?"
[[ -e $XDG_CONFIG_HOME/autostart/com.velmora.desktop.desktop ]] || fail "removed the login entry of a system-wide copy"

case=bad-option
fresh_home
sh "$work/Velmora-2.0.2.run" --frobnicate </dev/null >/dev/null 2>&1
[[ $? -eq 2 && ! -e $lib ]] || fail "an unknown option was not refused before installing"

[[ $failures -eq 0 ]] || { echo "$failures check(s) failed"; exit 1; }
echo "run installer: all cases passed"
