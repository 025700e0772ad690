#!/usr/bin/env python3
"""The section-3 manual pages of nvx's functions, made from include/nvx.h alone.

Each section of the header ("/* ---- Title ---- */") that declares functions becomes
one page, named after its first function: NAME lists every function of the section,
SYNOPSIS is the section's code as the header has it, DESCRIPTION its comments, each
under the functions or definitions it stands before (a comment covers the
declarations that follow it without a blank line, up to one with a comment of its
own). Every other function of the section is a link to that page, so that
"man 3 NAME" finds it. A function declared without any comment is described as
such, and listed by --check.

    function_pages.py --header nvx.h --version V --out DIR [--plain DIR] [--no-links]
    function_pages.py --header nvx.h --check      (names the functions with no comment)
"""
import argparse
import gzip
import os
import re
import sys

SECTION = re.compile(r"^/\* ---- (.*?) -+ \*/\s*$")
FUNCTION = re.compile(r"NVX_API\b[^(;]*?\b(\w+)\s*\(")
DEFINE = re.compile(r"^#define\s+(\w+)")
TYPEDEF_NAME = re.compile(r"(\w+)\s*(\)\s*\(.*)?;\s*$")


class Item:
    """A comment block, or one statement of code with its trailing comment."""

    def __init__(self, kind, lines, blank_before):
        self.kind = kind  # "comment" or "code"
        self.lines = lines
        self.blank_before = blank_before
        self.trailing = ""
        self.leading = None  # the comment block right above, for code

    def code(self):
        return "\n".join(self.lines)

    def functions(self):
        return FUNCTION.findall(self.code()) if self.kind == "code" else []

    def names(self):
        """The names this statement declares or defines."""
        text = self.code()
        if self.functions():
            return self.functions()
        m = DEFINE.match(text)
        if m:
            return [m.group(1)]
        if text.startswith("typedef"):
            stripped = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
            m = re.search(r"\(\s*\*\s*(\w+)\s*\)", stripped)
            if m:
                return [m.group(1)]
            m = TYPEDEF_NAME.search(stripped.strip())
            if m:
                return [m.group(1)]
        return []


def comment_text(lines):
    text = " ".join(lines)
    text = re.sub(r"^\s*/\*+", "", text)
    text = re.sub(r"\*+/\s*$", "", text)
    text = re.sub(r"\s+\*\s+", " ", " " + text)
    return " ".join(text.split())


def split_trailing(line):
    """Code before a comment that starts on the line, and that comment's start."""
    at = line.find("/*")
    return (line, None) if at < 0 else (line[:at].rstrip(), line[at:])


def statement_done(code_lines, depth):
    text = "\n".join(code_lines)
    if text.lstrip().startswith("#"):
        return not text.rstrip().endswith("\\")
    return depth == 0 and text.rstrip().endswith(";")


def parse_sections(header_text):
    sections = []
    current = None
    lines = header_text.split("\n")
    i = 0
    blank = True
    while i < len(lines):
        line = lines[i]
        m = SECTION.match(line)
        if m:
            current = {"title": m.group(1).strip(), "items": []}
            sections.append(current)
            blank = True
            i += 1
            continue
        if current is None or line.startswith("#endif") and i >= len(lines) - 3:
            i += 1
            continue
        stripped = line.strip()
        if not stripped:
            blank = True
            i += 1
            continue
        if stripped.startswith("#if") or stripped.startswith("#endif") or stripped.startswith(
                "#else") or stripped.startswith("#ifdef") or stripped.startswith("#ifndef"):
            i += 1
            continue
        if stripped.startswith("/*"):
            block = [line]
            while "*/" not in block[-1]:
                i += 1
                block.append(lines[i])
            current["items"].append(Item("comment", block, blank))
            blank = False
            i += 1
            continue
        item = Item("code", [], blank)
        depth = 0
        trailing = []
        while True:
            code, comment = split_trailing(lines[i])
            in_struct = depth > 0 or "{" in code
            depth += code.count("{") - code.count("}")
            if comment is not None and in_struct:
                # A field's comment stays with the field, as the header shows it.
                item.lines.append(lines[i])
                while "*/" not in lines[i]:
                    i += 1
                    item.lines.append(lines[i])
            else:
                item.lines.append(code)
                if comment is not None:
                    trailing = [comment]
                    while "*/" not in trailing[-1]:
                        i += 1
                        trailing.append(lines[i])
            i += 1
            if statement_done([l for l in item.lines], depth) or i >= len(lines):
                break
        item.trailing = comment_text(trailing) if trailing else ""
        previous = current["items"][-1] if current["items"] else None
        if previous is not None and previous.kind == "comment" and not blank:
            item.leading = previous
        current["items"].append(item)
        blank = False
    return [s for s in sections if any(it.functions() for it in s["items"])]


def groups(section):
    """The section's introduction (comments that stand alone), and its entries: each
    [names, is_function, text, details], details being (name, trailing comment) of
    definitions."""
    out = []
    run = None
    for item in section["items"]:
        if item.kind == "comment":
            run = None
            continue
        names = item.names()
        functions = bool(item.functions())
        leading = comment_text(item.leading.lines) if item.leading else ""
        if (run is not None and functions and item.leading is None and not item.trailing and
                not item.blank_before):
            run[0].extend(names)
            continue
        run = None
        details = [(n, item.trailing) for n in names] if not functions and item.trailing else []
        if not functions and out and not out[-1][1] and not item.blank_before and not leading:
            # Definitions that follow each other make one entry.
            out[-1][0].extend(names)
            out[-1][3].extend(details)
            continue
        trailing = sentence(item.trailing) if functions and item.trailing else ""
        text = " ".join(t for t in [leading, trailing] if t)
        entry = [names, functions, text, details]
        out.append(entry)
        if functions:
            run = entry
    intro = []
    items = section["items"]
    for k, item in enumerate(items):
        if item.kind != "comment":
            continue
        nxt = items[k + 1] if k + 1 < len(items) else None
        if nxt is None or nxt.leading is not item:
            intro.append(comment_text(item.lines))
    return intro, out


def sentence(text):
    """A comment as a sentence: capital first letter, closing full stop."""
    text = text.strip()
    if not text:
        return text
    text = text[0].upper() + text[1:]
    return text if text[-1] in ".)!?" else text + "."


def roff_text(text):
    text = text.replace("\\", "\\e")
    # A minus sign before a number is a minus, not a hyphen.
    text = re.sub(r"(?<![\w-])-(?=\d)", r"\\-", text)
    lines = []
    for line in text.split("\n"):
        if line.startswith((".", "'")):
            line = "\\&" + line
        lines.append(line)
    return "\n".join(lines)


def roff_code(text):
    return text.replace("\\", "\\e").replace("-", "\\-").replace("\n.", "\n\\&.")


def without_api(code):
    """A declaration as a caller writes it: NVX_API dropped, continuation lines moved
    left with the text they line up with."""
    if "NVX_API " not in code:
        return code
    lines = code.replace("NVX_API ", "", 1).split("\n")
    cut = len("NVX_API ")
    return "\n".join([lines[0]] + [l[cut:] if l.startswith(" " * cut) else l for l in lines[1:]])


def synopsis(section):
    out = []
    for item in section["items"]:
        if item.kind != "code":
            continue
        if item.blank_before and out and out[-1] != "":
            out.append("")
        out.append(without_api(item.code()))
    return "\n".join(out)


def page(section, version, others):
    functions = [f for it in section["items"] for f in it.functions()]
    first = functions[0]
    title = section["title"]
    description = title[0].lower() + title[1:]
    intro, entries = groups(section)
    r = []
    r.append('.\\" %s(3): generated from nvx.h by man/function_pages.py; edit the header.' % first)
    r.append('.TH %s 3 "" "nvx %s" "Library Functions Manual"' % (first, version))
    r.append(".SH NAME")
    r.append("%s \\- %s" % (", ".join(functions), roff_text(description)))
    r.append(".SH LIBRARY")
    r.append("nvx")
    r.append(".RB ( libnvx \", \" \\-lnvx ;")
    r.append(".B nvx.dll")
    r.append("on Windows)")
    r.append(".SH SYNOPSIS")
    r.append(".nf")
    r.append(".B #include <nvx.h>")
    r.append(".PP")
    for line in synopsis(section).split("\n"):
        r.append(".PP" if not line.strip() else roff_code(line))
    r.append(".fi")
    r.append(".SH DESCRIPTION")
    for paragraph in intro:
        r.append(".PP")
        r.append(roff_text(paragraph))
    for names, is_function, text, details in entries:
        if not names:
            continue
        r.append(".TP")
        if is_function:
            r.append("\n.TQ\n".join(".BR %s ()" % n for n in names))
        else:
            r.append(".B " + roff_text(", ".join(names)))
        if not text and not details:
            text = ("Declared in nvx.h without a comment." if is_function else
                    "A record: its fields are in the synopsis.")
        lines = [roff_text(text)] if text else []
        for name, trailing in details:
            if lines:
                lines.append(".br")
            lines.append(roff_text("%s: %s" % (name, trailing)))
        r.extend(lines)
    r.append(".SH SEE ALSO")
    refs = [".BR nvx (3)"] + [".BR %s (3)" % o for o in others if o != first]
    r.append(",\n".join(refs))
    return first, functions, "\n".join(r) + "\n"


def uncommented(sections):
    missing = []
    for s in sections:
        _, entries = groups(s)
        for names, is_function, text, details in entries:
            if is_function and not text:
                missing.extend(names)
    return missing


def write_gz(path, text):
    with open(path, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as z:
            z.write(text.encode("utf-8"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--header", required=True)
    ap.add_argument("--version", default="")
    ap.add_argument("--out")
    ap.add_argument("--plain")
    ap.add_argument("--no-links", action="store_true")
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    with open(args.header, encoding="utf-8") as f:
        sections = parse_sections(f.read())
    if args.check:
        missing = uncommented(sections)
        for name in missing:
            print("nvx.h declares %s without a comment" % name)
        return 1 if missing else 0
    firsts = [next(f for it in s["items"] for f in it.functions()) for s in sections]
    os.makedirs(args.out, exist_ok=True)
    if args.plain:
        os.makedirs(args.plain, exist_ok=True)
    for old in os.listdir(args.out):
        os.remove(os.path.join(args.out, old))
    for s in sections:
        first, functions, text = page(s, args.version, firsts)
        write_gz(os.path.join(args.out, first + ".3.gz"), text)
        if args.plain:
            with open(os.path.join(args.plain, first + ".3"), "w", encoding="utf-8") as f:
                f.write(text)
        for name in functions[1:]:
            link = os.path.join(args.out, name + ".3.gz")
            if args.no_links:
                write_gz(link, ".so man3/%s.3\n" % first)
            else:
                os.symlink(first + ".3.gz", link)
    return 0


if __name__ == "__main__":
    sys.exit(main())
