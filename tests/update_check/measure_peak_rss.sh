#!/usr/bin/env bash
# Peak memory (max RSS) of one check-download-verify cycle of velmora-update-check for an
# installer of SIZE_MB megabytes (default 200), served over HTTPS on 127.0.0.1 and signed
# with minisign. The test CA is trusted only inside a private mount namespace.
#
# usage: tests/update_check/measure_peak_rss.sh BUILD_DIR [SIZE_MB]
set -euo pipefail
build=$(realpath "$1")
size_mb=${2:-200}
here=$(dirname "$(realpath "$0")")

if [[ -z ${VELMORA_RSS_SANDBOX:-} ]]; then
  flags=-m
  [[ $(id -u) -ne 0 ]] && flags=-rm
  exec unshare "$flags" env VELMORA_RSS_SANDBOX=1 "$0" "$@"
fi

work=$(mktemp -d)
server=
cleanup() { [[ -n $server ]] && kill "$server"; rm -rf "$work"; }
trap cleanup EXIT
cd "$work"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj "/CN=RSS Test CA" \
  -addext basicConstraints=critical,CA:TRUE -keyout ca.key -out ca.pem 2>/dev/null
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 \
  -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -days 1 -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -extfile server.ext \
  -out server.pem 2>/dev/null
mount --make-rprivate /
cat /etc/ssl/certs/ca-certificates.crt ca.pem > bundle.pem
mount --bind bundle.pem /etc/ssl/certs/ca-certificates.crt

mkdir www
head -c "${size_mb}M" /dev/urandom > www/installer.bin
minisign -G -W -f -p key.pub -s key.sec >/dev/null
minisign -S -s key.sec -m www/installer.bin -x installer.minisig >/dev/null

python=python3
[[ -x /usr/bin/python3 ]] && python=/usr/bin/python3
coproc SERVER { exec "$python" "$here/../support/https_server.py" --cert server.pem --key server.key \
  --root www --log requests.jsonl; }
server=$SERVER_PID
read -r port <&"${SERVER[0]}"
printf '{"version":"9.0.0","url":"https://127.0.0.1:%s/installer.bin","signature":"%s"}' \
  "$port" "$(base64 -w0 installer.minisig)" > www/latest.json

"$python" - "$build/tools/velmora-update-check" --pubkey "$(base64 -w0 key.pub)" \
  "https://127.0.0.1:$port/latest.json" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
result = subprocess.run(sys.argv[1:], capture_output=True, text=True)
elapsed = time.monotonic() - start
print(result.stdout.strip())
peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"peak RSS: {peak_kib / 1024:.1f} MiB ({peak_kib} KiB); wall time {elapsed:.2f} s")
sys.exit(result.returncode)
PY
