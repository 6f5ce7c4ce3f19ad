#!/usr/bin/env python3
"""docs/SIMSCRIPT.md shows vexalo-sim's usage and its table of commands as the program prints
them (`vexalo-sim --help`, `vexalo-sim --commands-markdown`): each below a marker line that names
the command printing it.
  commands_doc.py VEXALO_SIM DOC           checks that the doc shows what the program prints
  commands_doc.py VEXALO_SIM DOC --write   writes it there (./vexalo golden does)
"""
import subprocess
import sys


def printed(sim, flag):
    out = subprocess.run([sim, flag], check=True, capture_output=True, text=True).stdout
    if flag == "--help":  # the usage: how the program is called, up to the list of commands
        return ["```text"] + out.split("\n\n")[0].splitlines() + ["```"]
    return out.splitlines()


def region(lines, flag):
    """The lines shown below the marker of `flag`: [start, end)."""
    marks = [i for i, l in enumerate(lines) if l.startswith("<!--") and f"vexalo-sim {flag}`" in l]
    if len(marks) != 1:
        sys.exit(f"the doc needs one marker line naming `vexalo-sim {flag}`, found {len(marks)}")
    start = end = marks[0] + 1
    if flag == "--help":
        while end < len(lines) and not (end > start and lines[end - 1] == "```"):
            end += 1
    else:
        while end < len(lines) and lines[end].startswith("|"):
            end += 1
    return start, end


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--write"):
        sys.exit(__doc__)
    sim, doc = sys.argv[1], sys.argv[2]
    with open(doc, encoding="utf-8") as f:
        lines = f.read().split("\n")
    stale = []
    # Later regions first, so that a rewrite keeps the earlier ones where they are.
    for flag in sorted(["--help", "--commands-markdown"], key=lambda fl: -region(lines, fl)[0]):
        start, end = region(lines, flag)
        want = printed(sim, flag)
        if lines[start:end] != want:
            stale.append(flag)
            lines[start:end] = want
    if len(sys.argv) == 4:
        with open(doc, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        print(f"{doc}: {'rewrote ' + ', '.join(stale) if stale else 'already up to date'}")
    elif stale:
        sys.exit(f"{doc} does not show what `vexalo-sim {' / '.join(stale)}` prints: "
                 "run ./vexalo golden to write it (and look at the diff)")


main()
