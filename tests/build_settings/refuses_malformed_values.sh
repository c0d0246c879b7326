#!/usr/bin/env bash
# Configures the project with one malformed setting at a time and expects the configure
# step to fail naming the setting (settings are checked before any package is looked up, so
# each attempt stops at once). Valid values go through the same checks in script mode, which
# spares a whole configure run per case.
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

good_secret=$(printf '%064d' 0)
good_key=$(printf 'A%.0s' {1..152})
failures=0

expect() {  # expect <outcome: ok|fail|refused> <name> <cmake -D arguments...>
  # fail: a whole configure stops; refused: the checks alone refuse it (script mode).
  local outcome=$1 name=$2
  shift 2
  local out status
  if [[ $outcome == fail ]]; then
    out=$(cmake -S "$source_dir" -B "$work/$name" -G Ninja "$@" 2>&1)
  else
    out=$(cmake "$@" -P "$source_dir/cmake/ValidateBuildSettings.cmake" 2>&1)
  fi
  status=$?
  rm -rf "$work/$name"
  local setting=${1#-D}
  setting=${setting%%=*}
  if [[ $outcome == fail || $outcome == refused ]]; then
    if [[ $status -eq 0 ]] || ! grep -q "$setting must be" <<<"$out"; then
      echo "FAIL $name: expected the configure step to stop naming $setting"
      failures=$((failures + 1))
    fi
  elif [[ $status -ne 0 ]]; then
    echo "FAIL $name: a valid value was refused"
    failures=$((failures + 1))
  fi
}

expect fail secret-uppercase   -DVELMORA_CLIENT_SECRET="$(printf '%064d' 0 | tr 0 A)"
expect fail secret-short       -DVELMORA_CLIENT_SECRET=abc123
expect fail secret-long        -DVELMORA_CLIENT_SECRET="${good_secret}0"
expect fail secret-not-hex     -DVELMORA_CLIENT_SECRET="$(printf '%064d' 0 | tr 0 g)"
expect fail pubkey-short       -DVELMORA_UPDATE_PUBKEY=RWQ
expect fail pubkey-bad-char    -DVELMORA_UPDATE_PUBKEY="${good_key:1}*"
expect fail installer-kind     -DVELMORA_INSTALLER_KIND=exe
expect fail app-config-missing -DVELMORA_APP_CONFIG=/nonexistent/app.config.json
expect fail version-two-parts  -DVELMORA_VERSION=2.0
expect refused version-prefixed   -DVELMORA_VERSION=v2.0.3
expect refused version-leading-0  -DVELMORA_VERSION=2.00.3
expect refused version-quote      '-DVELMORA_VERSION=2.0.3-"x'
expect ok   version-prerelease -DVELMORA_VERSION=2.0.3-rc.1+build.7
expect ok   secret-valid       -DVELMORA_CLIENT_SECRET="$good_secret"
expect ok   pubkey-valid       -DVELMORA_UPDATE_PUBKEY="$good_key"
expect ok   installer-nsis     -DVELMORA_INSTALLER_KIND=nsis
expect ok   installer-run      -DVELMORA_INSTALLER_KIND=run
expect fail installer-run-case -DVELMORA_INSTALLER_KIND=RUN

if [[ $failures -ne 0 ]]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all build-setting cases behaved"
