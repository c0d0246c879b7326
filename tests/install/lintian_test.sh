#!/usr/bin/env bash
# lintian_test.sh <.deb>
# Debian's package checker on the release build's .deb: every tag is printed; an error
# fails the test.
set -uo pipefail
tags=$(lintian --tag-display-limit 0 "$1" 2>&1)
status=$?
echo "${tags:-no tags}"
if grep -q '^E:' <<<"$tags"; then
  echo "FAIL: lintian reports errors"
  exit 1
fi
[[ $status -eq 0 || -n $tags ]] || { echo "FAIL: lintian did not run (status $status)"; exit 1; }
