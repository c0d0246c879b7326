#!/bin/sh
# Velmora @VERSION@ for Linux (@ARCH@): a per-user installer. No root needed.
#
#   sh Velmora-@VERSION@-linux-@ARCH@.run               install, asking first on a terminal
#   ... --passive --update [--relaunch] [--args ARGS...]    (--quiet: the same)
#                                           the program's own update: quiet; waits for the
#                                           running copy to end, installs, starts it again
#   ... --uninstall                         remove what this installer put in place
#
# Layout, under $HOME/.local:
#   lib/velmora/<version>/      one folder per version; the previous one is kept for a
#                               rollback, older ones are pruned
#   lib/velmora/current         link to the version in use, switched in one rename
#   bin/velmora                 link to lib/velmora/current/bin/velmora
# and, under $XDG_DATA_HOME (default $HOME/.local/share), the desktop entry, the icons and
# the AppStream metainfo. The user's profile (settings, window state, logins) is never
# touched.
#
# The archive of the installed tree follows this script; its checksum is checked before
# anything is extracted.
umask 022
version='@VERSION@'
app_id=com.velmora.desktop
payload_line=@PAYLOAD_LINE@
payload_sha256=@PAYLOAD_SHA256@

self=$0
case $self in /*) ;; *) self=$(pwd)/$self ;; esac

home=${HOME:?HOME is not set}
lib_root=$home/.local/lib/velmora
bin_dir=$home/.local/bin
case ${XDG_DATA_HOME:-} in
  /*) data_home=$XDG_DATA_HOME ;;
  *) data_home=$home/.local/share ;;
esac
case ${XDG_CONFIG_HOME:-} in
  /*) config_home=$XDG_CONFIG_HOME ;;
  *) config_home=$home/.config ;;
esac

mode=interactive
relaunch=no
wait_seconds=${VELMORA_INSTALLER_WAIT_SECONDS:-60}

say() { [ "$mode" = passive ] || printf '%s\n' "$*"; }
warn() { printf 'velmora installer: %s\n' "$*" >&2; }

usage() {
  cat <<USAGE
Usage: $0 [--uninstall | --passive --update [--relaunch] [--args ARGS...]]
Installs Velmora $version for $(id -un 2>/dev/null || echo this user) under $home/.local.
USAGE
}

# ---- arguments ----
# Everything after --args is the program's own command line, passed on unchanged.
update=no
uninstall=no
while [ $# -gt 0 ]; do
  case $1 in
    --passive|--quiet) mode=passive ;;
    --update) update=yes ;;
    --relaunch) relaunch=yes ;;
    --uninstall) uninstall=yes ;;
    --args) shift; break ;;
    -h|--help) usage; exit 0 ;;
    *) warn "unknown option: $1"; usage >&2; exit 2 ;;
  esac
  shift
done
# The program's arguments, kept quoted for the shell so that both outcomes can pass them on.
quote() {
  quoted=$(printf '%s.' "$1" | sed "s/'/'\\\\''/g")
  printf "'%s' " "${quoted%.}"
}
program_args=
for arg in "$@"; do program_args=$program_args$(quote "$arg"); done

# The running copy holds this lock (flock) for as long as it runs.
instance_lock() {
  case ${XDG_RUNTIME_DIR:-} in
    /*) printf '%s/%s-sim' "$XDG_RUNTIME_DIR" "$app_id" ;;
    *) case ${TMPDIR:-} in
         /*) base=$TMPDIR ;;
         *) base=/tmp ;;
       esac
       printf '%s/%s-%s/%s-sim' "$base" "$app_id" "$(id -u)" "$app_id" ;;
  esac
}

# Starts the installed program detached, with the program's arguments.
start_program() {
  program=$lib_root/current/bin/velmora
  [ -x "$program" ] || return 1
  eval "set -- $program_args"
  if command -v setsid >/dev/null 2>&1; then
    setsid "$program" "$@" </dev/null >/dev/null 2>&1 &
  else
    nohup "$program" "$@" </dev/null >/dev/null 2>&1 &
  fi
}

# A failure before `current` is switched: the old version stays, and an update started by
# the program starts it again, told (VELMORA_UPDATE_FAILED) to ask before it installs an
# update again, so that an update that cannot be installed does not restart it in a loop.
fail() {
  warn "$*"
  [ -n "${incoming:-}" ] && rm -rf "$incoming"
  if [ "$relaunch" = yes ]; then
    VELMORA_UPDATE_FAILED=$version
    export VELMORA_UPDATE_FAILED
    start_program || warn "no installed version to start"
  fi
  exit 1
}

# ---- uninstall ----
if [ "$uninstall" = yes ]; then
  if [ "$mode" = interactive ] && [ -t 0 ]; then
    printf 'Remove Velmora from %s? Your settings and logins stay. [y/N] ' "$home/.local"
    read -r answer || answer=
    case $answer in y|Y|yes|YES) ;; *) say "Nothing removed."; exit 0 ;; esac
  fi
  link=$(readlink "$bin_dir/velmora" 2>/dev/null) || link=
  case $link in "$lib_root"/*) rm -f "$bin_dir/velmora" ;; esac
  rm -f "$data_home/applications/$app_id.desktop" "$data_home/metainfo/$app_id.metainfo.xml"
  for icon in "$data_home"/icons/hicolor/*/apps/"$app_id".png "$data_home"/icons/hicolor/*/apps/"$app_id".svg; do
    [ -e "$icon" ] && rm -f "$icon"
  done
  # The login entry the program wrote when launch at login was on, if it starts this
  # install (a system-wide copy may own an entry of the same name).
  autostart_entry=$config_home/autostart/$app_id.desktop
  if grep -q "^Exec=.*\($lib_root/\|$bin_dir/velmora\)" "$autostart_entry" 2>/dev/null; then
    rm -f "$autostart_entry"
  fi
  rm -rf "$lib_root"
  command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$data_home/applications" 2>/dev/null
  say "Velmora has been removed."
  exit 0
fi

# ---- install ----
if [ "$mode" = interactive ] && [ -t 0 ]; then
  printf 'Install Velmora %s under %s? [Y/n] ' "$version" "$home/.local"
  read -r answer || answer=
  case $answer in ''|y|Y|yes|YES) ;; *) say "Nothing installed."; exit 0 ;; esac
fi

# 1. An update waits for the running copy to end (bounded).
if [ "$update" = yes ]; then
  lock=$(instance_lock)
  if [ -e "$lock" ] && ! flock -x -w "$wait_seconds" "$lock" true 2>/dev/null; then
    fail "Velmora is still running after ${wait_seconds}s; not updated"
  fi
fi

# 2. The new version beside the old ones, extracted under a temporary name first.
mkdir -p "$lib_root" || fail "cannot create $lib_root"
incoming=$(mktemp -d "$lib_root/.incoming-XXXXXX" 2>/dev/null) || fail "cannot write to $lib_root"
actual=$(tail -n "+$payload_line" "$self" | sha256sum | cut -d' ' -f1)
[ "$actual" = "$payload_sha256" ] || fail "the installer is damaged (checksum mismatch)"
tail -n "+$payload_line" "$self" | tar -xzf - -C "$incoming" || fail "cannot extract into $lib_root"
[ -x "$incoming/bin/velmora" ] || fail "the installer holds no program"
if [ -e "$lib_root/$version" ]; then
  # The same version again: the fresh copy replaces it.
  stale=$(mktemp -d "$lib_root/.stale-XXXXXX") || fail "cannot write to $lib_root"
  mv "$lib_root/$version" "$stale/" || fail "cannot replace $lib_root/$version"
fi
mv "$incoming" "$lib_root/$version" || fail "cannot move the new version into place"
incoming=

# 3. The switch: one rename of a fresh link over `current`.
previous=$(readlink "$lib_root/current" 2>/dev/null) || previous=
ln -sfn "$version" "$lib_root/.current-new" &&
  mv -T "$lib_root/.current-new" "$lib_root/current" || fail "cannot switch to $version"

# From here on the new version is in place; what follows cannot undo it.
# 4. Keep the previous version for one rollback; prune the rest.
for dir in "$lib_root"/* "$lib_root"/.stale-* "$lib_root"/.incoming-*; do
  [ -e "$dir" ] || continue
  name=${dir##*/}
  case $name in current|"$version"|"$previous") ;; *) rm -rf "$dir" ;; esac
done

# 5. The command and the desktop integration.
mkdir -p "$bin_dir" && ln -sfn "$lib_root/current/bin/velmora" "$bin_dir/velmora" ||
  warn "cannot link $bin_dir/velmora"
share=$lib_root/current/share
mkdir -p "$data_home/applications" "$data_home/metainfo"
# Exec names the installed program by its full path, so the entry works whether or not
# ~/.local/bin is on PATH. Quoted as desktop entries want: in a quoted argument a backslash
# is written \\\\, a quote, backquote or dollar \\ before it, and % is doubled.
exec_path=$(printf '%s.' "$bin_dir/velmora" | sed -e 's/\\/\\\\\\\\/g' -e 's/["`$]/\\\\&/g' -e 's/%/%%/g')
# %u: a link of the velmora: scheme the desktop opens with it.
{ grep -v '^Exec=' "$share/applications/$app_id.desktop" && printf 'Exec="%s" %%u\n' "${exec_path%.}"; } \
  > "$data_home/applications/$app_id.desktop.new" &&
  mv "$data_home/applications/$app_id.desktop.new" "$data_home/applications/$app_id.desktop" ||
  warn "cannot write the desktop entry"
cp "$share/metainfo/$app_id.metainfo.xml" "$data_home/metainfo/" 2>/dev/null || warn "cannot write the metainfo"
(cd "$share" && find icons -type f) | while read -r icon; do
  mkdir -p "$data_home/${icon%/*}" && cp "$share/$icon" "$data_home/$icon"
done
touch "$data_home/icons/hicolor" 2>/dev/null
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$data_home/applications" 2>/dev/null
command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -e "$data_home/icons/hicolor/index.theme" ] &&
  gtk-update-icon-cache -q "$data_home/icons/hicolor" 2>/dev/null

say "Velmora $version is installed. Start it from the application menu or with $bin_dir/velmora."
case :$PATH: in *:"$bin_dir":*) ;; *) say "($bin_dir is not on your PATH.)" ;; esac

# 6. An update starts the program again with its own arguments.
if [ "$relaunch" = yes ]; then start_program || warn "cannot start $version"; fi
exit 0
