# The case runner of the script checks' own tests, sourced by each. The
# sourcing script defines run_case CASE, which runs its check on the planted
# case CASE; `expect` counts the failures in $failures.

failures=0

# expect CASE STATUS NEEDLE: runs the check on CASE, wants STATUS and, when
# NEEDLE is not empty, NEEDLE on standard error.
expect() {
  local name=$1 want=$2 needle=$3 err status
  err=$(run_case "$name" 2>&1 >/dev/null)
  status=$?
  if [[ $status != "$want" ]]; then
    printf 'FAIL %s: status %s, wanted %s\n%s\n' "$name" "$status" "$want" "$err"
    failures=$((failures + 1))
  elif [[ -n $needle && $err != *"$needle"* ]]; then
    printf 'FAIL %s: no "%s" in:\n%s\n' "$name" "$needle" "$err"
    failures=$((failures + 1))
  else
    printf 'ok   %s\n' "$name"
  fi
}
