#!/usr/bin/env python3
"""Checks the links of README.md and the pages of docs/:

    page_links.py TREE

- a link to a file of the tree ([text](path), relative to its page) names a
  file or folder that exists;
- a link to a section (path#anchor, or #anchor on the same page) names a
  heading of that page, by the anchor a Markdown viewer gives it (letters,
  digits, "-" and "_" kept, lower case, blanks as "-", a repeated heading
  with "-1", "-2", ...);
- README.md links to each page of docs/.

Links inside code (fenced blocks and `spans`) are no links; links to
other sites (a scheme such as https:) are not followed. Exit 0 when all
hold, otherwise each fault is printed, one a line.
"""
import os
import re
import sys

tree = sys.argv[1]
faults = []
LINK = re.compile(r"\[(?:[^\[\]]|\[[^\]]*\])*\]\(([^()\s]+)\)")


def prose(text):
    """The text without code: fenced blocks and code spans blanked."""
    text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    return re.sub(r"`[^`\n]*`", "", text)


def anchors(path):
    """The anchors of the headings of a page."""
    seen, out = {}, set()
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"^```.*?^```", "", f.read(), flags=re.S | re.M)
    for m in re.finditer(r"^#{1,6}[ \t]+(.+?)[ \t#]*$", text, re.M):
        slug = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        out.add(slug if n == 0 else "%s-%d" % (slug, n))
    return out


def check(page):
    where = os.path.relpath(page, tree)
    with open(page, encoding="utf-8") as f:
        text = prose(f.read())
    targets = []
    for m in LINK.finditer(text):
        target = m.group(1)
        if re.match(r"[a-z][a-z0-9+.-]*:", target):
            continue
        path, _, anchor = target.partition("#")
        full = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        targets.append(os.path.relpath(full, tree))
        if not os.path.exists(full):
            faults.append("%s: %s names no file" % (where, target))
        elif anchor and (not full.endswith(".md") or anchor not in anchors(full)):
            faults.append("%s: %s names no section of %s" % (where, target, os.path.relpath(full, tree)))
    return targets


readme = os.path.join(tree, "README.md")
docs = os.path.join(tree, "docs")
pages = sorted(os.path.join(docs, p) for p in os.listdir(docs) if p.endswith(".md"))
listed = check(readme)
for page in pages:
    check(page)
    if os.path.relpath(page, tree) not in listed:
        faults.append("README.md: lists no %s" % os.path.relpath(page, tree))
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
