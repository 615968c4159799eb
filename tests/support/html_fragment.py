#!/usr/bin/python3
"""Reads an HTML fragment (a UTF-8 file) as a browser does, with html5lib,
and prints a JSON object: "errors", the parse errors html5lib reports (none
for a well-formed fragment), and "lines", the lines of text a reader sees:
a line ends at each block element and line break, blanks collapse.

    html_fragment.py FILE
"""
import json
import re
import sys

import html5lib

BLOCKS = {"p", "div", "br", "li", "tr", "td", "th", "table", "ul", "ol", "pre", "blockquote", "center", "hr",
          "h1", "h2", "h3", "h4", "h5", "h6", "body", "section", "header", "footer"}

text = open(sys.argv[1], encoding="utf-8").read()
parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("etree"), namespaceHTMLElements=False)
fragment = parser.parseFragment(text)
errors = ["%s at %s: %s" % (code, pos, data) for pos, code, data in parser.errors]

lines, current = [], []


def flush():
    line = re.sub(r"\s+", " ", "".join(current)).strip()
    if line:
        lines.append(line)
    current.clear()


def walk(element):
    block = isinstance(element.tag, str) and element.tag in BLOCKS
    skip = element.tag in ("script", "style") if isinstance(element.tag, str) else True
    if block:
        flush()
    if element.text and not skip:
        current.append(element.text)
    for child in element:
        walk(child)
        if child.tail:
            current.append(child.tail)
    if block:
        flush()


current.append(fragment.text or "")
for child in fragment:
    walk(child)
    if child.tail:
        current.append(child.tail)
flush()
print(json.dumps({"errors": errors, "lines": lines}, ensure_ascii=False))
