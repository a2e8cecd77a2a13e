#!/usr/bin/env bash
# Feeds scripts/hardening_tags.sh one lintian line per named row and checks
# whether it is taken for a missing hardening feature.
# Usage: hardening_tags_test.sh HARDENING_TAGS_SCRIPT
set -euo pipefail
script=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failures=0

# name|taken (yes or no)|the lintian line
rows='
fortify_missing_as_information|yes|I: okikae: hardening-no-fortify-functions [usr/bin/okikae]
bindnow_missing_as_information|yes|I: okikae-cli: hardening-no-bindnow [usr/bin/okikae-cli]
relro_missing_as_warning|yes|W: okikae: hardening-no-relro [usr/bin/okikae]
pie_missing_as_warning|yes|W: okikae-cli: hardening-no-pie [usr/bin/okikae-cli]
unused_override_of_a_hardening_tag|no|I: okikae: unused-override hardening-no-fortify-functions [usr/bin/okikae] [usr/share/lintian/overrides/okikae:4]
overrides_summary|no|N: 0 hints overridden; 1 unused override
'
while IFS='|' read -r name taken line; do
  [ -n "$name" ] || continue
  printf '%s\n' "$line" > "$log"
  found=$("$script" "$log")
  [ -n "$found" ] && got=yes || got=no
  if [ "$got" != "$taken" ]; then
    echo "FAIL $name: taken $got, expected $taken: $line" >&2
    failures=$((failures + 1))
  fi
done <<< "$rows"
# A log that cannot be read is no log without hardening tags.
if "$script" "$log.gone" 2>/dev/null; then
  echo "FAIL unreadable_log: no failure" >&2
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
