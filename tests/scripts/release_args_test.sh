#!/usr/bin/env bash
# scripts/release turns down, before it builds anything, a release it could
# not sign: no key, a key that is not an Ed25519 private key, or none of the
# public keys the release would trust.
set -uo pipefail
repo=${1:?usage: release_args_test.sh REPO}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=tests/scripts/expect.sh
source "$(dirname "$0")/expect.sh"

(umask 077 && openssl genpkey -algorithm ed25519 -out "$tmp/ed25519.key" 2>/dev/null)
(umask 077 && openssl genpkey -algorithm rsa -pkeyopt rsa_keygen_bits:1024 -out "$tmp/rsa.key" 2>/dev/null)
openssl pkey -in "$tmp/ed25519.key" -pubout -out "$tmp/public.pem"
mkdir -p "$tmp/no-keys"

run_case() {
  case $1 in
    no-key) "$repo/scripts/release" 0.2.0 --out "$tmp/out" ;;
    key-and-unsigned) "$repo/scripts/release" 0.2.0 --unsigned --key "$tmp/ed25519.key" --out "$tmp/out" ;;
    missing-key) "$repo/scripts/release" 0.2.0 --key "$tmp/absent.key" --out "$tmp/out" ;;
    rsa-key) "$repo/scripts/release" 0.2.0 --key "$tmp/rsa.key" --out "$tmp/out" ;;
    public-key) "$repo/scripts/release" 0.2.0 --key "$tmp/public.pem" --out "$tmp/out" ;;
    nothing-trusted) "$repo/scripts/release" 0.2.0 --key "$tmp/ed25519.key" --trusted-keys "$tmp/no-keys" --out "$tmp/out" ;;
  esac
}

expect no-key 2 "no signing key: give --key FILE"
expect key-and-unsigned 2 "--key and --unsigned exclude each other"
expect missing-key 2 "cannot read the key"
expect rsa-key 2 "is not an Ed25519 private key"
expect public-key 2 "is not an Ed25519 private key"
expect nothing-trusted 2 "no public key (*.pem) in"
[[ ! -e $tmp/out ]] || { echo "FAIL: a refused release wrote $tmp/out"; failures=$((failures + 1)); }
((failures == 0))
