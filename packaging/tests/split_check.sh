#!/usr/bin/env bash
# Checks how the two packages split the programs: okikae-cli needs no Qt;
# okikae needs that very okikae-cli; okikae-cli may take over the files of the
# single okikae package that came before; no file is in both; each package has
# its own copyright and changelog, as Debian requires.
# Usage: split_check.sh OKIKAE_CLI_DEB OKIKAE_DEB VERSION
set -euo pipefail
cli_deb=$1
window_deb=$2
version=$3
# The last version in which okikae held okikae-cli's files too.
single_package=0.1.0
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(dpkg-deb -f "$cli_deb" Package)" = okikae-cli ] || fail "$cli_deb is no okikae-cli"
[ "$(dpkg-deb -f "$window_deb" Package)" = okikae ] || fail "$window_deb is no okikae"
for deb in "$cli_deb" "$window_deb"; do
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb is not version $version"
done
cli_depends=$(dpkg-deb -f "$cli_deb" Depends)
[[ ${cli_depends,,} != *qt* ]] || fail "okikae-cli depends on Qt: $cli_depends"
window_depends=$(dpkg-deb -f "$window_deb" Depends)
[[ ", $window_depends," == *", okikae-cli (= $version),"* ]] ||
  fail "okikae lacks okikae-cli (= $version): $window_depends"

# Breaks and Replaces name the single package that came before, and no
# version of the split.
for field in Breaks Replaces; do
  relation=$(dpkg-deb -f "$cli_deb" "$field")
  [[ $relation =~ ^okikae\ \(\<\<\ ([^\)]+)\)$ ]] || fail "okikae-cli $field: '$relation'"
  before=${BASH_REMATCH[1]}
  dpkg --compare-versions "$single_package" lt "$before" &&
    dpkg --compare-versions "$before" le "$version" ||
    fail "okikae-cli $field okikae (<< $before) misses $single_package or names $version's split"
done

# The files each package holds, without the folders they share.
files() { dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sort; }
shared=$(comm -12 <(files "$cli_deb") <(files "$window_deb"))
[ -z "$shared" ] || fail "in both packages: $shared"
for deb in "$cli_deb" "$window_deb"; do
  package=$(dpkg-deb -f "$deb" Package)
  for doc in copyright changelog.gz; do
    grep -qx "./usr/share/doc/$package/$doc" <<< "$(files "$deb")" || fail "$package lacks its $doc"
  done
done
