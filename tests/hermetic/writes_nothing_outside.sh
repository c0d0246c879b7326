#!/usr/bin/env bash
# writes_nothing_outside.sh <source dir> <build dir> [ctest arguments...]
# Runs ctest with the given arguments (the whole `unit` label) and fails if any test wrote
# anywhere outside the build tree. The tests run in a private mount namespace where every
# directory a test could reach by mistake (the machine's configuration and data, the
# temporary directories, the homes, the runtime directories, the source tree) is an overlay
# over the real one: reads see the real files, writes land in a throw-away layer that is
# listed afterwards. Nothing reaches the real directories. Where no mount namespace can be
# made, the same directories are watched instead: anything changed after the start and not
# in the build tree fails the test (other programs writing there at the same time would
# fail it too, which is why the namespace comes first).
set -uo pipefail
source_dir=$(realpath "$1")
build_dir=$(realpath "$2")
shift 2

watched=(/etc /usr /opt /var/tmp /tmp /root /home /run /dev/shm "$source_dir")
real_home=$(getent passwd "$(id -u)" | cut -d: -f6)
[[ -n $real_home && -d $real_home ]] && watched+=("$real_home")

# Drops directories that another listed directory already holds.
outermost() {
  local d o keep
  for d in $(printf '%s\n' "$@" | sort -u); do
    [[ -d $d ]] || continue
    keep=1
    for o in "$@"; do
      [[ $o != "$d" && $d == "$o"/* ]] && keep=0
    done
    ((keep)) && echo "$d"
  done
}
mapfile -t watched < <(outermost "${watched[@]}")

report() {  # report <real path> <what>: prints a write unless it is in the build tree
  [[ $1 == "$build_dir" || $1 == "$build_dir"/* ]] && return 1
  echo "written outside the build tree: $1 ($2)"
}

inside_namespace() {
  local scratch="" candidate
  for candidate in /mnt /media /srv; do
    if [[ -d $candidate && $build_dir != "$candidate"/* ]] &&
       mount -t tmpfs velmora-layers "$candidate" 2>/dev/null; then
      scratch=$candidate
      break
    fi
  done
  [[ -n $scratch ]] || { echo "no place for the overlay layers"; return 90; }
  local i=0 d
  for d in "${watched[@]}"; do
    mkdir -p "$scratch/$i/upper" "$scratch/$i/work" "$scratch/$i/lower"
    echo "$d" >"$scratch/$i/path"
    mount --bind "$d" "$scratch/$i/lower" || { echo "cannot bind $d"; return 90; }
    mount -t overlay velmora-watch -o "lowerdir=$d,upperdir=$scratch/$i/upper,workdir=$scratch/$i/work" "$d" ||
      { echo "cannot overlay $d"; return 90; }
    i=$((i + 1))
  done

  ctest --test-dir "$build_dir" "$@"
  local status=$? found=0 layer real relative
  for layer in "$scratch"/*; do
    d=$(cat "$layer/path")
    while IFS= read -r -d '' relative; do
      relative=${relative#"$layer/upper"}
      real=$d$relative
      if [[ -c $layer/upper$relative && ! -c $layer/lower$relative ]]; then
        report "$real" removed && found=1
      elif [[ -d $layer/upper$relative ]]; then
        # A directory that was there before is copied up when something below it is
        # written: only a new one is a write of its own.
        [[ -d $layer/lower$relative ]] || { report "$real" "new directory" && found=1; }
      else
        report "$real" written && found=1
      fi
    done < <(find "$layer/upper" -mindepth 1 -print0)
  done
  ((found)) && return 1
  return "$status"
}

watching() {
  local stamp status found=0 real
  stamp=$(mktemp "$build_dir/hermetic-stamp.XXXXXX")
  sleep 1  # file times are compared at one-second granularity on some file systems
  ctest --test-dir "$build_dir" "$@"
  status=$?
  while IFS= read -r -d '' real; do
    report "$real" "changed during the run" && found=1
  done < <(find "${watched[@]}" -xdev -path "$build_dir" -prune -o -newer "$stamp" ! -type d -print0 2>/dev/null)
  rm -f "$stamp"
  ((found)) && return 1
  return "$status"
}

if [[ ${1:-} == --inside-namespace ]]; then
  shift
  inside_namespace "$@"
  exit $?
fi

unshare_args=(--mount --propagation private)
[[ $(id -u) -ne 0 ]] && unshare_args+=(--map-root-user)
if unshare "${unshare_args[@]}" true 2>/dev/null; then
  unshare "${unshare_args[@]}" "$0" "$source_dir" "$build_dir" --inside-namespace "$@"
  status=$?
  [[ $status -ne 90 ]] && exit "$status"
  echo "the overlays could not be made: watching the directories instead"
else
  echo "no private mount namespace here: watching the directories instead"
fi
watching "$@"
