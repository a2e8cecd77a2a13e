#!/usr/bin/env bash
# Builds the .deb from a built tree, unpacks it into a scratch root and checks
# what a user would meet: the file name, the dependencies, the programs run
# from the unpacked tree, the catalogue they find there, the menu entry and
# the software-centre description validated, the icon, manuals and completion.
# Usage: package_test.sh BUILD_FOLDER VERSION
set -euo pipefail
build=$1
version=$2
scratch=$(mktemp -d)
# The runs okikae-cli keeps, and its settings, stay in the scratch folder.
export XDG_STATE_HOME="$scratch/state" XDG_CONFIG_HOME="$scratch/config"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
arch=$(dpkg --print-architecture)
deb="$scratch/out/okikae_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$scratch/out")"

lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || { cat "$scratch/lintian.log" >&2; fail "lintian"; }

depends=$(dpkg-deb -f "$deb" Depends)
# ICU (libicuNN): okikae-cli opens its converters itself.
for library in libc6 libstdc++6 libqt6widgets6 libqt6core6 qt6-qpa-plugins libicu; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
# Qt's own catalogues give the boxes' context menus in Japanese.
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $recommends == *qt6-translations-l10n* ]] || fail "Recommends lacks qt6-translations-l10n: $recommends"
# No one reads mail for the project yet: the address must say it reaches no one.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer == *"@okikae.invalid>" ]] || fail "Maintainer: $maintainer"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/okikae usr/bin/okikae-cli \
    usr/share/applications/io.github.okikae.Okikae.desktop \
    usr/share/metainfo/io.github.okikae.Okikae.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/io.github.okikae.Okikae.svg \
    usr/share/icons/hicolor/256x256/apps/io.github.okikae.Okikae.png \
    usr/share/man/man1/okikae.1.gz usr/share/man/man1/okikae-cli.1.gz \
    usr/share/bash-completion/completions/okikae-cli \
    usr/share/locale/ja/LC_MESSAGES/okikae.mo \
    usr/share/doc/okikae/copyright usr/share/doc/okikae/changelog.gz \
    usr/share/lintian/overrides/okikae; do
  [ -s "$root/$file" ] || fail "missing or empty: $file"
done
png_size=$(file -b "$root/usr/share/icons/hicolor/256x256/apps/io.github.okikae.Okikae.png")
[[ $png_size == *"256 x 256"* ]] || fail "icon is not 256 px: $png_size"

desktop-file-validate "$root/usr/share/applications/io.github.okikae.Okikae.desktop" ||
  fail "desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.okikae.Okikae.metainfo.xml" ||
  fail "metainfo"
# Docks match the window to its menu entry by the WM class Qt gives it: the
# program's file name.
grep -qx 'StartupWMClass=okikae' "$root/usr/share/applications/io.github.okikae.Okikae.desktop" ||
  fail "desktop entry lacks StartupWMClass=okikae"
# The licence, as Debian and the software centre read it.
grep -qx 'License: Expat' "$root/usr/share/doc/okikae/copyright" || fail "copyright grants no Expat licence"
grep -q '<project_license>MIT</project_license>' \
  "$root/usr/share/metainfo/io.github.okikae.Okikae.metainfo.xml" || fail "metainfo: project_license"
# Every option of okikae-cli is in its manual.
manual=$(zcat "$root/usr/share/man/man1/okikae-cli.1.gz")
for option in backup files-from null code-page encoding dry-run stats help version \
    undo list-runs forget no-undo all-or-nothing; do
  [[ $manual == *"\\-\\-${option//-/\\-}"* ]] || fail "manual lacks --$option"
done

# The unpacked command line rewrites a file, and finds its own catalogue.
cd "$scratch"
printf 'foo\nfoo' > a.txt
LC_ALL=C "$root/usr/bin/okikae-cli" -s foo -r bar a.txt
[ "$(od -An -c a.txt | tr -s ' ')" = " b a r \r \n b a r" ] || fail "a.txt: $(od -c a.txt)"
set +e
message=$(LC_ALL=C "$root/usr/bin/okikae-cli" -s foo -r bar gone.txt 2>&1)
status=$?
set -e
[ $status -eq 1 ] || fail "exit status $status for a missing file"
[ "$message" = "okikae-cli: cannot open file 'gone.txt': No such file or directory" ] ||
  fail "message: $message"
if locale -a | grep -qi '^ja_JP\.utf-\?8$'; then
  message=$(LC_ALL=ja_JP.UTF-8 "$root/usr/bin/okikae-cli" -s foo -r bar gone.txt 2>&1 || true)
  [[ $message == "okikae-cli: ファイル 'gone.txt' は開けません: "* ]] || fail "Japanese: $message"
fi
"$root/usr/bin/okikae" --version | grep -qx "okikae $version" || fail "okikae --version"
