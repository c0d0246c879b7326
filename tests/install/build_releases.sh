#!/usr/bin/env bash
# build_releases.sh <source dir> <work dir> <application port> <feed port>
# Builds what the installing tests install, in one release build tree of its own
# (<work>/tree, reconfigured between steps, so each step after the first rebuilds a file or
# two): the per-user installers of 2.0.2 and 2.0.3 and a .deb of 2.0.2. Every program loads
# its application from http://127.0.0.1:<application port>; the installers' programs update
# themselves from https://127.0.0.1:<feed port>/feed with a key made here
# (<work>/update.key, no password); the .deb's program does not update itself.
set -euo pipefail
source=$1 work=$2 app_port=$3 feed_port=$4
mkdir -p "$work"
[[ -f $work/update.key ]] || minisign -G -W -f -p "$work/update.pub" -s "$work/update.key" >/dev/null
cat >"$work/app.config.json.new" <<CONFIG
{
  "url": "http://127.0.0.1:$app_port",
  "updateUrl": "https://127.0.0.1:$feed_port/feed",
  "clientSecret": ""
}
CONFIG
# Rewritten only when it changes, so a second run rebuilds nothing.
cmp -s "$work/app.config.json.new" "$work/app.config.json" || mv "$work/app.config.json.new" "$work/app.config.json"
rm -f "$work/app.config.json.new" "$work/done"

tree=$work/tree
arch=$(uname -m)
build() {  # build <target> <cmake -D arguments...>
  local target=$1
  shift
  cmake -S "$source" -B "$tree" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
    -DVELMORA_APP_CONFIG="$work/app.config.json" -DVELMORA_UPDATE_PUBKEY="$(base64 -w0 "$work/update.pub")" \
    -DVELMORA_INSTALLER_KIND=run "$@" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
  cmake --build "$tree" --target "$target" --parallel 4
}
for version in 2.0.2 2.0.3; do
  build run-installer -DVELMORA_VERSION=$version -DVELMORA_SELF_UPDATE=ON
  cp "$tree/Velmora-$version-linux-$arch.run" "$work/"
done
build package -DVELMORA_VERSION=2.0.2 -DVELMORA_SELF_UPDATE=OFF
cp "$tree"/velmora_2.0.2_*.deb "$work/velmora.deb"
touch "$work/done"
