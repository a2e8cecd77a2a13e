# shellcheck shell=bash disable=SC2154 # reads the variables of the script that sources it
# Sourced by the whole-process benches: makes sure the Japanese Shift_JIS
# locale okikae-cli reads the Shift_JIS corpus in is to be had. A machine that
# lacks it gets one of the bench's own in "$locale_home/locales" (no root
# needed), exported as LOCPATH; without it okikae-cli would read the files as
# ASCII.
if ! LC_ALL=ja_JP.SJIS locale charmap 2>/dev/null | grep -qx SHIFT_JIS; then
  export LOCPATH="$locale_home/locales"
  if [ ! -d "$LOCPATH/ja_JP.SJIS" ]; then
    mkdir -p "$LOCPATH"
    # Shift_JIS is no superset of ASCII (0x5C is the yen sign): localedef
    # warns of it and still writes the locale.
    localedef --no-warnings=ascii -c -i ja_JP -f SHIFT_JIS "$LOCPATH/ja_JP.SJIS" >/dev/null 2>&1 || true
  fi
  LC_ALL=ja_JP.SJIS locale charmap 2>/dev/null | grep -qx SHIFT_JIS ||
    { echo "$0: no ja_JP.SJIS locale to be had (localedef)" >&2; exit 1; }
fi
