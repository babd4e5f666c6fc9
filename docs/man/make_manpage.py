#!/usr/bin/env python3
"""Makes a manual page (man(7) roff) from its frame FILE.1.in, the README and the programs' --help.

The frame is roff, with two kinds of directive lines that are replaced:
  @HELP program [arguments...]@   what the built program prints for --help (or the arguments
                                  given), as SYNOPSIS, DESCRIPTION and a section per heading
                                  ("Options:" becomes OPTIONS); with @HELP-ENTRIES ...@ only the
                                  entries, as a tagged list under the frame's own heading
  @README heading@                the README's section of that heading, up to the next heading
                                  of its level or above, Markdown turned into roff
and @VERSION@ is the project's version. So the page says what the program and the README say,
made again whenever either changes.
"""
import argparse
import re
import subprocess
import sys


def escape(text):
    """Roff-escapes plain text: backslashes, hyphens (so options stay ASCII), leading dots."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    # Characters beyond ASCII by their Unicode names, which every output device can look up.
    text = "".join(c if ord(c) < 128 else "\\[u%04X]" % ord(c) for c in text)
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def inline(text):
    """Markdown inline marks to roff fonts: `code` and **strong** in bold, links as their text."""
    out = []
    for i, part in enumerate(re.split(r"`([^`]*)`", text)):
        if i % 2:
            out.append("\\fB" + escape(part) + "\\fR")
        else:
            part = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", part)
            pieces = re.split(r"\*\*([^*]+)\*\*", part)
            for j, piece in enumerate(pieces):
                out.append("\\fB" + escape(piece) + "\\fR" if j % 2 else escape(piece))
    line = "".join(out)
    if line.startswith("\\&"):
        return line
    return ("\\&" + line) if line.startswith((".", "'")) else line


def readme_section(readme, heading):
    lines = readme.splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"(#+) (.*)", line)
        if m and m.group(2).strip() == heading:
            level = len(m.group(1))
            body = []
            for rest in lines[i + 1:]:
                n = re.match(r"(#+) ", rest)
                if n and len(n.group(1)) <= level:
                    break
                body.append(rest)
            return body
    sys.exit("make_manpage: the README has no section '%s'" % heading)


def markdown_to_roff(lines):
    """Paragraphs, indented blocks (examples, kept as they are), '- ' lists and subheadings."""
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
            continue
        if line.startswith("#"):
            out.append(".SS " + inline(line.lstrip("#").strip()))
            i += 1
        elif line.startswith("    "):
            out += [".PP", ".RS 4", ".nf"]
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                if lines[i].strip():
                    out.append(escape(lines[i][4:]))
                elif i + 1 < len(lines) and lines[i + 1].startswith("    "):
                    out.append("")
                i += 1
            out += [".fi", ".RE"]
        elif line.startswith("|") or line.startswith("!["):
            i += 1  # tables of screenshots and pictures have no place on a terminal's page
        elif line.startswith("- "):
            item = [line[2:]]
            i += 1
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                item.append(lines[i].strip())
                i += 1
            out += [".IP \\(bu 2", inline(" ".join(item))]
        else:
            para = []
            while i < len(lines) and lines[i].strip() and not lines[i].startswith(("    ", "- ", "#", "|")):
                para.append(lines[i].strip())
                i += 1
            out += [".PP", inline(" ".join(para))]
    return out


# A term is words one blank apart; two or more blanks start its description.
ENTRY = re.compile(r"^  (\S+(?: \S+)*)(?:\s{2,}(\S.*))?$")


def help_entries(lines):
    """The '  term   description' entries of a --help text, continuation lines joined."""
    entries = []
    for line in lines:
        if line.startswith("   ") and line.strip():
            if not entries:
                sys.exit("make_manpage: a continued entry with no entry: " + line)
            term, desc = entries[-1]
            entries[-1] = (term, (desc + " " + line.strip()).strip())
            continue
        m = ENTRY.match(line)
        if m:
            entries.append((m.group(1), m.group(2) or ""))
    return entries


def entries_to_roff(entries):
    out = []
    for term, desc in entries:
        out += [".TP", "\\fB" + escape(term) + "\\fR", escape(desc)]
    return out


def help_to_roff(text, entries_only):
    """A --help text: free text, 'Usage: ...', and headings ending in ':' over entries."""
    lines = text.splitlines()
    if entries_only:
        return entries_to_roff(help_entries(lines))
    out, description, usage = [], [], None
    i = 0
    while i < len(lines) and not re.match(r"^[A-Z][A-Za-z ]{0,30}:$", lines[i]):
        if lines[i].startswith("Usage: "):
            usage = lines[i][len("Usage: "):]
        elif lines[i].strip():
            description.append(lines[i].strip())
        i += 1
    if usage is None:
        sys.exit("make_manpage: the help has no 'Usage:' line")
    prog, _, args = usage.partition(" ")
    out += [".SH SYNOPSIS", "\\fB" + escape(prog.rsplit("/", 1)[-1]) + "\\fR " + escape(args)]
    out += [".SH DESCRIPTION", escape(" ".join(description))]
    while i < len(lines):
        heading = lines[i].rstrip(":").upper()
        i += 1
        block = []
        while i < len(lines) and not re.match(r"^[A-Z][A-Za-z ]{0,30}:$", lines[i]):
            block.append(lines[i])
            i += 1
        if heading == "POSITIONALS":
            heading = "ARGUMENTS"
        if heading == "SUBCOMMANDS":
            heading = "COMMANDS"
        out.append(".SH " + escape(heading))
        out += entries_to_roff(help_entries(block))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("frame")
    ap.add_argument("out")
    ap.add_argument("--readme", required=True)
    ap.add_argument("--bin", required=True, help="folder of the built programs")
    ap.add_argument("--version", required=True)
    a = ap.parse_args()
    with open(a.readme, encoding="utf-8") as f:
        readme = f.read()
    out = []
    with open(a.frame, encoding="utf-8") as f:
        for line in f.read().splitlines():
            m = re.match(r"^@(HELP|HELP-ENTRIES|README) (.*)@$", line)
            if not m:
                out.append(line.replace("@VERSION@", a.version))
            elif m.group(1) == "README":
                out += markdown_to_roff(readme_section(readme, m.group(2)))
            else:
                words = m.group(2).split()
                argv = [a.bin + "/" + words[0]] + (words[1:] or ["--help"])
                run = subprocess.run(argv, capture_output=True, text=True)
                if run.returncode != 0:
                    sys.exit("make_manpage: %s failed (%d): %s" % (" ".join(argv), run.returncode, run.stderr))
                out += help_to_roff(run.stdout, m.group(1) == "HELP-ENTRIES")
    with open(a.out, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
