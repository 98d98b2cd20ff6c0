#!/bin/sh
# A manual page from a program's --help text: NAME from the summary given, the help text
# itself as the description (kept as it is laid out).
# usage: scripts/manpage.sh PATH-TO-PROGRAM "SUMMARY" VERSION > PROGRAM.1
set -e
prog=$1
name=$(basename "$prog")
summary=$2
version=$3
upper=$(echo "$name" | tr 'a-z' 'A-Z')
echo ".TH $upper 1 \"\" \"tallyman $version\" \"User Commands\""
echo ".SH NAME"
echo "$name \\- $summary"
echo ".SH DESCRIPTION"
echo ".nf"
# Backslashes as roff's escape; a line starting with . or ' is not a request.
"$prog" --help | sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
echo ".fi"
echo ".SH SEE ALSO"
if [ "$name" = tallyman ]; then echo ".BR tallyman-cli (1)"; else echo ".BR tallyman (1)"; fi
