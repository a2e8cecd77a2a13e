#!/usr/bin/env bash
# Installs from Debian's packages whatever the build, the tests and the window
# need and is not there yet. As root, or through sudo.
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev qt6-base-dev qt6-translations-l10n fonts-ipafont-gothic locales
  xvfb xauth imagemagick xdotool x11-utils pcmanfm openbox
  util-linux acl attr e2fsprogs
  sed perl sd
  gettext locales libc-l10n
  dpkg-dev lintian file desktop-file-utils appstream librsvg2-bin gzip man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
# Without --no-install-recommends Qt pulls in GTK and Mesa.
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
