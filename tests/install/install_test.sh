#!/usr/bin/env bash
# Usage: install_test.sh CMAKE BUILD_DIR VERSION BUILT_CLI WITH_GUI(0|1)
# Installs BUILD_DIR with DESTDIR into a fresh folder, once with the default
# prefix and once with another, and checks that the programs, the menu entry,
# the icon and the manual page are where the desktop and man look for them,
# and that the installed ferolin-cli runs and writes what the built one does.
set -uo pipefail
cmake=$1 build=$2 version=$3 built_cli=$4 with_gui=$5

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" || fail "$what"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ferolin-install.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

check_prefix() {
  local prefix=$1 dest="$work/dest$2"
  local root="$dest$prefix"
  if ! DESTDIR=$dest "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    fail "cmake --install --prefix $prefix"
    return
  fi
  # Nothing may land outside the prefix.
  local outside
  outside=$(cd "$dest" && find . -type f | grep -v "^\.$prefix/")
  [ -z "$outside" ] || fail "files outside $prefix: $outside"

  local cli="$root/bin/ferolin-cli"
  check "ferolin-cli installed and executable" test -x "$cli"

  # --version names the version from CMake's project().
  local v
  v=$("$cli" --version) || fail "installed ferolin-cli --version exits with $?"
  [ "$v" = "ferolin-cli $version" ] || fail "--version printed '$v', expected 'ferolin-cli $version'"

  # A small run from the installed program: the built program's result line,
  # and (once) a records file holding as many CR LF records as the line counts.
  local args=(--from 25 --to 25 --count 1/4 --quiet) out="$work/installed.out"
  if [ "$2" = 1 ]; then
    (cd "$work" && "$cli" "${args[@]}" --output installed.txt >"$out") ||
      fail "installed ferolin-cli ${args[*]} --output exits with $?"
    local count records crlf
    count=$(sed -n 's/^Center=25 \([0-9]*\) kyrs$/\1/p' "$out")
    records=$(wc -l <"$work/installed.txt")
    crlf=$(grep -c $'\r$' "$work/installed.txt")
    [ -n "$count" ] && [ "$records" = "$count" ] && [ "$crlf" = "$count" ] ||
      fail "installed run: line '$(cat "$out")', $records records, $crlf ending in CR LF"
  else
    "$cli" "${args[@]}" >"$out" || fail "installed ferolin-cli ${args[*]} exits with $?"
  fi
  check "the built program's result line" cmp -s "$out" "$work/built.out"
  rm -f "$work"/installed.*

  # man finds the page in the prefix's man folder, and the page holds the
  # help's options and the extra sections.
  local page
  page=$(man -M "$root/share/man" -w ferolin-cli 2>&1)
  [ "$page" = "$root/share/man/man1/ferolin-cli.1.gz" ] || fail "man -w ferolin-cli gave '$page'"
  local text
  text=$(MANWIDTH=100 man -M "$root/share/man" -P cat ferolin-cli 2>/dev/null)
  local want
  for want in "--from N" "--to N" "--count" "--output" "--threads" "--quiet" "--version" \
    "EXIT STATUS" "RECORD FORMAT" "EXAMPLES" "kyrs is the" "with --output: write only"; do
    grep -qF -- "$want" <<<"$text" || fail "the man page lacks '$want'"
  done
  grep -qF -- "Needs:" <<<"$text" && fail "the man page shows the option parser's own 'Needs:'"
  # Every status a run gives, the closed pipe of the page's own example included.
  local statuses
  statuses=$(sed -n '/^EXIT STATUS/,/^EXAMPLES/p' <<<"$text")
  for want in 0 1 2 129 130 131 138 140 141 142 143; do
    # A status is the tag of its paragraph: "       141      the reader ..." or a list "129, 130, ...".
    grep -Eq "^ +([0-9]+, )*$want(,| {2,}|\$)" <<<"$statuses" ||
      fail "the man page's exit statuses lack $want"
  done

  check "copyright file" test -s "$root/share/doc/ferolin/copyright"

  if [ "$with_gui" = 1 ]; then
    check "ferolin installed and executable" test -x "$root/bin/ferolin"
    local entry="$root/share/applications/ferolin.desktop"
    check "menu entry in share/applications" test -f "$entry"
    if command -v desktop-file-validate >/dev/null; then
      check "desktop-file-validate" desktop-file-validate "$entry"
      # Not even a hint (two main categories would list the program twice in menus).
      local hints
      hints=$(desktop-file-validate "$entry" 2>&1)
      [ -z "$hints" ] || fail "desktop-file-validate: $hints"
    fi
    # The entry's program and icon resolve within the prefix the menu searches.
    local exec icon
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    check "Exec=$exec is an installed program" test -x "$root/bin/$exec"
    check "scalable icon $icon.svg" test -s "$root/share/icons/hicolor/scalable/apps/$icon.svg"
    local png="$root/share/icons/hicolor/64x64/apps/$icon.png"
    check "64x64 icon $icon.png" test -s "$png"
    # PNG header: width and height, big-endian, at bytes 16..23.
    local size
    size=$(od -An -tx1 -j16 -N8 "$png" 2>/dev/null | tr -d ' \n')
    [ "$size" = 0000004000000040 ] || fail "$icon.png is not 64x64 (IHDR size $size)"
    check "the window's man page" test -s "$root/share/man/man1/ferolin.1.gz"
    grep -q '^Categories=Education;Math;$' "$entry" || fail "entry's categories"
    grep -q '^Name=Ferolin$' "$entry" || fail "entry's name"
  fi
}

"$built_cli" --from 25 --to 25 --count 1/4 --quiet >"$work/built.out" || fail "built ferolin-cli"
grep -Eq '^Center=25 [1-9][0-9]* kyrs$' "$work/built.out" || fail "built run printed: $(cat "$work/built.out")"

check_prefix /usr/local 1
check_prefix /opt/ferolin-test 2

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install layout: all checks passed"
