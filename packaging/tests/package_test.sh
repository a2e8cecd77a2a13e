#!/usr/bin/env bash
# Builds the two .debs from a built tree, unpacks them into a scratch root and
# checks what a user would meet: the file names, the dependencies, which
# package holds which file, the programs run from the unpacked tree, the
# catalogue they find there, the menu entry and the software-centre
# description validated, the icon, manuals and completion.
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
cli_deb="$scratch/out/okikae-cli_${version}_${arch}.deb"
window_deb="$scratch/out/okikae_${version}_${arch}.deb"
for deb in "$cli_deb" "$window_deb"; do
  [ -f "$deb" ] || fail "no $deb: $(ls "$scratch/out")"
done

lintian --fail-on error "$cli_deb" "$window_deb" >"$scratch/lintian.log" 2>&1 ||
  { cat "$scratch/lintian.log" >&2; fail "lintian"; }
"$(dirname "$0")/split_check.sh" "$cli_deb" "$window_deb" "$version"

depends=$(dpkg-deb -f "$window_deb" Depends)
for library in libc6 libstdc++6 libqt6widgets6 libqt6core6 qt6-qpa-plugins; do
  [[ $depends == *"$library"* ]] || fail "okikae's Depends lacks $library: $depends"
done
depends=$(dpkg-deb -f "$cli_deb" Depends)
# ICU (libicuNN): okikae-cli opens its converters itself.
for library in libc6 libstdc++6 libicu; do
  [[ $depends == *"$library"* ]] || fail "okikae-cli's Depends lacks $library: $depends"
done
# Qt's own catalogues give the boxes' context menus in Japanese; the C
# library's, the system's reasons in both programs' messages.
recommends=$(dpkg-deb -f "$window_deb" Recommends)
[[ $recommends == *qt6-translations-l10n* ]] || fail "Recommends lacks qt6-translations-l10n: $recommends"
recommends=$(dpkg-deb -f "$cli_deb" Recommends)
[[ $recommends == *libc-l10n* ]] || fail "okikae-cli's Recommends lacks libc-l10n: $recommends"
for deb in "$cli_deb" "$window_deb"; do
  # No one reads mail for the project yet: the address must say it reaches no one.
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  [[ $maintainer == *"@okikae.invalid>" ]] || fail "Maintainer: $maintainer"
  [ "$(dpkg-deb -f "$deb" Source)" = okikae ] || fail "$deb: Source is not okikae"
done

# Each file in its package, and every file installed in one of them: an
# install rule without a package's component would be left out of both.
# (The whole list first: grep -q leaving early would break tar's pipe.)
holds() { grep -qx "./$2" <<< "$(dpkg-deb --fsys-tarfile "$1" | tar -t)" || fail "$1 lacks $2"; }
for file in usr/bin/okikae-cli usr/share/man/man1/okikae-cli.1.gz \
    usr/share/bash-completion/completions/okikae-cli \
    usr/share/locale/ja/LC_MESSAGES/okikae.mo; do
  holds "$cli_deb" "$file"
done
for file in usr/bin/okikae usr/share/man/man1/okikae.1.gz \
    usr/share/applications/io.github.okikae.Okikae.desktop \
    usr/share/metainfo/io.github.okikae.Okikae.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/io.github.okikae.Okikae.svg \
    usr/share/icons/hicolor/256x256/apps/io.github.okikae.Okikae.png; do
  holds "$window_deb" "$file"
done
cmake --install "$build" --prefix "$scratch/installed/usr" >/dev/null
packed=$(for deb in "$cli_deb" "$window_deb"; do dpkg-deb --fsys-tarfile "$deb" | tar -t; done |
  grep -v '/$' | sort)
installed=$(cd "$scratch/installed" && find . ! -type d | sort)
diff <(echo "$packed") <(echo "$installed") >&2 ||
  fail "the packages (<) do not hold what is installed (>)"

root="$scratch/root"
dpkg-deb -x "$cli_deb" "$root"
dpkg-deb -x "$window_deb" "$root"
for file in $(cd "$root" && find . ! -type d); do
  [ -s "$root/$file" ] || fail "empty: $file"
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
for package in okikae okikae-cli; do
  grep -qx 'License: Expat' "$root/usr/share/doc/$package/copyright" ||
    fail "$package's copyright grants no Expat licence"
done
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
