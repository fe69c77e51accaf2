#!/bin/sh
# Stands in for a transformation program: writes NAME.result from beside the
# stylesheet NAME.xsl, and fails as a program does when there is none. With
# --stringparam options it writes them instead: <out params="[N=V]..."/>.
params=""
while [ "$1" = "--stringparam" ]; do
    params="$params[$2=$3]"
    shift 3
done
if [ -n "$params" ]; then
    echo "<out params=\"$params\"/>"
    exit 0
fi
result="${1%.xsl}.result"
if [ ! -f "$result" ]; then
    echo "fake-xslt: error 1: no result" >&2
    exit 1
fi
cat "$result"
