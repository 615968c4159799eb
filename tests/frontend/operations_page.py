#!/usr/bin/env python3
"""Keeps the operations reference (docs/operations.md) true: runs the page
against a running server, in the page's order, and checks every reply the
page shows.

    operations_page.py PORT ROOT PROGRAM PAGE EDF [BUILD] [--update]

PORT is the server's port on 127.0.0.1 (0: none, for a page of shell blocks
only), ROOT its installation root, PROGRAM its program folder, EDF the
recording the page's folders are made from, BUILD the build folder that
the page's "build/bin" and "build/lib" stand for (default build).

What the page holds, in the order it is run:
- a shell block marked with the comment line "<!-- run -->" before it: run
  with bash, the page's installation root /srv/q12/install read as ROOT and
  $EDF set, "--port 30001" read as PORT, the scratch folder
  /tmp/q12-engine as ROOT/q12-engine, the back-up folder /srv/backup as
  backup beside ROOT, "scripts/install build" as that of BUILD, and its
  current folder the source tree; a fenced block marked "<!-- output -->" after it is what it
  prints;
- an exchange block (a fenced block without a language whose first line
  starts with "→"):
  "→ REQUEST" lines, sent as they stand, and "← REPLY" lines, each reply
  compared with the one the server gives ("(empty)" is the empty reply);
  below either, lines "    KEY = TEXT" (or "    KEY =" and the text on the
  following lines, indented six blanks) give the decoded Base64 of the
  field KEY: a request's must be what its field holds, a reply's is
  compared with what the server's holds ("zip: a, b" lists the entries of
  a zip archive).
In a reply "…" stands for any text (ids, times, sizes, long Base64);
the blanks and line breaks between XML elements are the page's own. Paths
in requests and replies are the page's root, ROOT in the run.

Exit 0 when every reply was as shown; otherwise each difference is printed.
With --update the page is written again with the reply the server gave
in place of each one it does not show (to be read over before it is kept:
what varies must get its "…" again).
"""
import base64
import io
import json
import os
import re
import socket
import subprocess
import sys
import zipfile

PAGE_ROOT = "/srv/q12/install"
PAGE_PROGRAM = PAGE_ROOT + "/Server/Velunor/Bin/1"
PAGE_PORT = 30001
PAGE_SCRATCH = "/tmp/q12-engine"
PAGE_BACKUP = "/srv/backup"
ANY = "…"
source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

port, root, program, page, edf = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
rest = [a for a in sys.argv[6:] if a != "--update"]
build = rest[0] if rest else "build"
updating = "--update" in sys.argv[6:]
backup = os.path.join(os.path.dirname(root.rstrip("/")), "backup")
wrong = []


def to_run(text):
    text = text.replace("--port %d" % PAGE_PORT, "--port %d" % port)
    text = text.replace(PAGE_SCRATCH, os.path.join(root, "q12-engine"))
    text = text.replace(PAGE_BACKUP, backup)
    text = text.replace("scripts/install build ", "scripts/install '%s' " % build)
    text = re.sub(r"(?<![\w/.-])build/(bin|lib)\b", lambda m: os.path.join(build, m.group(1)), text)
    return text.replace(PAGE_PROGRAM, program).replace(PAGE_ROOT, root)


def to_page(text):
    return text.replace(backup, PAGE_BACKUP).replace(program, PAGE_PROGRAM).replace(root, PAGE_ROOT)


def decode(value):
    return base64.b64decode(value, validate=True)


# ---------------------------------------------------------------- the page


class Exchange:
    def __init__(self, line):
        self.line = line  # where the block starts
        self.request = None
        self.request_glosses = {}
        self.reply = None
        self.reply_glosses = {}
        self.reply_span = None  # the page's lines of the reply and its glosses


def glosses(lines, i, into):
    """Reads the gloss lines from lines[i] on into the dict; the next index."""
    while i < len(lines) and lines[i].startswith("    ") and not lines[i].startswith("      "):
        m = re.fullmatch(r"    ([\w.]+) =(?: (.*))?", lines[i])
        if not m:
            raise ValueError("not a gloss: %r" % lines[i])
        key, text = m.group(1), m.group(2)
        i += 1
        if text is None:
            body = []
            while i < len(lines) and (lines[i].startswith("      ") or lines[i] == ""):
                body.append(lines[i][6:])
                i += 1
            while body and body[-1] == "":
                body.pop()
            text = "\n".join(body)
        into[key] = text
    return i


def read_page(path):
    """The page's steps: ["sh", line, text, output or None] and
    ("exchange", Exchange)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    read_page.lines = lines
    steps, i, run_next, output_next = [], 0, False, False
    while i < len(lines):
        line = lines[i]
        if line.strip() == "<!-- run -->":
            run_next = True
            i += 1
            continue
        if line.strip() == "<!-- output -->":
            output_next = True
            i += 1
            continue
        if not line.startswith("```"):
            if line.strip():
                run_next = output_next = False
            i += 1
            continue
        start = i
        end = i + 1
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        body = lines[i + 1:end]
        if run_next:
            steps.append(["sh", start + 1, "\n".join(body), None])
        elif output_next and steps and steps[-1][0] == "sh":
            steps[-1][3] = "\n".join(body)
        elif line == "```" and body and body[0].startswith("→"):
            k, current = 0, None
            while k < len(body):
                if body[k].startswith("→ "):
                    current = Exchange(start + 2 + k)
                    current.request = body[k][2:]
                    k = glosses(body, k + 1, current.request_glosses)
                    current.reply_span = (start + 1 + k, start + 1 + k)
                    steps.append(("exchange", current))
                elif body[k].startswith("← ") and current is not None and current.reply is None:
                    current.reply = body[k][2:]
                    first = k
                    k = glosses(body, k + 1, current.reply_glosses)
                    current.reply_span = (start + 1 + first, start + 1 + k)
                elif body[k].strip() == "":
                    k += 1
                else:
                    raise ValueError("line %d of the page: %r" % (start + 2 + k, body[k]))
        run_next = output_next = False
        i = end + 1
    return steps


# ---------------------------------------------------------------- the wire

# The frames are sent by the client the pages give their readers.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(source, "docs", "examples"))
import q12send  # noqa: E402


# ---------------------------------------------------------------- comparing


def flat_fields(obj, out=None):
    """The string fields of a reply object, nested ones by their own key."""
    out = {} if out is None else out
    for k, v in obj.items():
        if isinstance(v, dict):
            flat_fields(v, out)
        else:
            out[k] = v
    return out


def field_bytes(fields, key):
    """The decoded bytes of a gloss's field: KEY, a field of the reply; or
    KEY.ELEMENT, the Base64 text of the first element ELEMENT of the XML
    text that field holds."""
    name, _, element = key.partition(".")
    if name not in fields:
        raise KeyError("the reply has no %s" % name)
    data = decode(fields[name])
    if not element:
        return data
    m = re.search(r"<%s(?:\s[^>]*)?>([^<]*)</%s>" % (element, element), data.decode("utf-8"))
    if not m:
        raise KeyError("%s holds no element %s with a text" % (name, element))
    return decode(re.sub(r"\s", "", m.group(1)))


def squeeze(text):
    """A text without the page's layout: CR LF as LF, no blanks at line
    ends, no line breaks (and the blanks after them) between XML elements,
    no line break at the end."""
    text = re.sub(r"[ \t]+\n", "\n", text.replace("\r\n", "\n"))
    text = re.sub(r">\n\s*<", "><", text)
    return text.rstrip("\n")


def pattern(expected, inside_json):
    parts = [re.escape(p) for p in expected.split(ANY)]
    return re.compile(('[^"]*' if inside_json else ".*?").join(parts), re.S)


def shown(field_bytes):
    """The page's form of a decoded field: zip entries, or the text laid out."""
    if field_bytes[:4] == b"PK\x03\x04":
        names = sorted(zipfile.ZipFile(io.BytesIO(field_bytes)).namelist())
        return "zip: " + ", ".join(names)
    return layout(to_page(field_bytes.decode("utf-8")))


def layout(text):
    """An XML text one element a line, indented by depth (texts on the line
    of their element); other texts as they are."""
    t = text.replace("\r\n", "\n").strip("\n")
    body = re.sub(r"^<\?xml[^>]*\?>\n?", "", t)
    if not body.startswith("<"):
        return t
    # Long Base64 texts of elements are not shown.
    t = re.sub(r">(?:[A-Za-z0-9+/=]|&#13;|\n){100,}<", ">" + ANY + "<", t)
    if "\n" in re.sub(r"^<\?xml[^>]*\?>\n?", "", t):
        return t
    tokens = re.findall(r"<[^>]*>|[^<]+", t)
    out, depth, k = [], 0, 0
    while k < len(tokens):
        tok = tokens[k]
        if tok.startswith("</"):
            depth -= 1
            out.append("  " * depth + tok)
        elif tok.startswith("<?") or tok.startswith("<!") or tok.endswith("/>"):
            out.append("  " * depth + tok)
        elif tok.startswith("<"):
            if k + 2 < len(tokens) and not tokens[k + 1].startswith("<") and tokens[k + 2].startswith("</"):
                out.append("  " * depth + tok + tokens[k + 1] + tokens[k + 2])
                k += 3
                continue
            if k + 1 < len(tokens) and tokens[k + 1].startswith("</"):
                out.append("  " * depth + tok + tokens[k + 1])
                k += 2
                continue
            out.append("  " * depth + tok)
            depth += 1
        elif tok.strip():
            out.append("  " * depth + tok.strip())
        k += 1
    return "\n".join(out)


def reply_lines(reply, nested):
    """The page's lines of a reply and its glosses: of every field that
    holds Base64, and of the nested ones the page showed."""
    out = ["← " + (reply if reply else "(empty)")]
    if not reply:
        return out
    try:
        fields = flat_fields(json.loads(reply))
    except ValueError:
        return out
    # A long field whose text is shown below is not shown itself.
    for value in fields.values():
        if len(value) > 40:
            try:
                shown(decode(value))
            except (ValueError, UnicodeDecodeError, zipfile.BadZipFile):
                continue
            out[0] = out[0].replace('"%s"' % value, '"%s"' % ANY)
    keys = [k for k, v in fields.items() if k not in ("Code", "flExpertProcessed") and not re.fullmatch(r"-?[0-9]+", v)]
    for key in keys + [k for k in nested if "." in k]:
        try:
            text = shown(field_bytes(fields, key))
        except (KeyError, ValueError, UnicodeDecodeError, zipfile.BadZipFile):
            continue
        if "\n" in text:
            out.append("    %s =" % key)
            out.extend(("      " + line).rstrip() for line in text.split("\n"))
        else:
            out.append("    %s = %s" % (key, text))
    return out


def check(ex, reply):
    """True when the reply is as the page shows it."""
    before = len(wrong)
    check_reply(ex, reply)
    return len(wrong) == before


def check_reply(ex, reply):
    where = "line %d (%s)" % (ex.line, ex.request[:60])
    if ex.reply is None:
        wrong.append("%s: the page shows no reply" % where)
        return
    expected = "" if ex.reply == "(empty)" else ex.reply
    if not pattern(expected, True).fullmatch(reply):
        wrong.append("%s: the reply is %r, the page shows %r" % (where, reply[:400], expected[:400]))
        return
    if not ex.reply_glosses:
        return
    fields = flat_fields(json.loads(reply))
    for key, text in ex.reply_glosses.items():
        try:
            got = shown(field_bytes(fields, key))
        except KeyError as e:
            wrong.append("%s: %s" % (where, e.args[0]))
            continue
        except (ValueError, UnicodeDecodeError, zipfile.BadZipFile) as e:
            wrong.append("%s: %s is no Base64 text: %s" % (where, key, e))
            continue
        if not pattern(squeeze(text), False).fullmatch(squeeze(got)):
            wrong.append("%s: %s is\n%s\nthe page shows\n%s" % (where, key, got, text))


def request_bytes(ex):
    """The request as it is sent: the page's text, its paths those of ROOT.
    Each gloss must be what its field holds."""
    where = "line %d" % ex.line
    line = ex.request
    try:
        obj = json.loads(line)
    except ValueError:
        obj = None
    for key, text in ex.request_glosses.items():
        if not isinstance(obj, dict) or not isinstance(obj.get(key), str):
            wrong.append("%s: the request has no text field %s" % (where, key))
            continue
        try:
            held = decode(obj[key]).decode("utf-8")
        except (ValueError, UnicodeDecodeError):
            wrong.append("%s: %s is no Base64 text" % (where, key))
            continue
        if squeeze(held) != squeeze(text):
            wrong.append("%s: %s holds %r, the page says %r" % (where, key, held, text))
    if isinstance(obj, dict):
        for value in obj.values():
            if not isinstance(value, str) or not value:
                continue
            try:
                held = decode(value).decode("utf-8")
            except (ValueError, UnicodeDecodeError):
                continue
            if PAGE_ROOT in held:
                line = line.replace('"%s"' % value, '"%s"' % base64.b64encode(to_run(held).encode()).decode())
    return line.encode("utf-8")


def main():
    steps = read_page(page)
    if not steps:
        print("the page holds no examples")
        return 1
    env = dict(os.environ, EDF=edf)
    replaced = []
    # PORT 0: no server, a page of shell blocks only.
    s = socket.create_connection(("127.0.0.1", port), timeout=600) if port else None
    for step in steps:
        if step[0] == "sh":
            _, line, text, output = step
            done = subprocess.run(["bash", "-euo", "pipefail", "-c", to_run(text)], env=env, cwd=source,
                                  capture_output=True, text=True)
            if done.returncode != 0:
                wrong.append("the shell block of line %d failed: %s%s" % (line, done.stdout, done.stderr))
            elif output is not None and not pattern(output.rstrip("\n"), False).fullmatch(
                    to_page(done.stdout).rstrip("\n")):
                wrong.append("the shell block of line %d printed\n%s\nthe page shows\n%s" % (line, to_page(done.stdout), output))
            continue
        ex = step[1]
        if s is None:
            wrong.append("line %d: a request, but no server" % ex.line)
            continue
        reply = q12send.send(s, request_bytes(ex).decode("utf-8"))
        if not check(ex, to_page(reply)) and updating:
            replaced.append((ex, to_page(reply)))
    if s:
        s.close()
    if updating:
        lines = list(read_page.lines)
        for ex, reply in reversed(replaced):
            lo, hi = ex.reply_span
            lines[lo:hi] = reply_lines(reply, ex.reply_glosses)
        with open(page, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
    for w in wrong:
        print(w)
    return 1 if wrong else 0


sys.exit(main())
