#!/bin/sh
# Stands in for a transformation program: writes NAME.result from beside the
# stylesheet NAME.xsl, and fails as a program does when there is none.
result="${1%.xsl}.result"
if [ ! -f "$result" ]; then
    echo "fake-xslt: error 1: no result" >&2
    exit 1
fi
cat "$result"
