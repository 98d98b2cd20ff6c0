#!/bin/sh
# A manual page from a program's --help text: NAME from the summary given, the help text
# itself as the description (kept as it is laid out); with a fourth argument, that text
# file (the window's help: keys, menus, the first start) as the section THE WINDOW.
# usage: scripts/manpage.sh PATH-TO-PROGRAM "SUMMARY" VERSION [TEXT] > PROGRAM.1
set -e
prog=$1
name=$(basename "$prog")
summary=$2
version=$3
text=${4:-}
upper=$(echo "$name" | tr 'a-z' 'A-Z')
echo ".TH $upper 1 \"\" \"tallyman $version\" \"User Commands\""
echo ".SH NAME"
echo "$name \\- $summary"
echo ".SH DESCRIPTION"
echo ".nf"
# Backslashes as roff's escape; a line starting with . or ' is not a request.
roff() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }
"$prog" --help | roff
echo ".fi"
if [ -n "$text" ]; then
    echo ".SH THE WINDOW"
    echo ".nf"
    roff < "$text"
    echo ".fi"
fi
echo ".SH SEE ALSO"
if [ "$name" = tallyman ]; then echo ".BR tallyman-cli (1)"; else echo ".BR tallyman (1)"; fi
