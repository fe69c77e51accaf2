#!/usr/bin/env python3
"""Extracts the golden message tables from the message-text source.

Usage: message_texts.py SOURCE.md > message_texts.golden

Writes one line per row of every template table, empty rows included:
    <table> TAB <row> TAB <text>
and one line per engine code 1 to 109 of the code map:
    map TAB <engine code> TAB <host code> TAB <domain>
(engine code 2, whose host code depends on its argument, is left out).
The rows are taken from the source as they stand; the test adds the later
changes to them itself, so that each change stays visible in one place.
"""
import re
import sys


def section(lines, title):
    start = next(i for i, l in enumerate(lines) if l.startswith("# ") and l[2:].split(":")[0].endswith(title))
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith("# "))
    return lines[start:end]


def ranges(text):
    rows = set()
    for part in text.split(","):
        part = part.strip()
        m = re.fullmatch(r"(\d+) to (\d+)", part)
        rows.update(range(int(m.group(1)), int(m.group(2)) + 1) if m else [int(part)])
    return rows


def texts(lines):
    tables, current = {}, None
    headings = {
        "Transformer templates:": "transformer",
        "System templates:": "system",
        "Parser templates, rows 0 to 157:": "parser",
        "Parser templates, rows 1000 to 1030:": "parser",
        "Parser templates, rows 2000 to 2002:": "parser",
    }
    for line in lines:
        if line in headings:
            current = headings[line]
            tables.setdefault(current, {})
        elif line.startswith("**"):
            current = None
        elif current:
            m = re.fullmatch(r'- (\d+): "(.*)"', line)
            if m:
                tables[current][int(m.group(1))] = m.group(2)
    return tables


def empties(lines):
    found = {}
    for line in lines:
        m = re.match(r'- (\w+) templates \("(\w+)"\): .*?rows without text: ([0-9][0-9 ,to]*)', line)
        if m:
            found[m.group(1)] = m.group(3)
    return found


def main():
    lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
    part = section(lines, "3.111")
    tables = texts(part)
    tables.setdefault("xpath", {})
    without = empties(part)
    spans = {
        "transformer": [range(0, 113)],
        "system": [range(0, 130)],
        "parser": [range(0, 158), range(1000, 1031), range(2000, 2003)],
        "xpath": [range(51, 54)],
    }
    out = []
    for name, rows in spans.items():
        empty = ranges(without[name]) if name != "xpath" else set(range(51, 54))
        for span in rows:
            for row in span:
                text = tables[name].get(row, "")
                # The listed texts and the rows without text must cover each row once.
                assert (row in empty) == (text == ""), (name, row)
                out.append(f"{name}\t{row}\t{text}")

    mapping = section(lines, "3.104")
    domains = ["KYR", "KYRParser", "KYRDOM", "KYRSystem", "KYRTranscoder", "KYRFatalErrorHack", "KYRXPath", "KYRXSLT"]
    rows = {}
    for line in mapping:
        m = re.fullmatch(r'\| (\d+)(?: to (\d+))? \| (\d+|engine code minus (\d+) \(\d+ to \d+\)) \| "(\w+)" \|', line)
        if not m or m.group(5) not in domains:
            continue
        first, last = int(m.group(1)), int(m.group(2) or m.group(1))
        for code in range(first, last + 1):
            host = code - int(m.group(4)) if m.group(4) else int(m.group(3))
            rows[code] = (host, m.group(5))
    for code in range(1, 110):
        if code == 2:
            continue
        host, domain = rows.get(code, (code, "KYRXSLT"))
        out.append(f"map\t{code}\t{host}\t{domain}")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
