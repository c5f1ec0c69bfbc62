#!/usr/bin/env bash
# Checks the installed manual pages against the installed programs: every command that ohmtrail-cli's
# help lists, and every option that its help, a command's help or the window's usage names, must be in
# the program's manual page; and man and lexgrog must read both pages without a warning.
#   packaging/man_check.sh ROOT   (a root the package was unpacked into)
set -euo pipefail

root=$1
man_dir=$root/usr/share/man/man1
cli=$root/usr/bin/ohmtrail-cli
window=$root/usr/bin/ohmtrail
failed=0
declare -A reported # options found missing, each reported once

page_source() { # the page's roff with \- as a plain hyphen, so that options read as typed
  zcat "$man_dir/$1.1.gz" | sed 's/\\-/-/g'
}
options_in() { # every --option named in the file (not a family like --sim-...)
  { grep -oE -- '--[a-z][a-z0-9-]*' "$1" || true; } | { grep -v -- '-$' || true; } | sort -u
}
require_options() { # HELP-FILE PAGE-SOURCE-FILE WHAT: the options the help names must be in the page
  local source=$2 what=$3 option
  for option in $(options_in "$1"); do
    [ -n "${reported[$option]:-}" ] && continue
    if ! grep -qE -- "(^|[^a-z0-9-])$option([^a-z0-9-]|\$)" "$source"; then
      reported[$option]=1
      echo "$(basename "$source" .src): $option (from $what) is not in the manual page" >&2
      failed=1
    fi
  done
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for page in ohmtrail ohmtrail-cli; do
  page_source "$page" >"$scratch/$page.1.src"
  # man-db's own check, as lintian runs it: groff's warnings, then the NAME section for whatis.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man_dir/$page.1.gz" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$page.1: $warnings" >&2
    failed=1
  fi
  if ! lexgrog "$man_dir/$page.1.gz" >/dev/null; then
    echo "$page.1: lexgrog finds no usable NAME section" >&2
    failed=1
  fi
done

"$cli" --help >"$scratch/cli-help.txt"
require_options "$scratch/cli-help.txt" "$scratch/ohmtrail-cli.1.src" "ohmtrail-cli --help"
# The command list: two-space indented names under "Commands:" and "Live commands".
commands=$(sed -n '/^Commands:/,/^Program options/p' "$scratch/cli-help.txt" |
  grep -oE '^  [a-z][a-z-]+  ' | tr -d ' ' | sort -u)
[ -n "$commands" ] || { echo "ohmtrail-cli --help lists no commands" >&2; exit 1; }
for command in $commands; do
  if ! grep -qE -- "^(\.(B|BR|BI) +\"?|\\\\fB)$command( |\"|\\\\|\$)" "$scratch/ohmtrail-cli.1.src"; then
    echo "ohmtrail-cli.1: the command $command has no entry" >&2
    failed=1
  fi
  "$cli" "$command" --help >"$scratch/help.txt" 2>&1 || true
  require_options "$scratch/help.txt" "$scratch/ohmtrail-cli.1.src" "ohmtrail-cli $command --help"
done

# The window prints its usage for an argument it does not know.
QT_QPA_PLATFORM=offscreen "$window" not-an-option >/dev/null 2>"$scratch/window-usage.txt" || true
grep -q '^usage: ohmtrail ' "$scratch/window-usage.txt" || {
  echo "ohmtrail printed no usage:" >&2
  cat "$scratch/window-usage.txt" >&2
  exit 1
}
require_options "$scratch/window-usage.txt" "$scratch/ohmtrail.1.src" "ohmtrail's usage"

[ $failed -eq 0 ] && echo "manual pages: every command and option of both programs is covered"
exit $failed
