#!/bin/bash
# The manual page of quavel-render renders without groff warnings, documents
# the exit statuses, and lists exactly the options `quavel-render --help`
# prints, so neither can drift from the other.
#
#   check-manual.sh QUAVEL_RENDER MANUAL_PAGE
set -euo pipefail
render=$1 page=$2
. "$(dirname "$0")/expected-files.sh"

warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
text=$(MANWIDTH=80 man --warnings -E ascii -l "$page" 2>"$warnings") || fail "man cannot render $page"
[ ! -s "$warnings" ] || { cat "$warnings"; fail "groff warns about $page"; }
grep -q "^NAME" <<<"$text" || fail "no NAME section in the rendered page"

# Options are the words starting with - or -- after a blank or a comma.
options_in() { grep -oE '(^|[ ,])--?[a-z][a-z0-9-]*' | sed 's/^[ ,]//' | sort -u; }
help_options=$("$render" --help | options_in)
[ -n "$help_options" ] || fail "quavel-render --help lists no options"
# The option items of the page: the indented lines of its OPTIONS section
# that start with a dash.
page_options=$(awk '/^[A-Z]/ { section = $0; next } section == "OPTIONS" && /^       -/' <<<"$text" | options_in)
[ -n "$page_options" ] || fail "the page's OPTIONS section lists no options"
only_help=$(comm -23 <(echo "$help_options") <(echo "$page_options"))
only_page=$(comm -13 <(echo "$help_options") <(echo "$page_options"))
[ -z "$only_help" ] || fail "options of --help missing from the manual page: $only_help"
[ -z "$only_page" ] || fail "options in the manual page that --help does not list: $only_page"

# The exit statuses the help names are the items of EXIT STATUS.
help_statuses=$("$render" --help | sed -n '/^Exit status/,$p' | grep -oE '(^|[ ,:])[0-9]+ (when|for)' | grep -oE '[0-9]+' |
    sort -n | tr '\n' ' ')
[ -n "$help_statuses" ] || fail "quavel-render --help names no exit status"
statuses=$(awk '/^[A-Z]/ { section = $0; next } section == "EXIT STATUS" && /^       [0-9]+( |$)/ { print $1 }' <<<"$text" |
    sort -n | tr '\n' ' ')
[ "$statuses" = "$help_statuses" ] || fail "EXIT STATUS lists '$statuses', --help names '$help_statuses'"
echo "manual page: $(wc -w <<<"$help_options") options, exit statuses $statuses"
