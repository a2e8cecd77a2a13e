#!/usr/bin/env bash
# Prints the hardening tags of a lintian log, one a line, whatever their
# severity (lintian gives a missing fortify or bind-now only as information);
# nothing if there is none. A tag named only in another tag's context is not
# one: lintian notes an override no longer needed as
# "I: okikae: unused-override hardening-no-fortify-functions ...".
# Usage: hardening_tags.sh LINTIAN_LOG
set -euo pipefail
# A hint's line: "S: package[ type]: tag [context]". grep's 1 is "none found".
grep -E '^[A-Z]: [a-z0-9.+-]+( [a-z]+)?: hardening-' "$1" || [ $? -eq 1 ]
