#!/usr/bin/env python3
"""Compares two trees of program outputs at their printed precision.

    compare.py [options] OLD_DIR NEW_DIR

Every file must exist in both trees and have the same lines in the same
layout: the same number of lines, the same text between the numbers, and each
number (and each word) in the same columns. A token counts as in place when it
starts or ends in the same column as before (a right-aligned field that gains a
digit keeps its end) or when the text just before it is unchanged (a free-form
line such as CSV, where an earlier number grew). Every number must equal the
old one or differ by at most one unit in its last printed digit, printed in the
same form (the same decimals, the same exponent letter, E or D). Numbers
printed with 16 or more significant digits are the round-trip form of a double
(results file, CSV, starting values), whose last digits no computation keeps:
they are compared as if printed with --round-trip-digits significant digits.
Files named *.status (exit statuses) must be identical.

Exit status 0 when everything agrees, 1 with the differences listed (file,
line, old, new), 2 on a usage error.
"""

import argparse
import difflib
import os
import re
import sys
from decimal import Decimal, localcontext

NUMBER = re.compile(r"[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[EeDd][-+]?\d+)?")
MANTISSA = re.compile(r"([-+]?)(\d*)(?:\.(\d*))?(?:([EeDd])([-+]?\d+))?$")
NON_SPACE = re.compile(r"\S+")
ROUND_TRIP_SIGNIFICANT = 16


class Number:
    """A printed number: its exact decimal value and the unit of its last digit."""

    def __init__(self, text):
        sign, whole, fraction, letter, exponent = MANTISSA.match(text).groups()
        self.has_point = fraction is not None
        fraction = fraction or ""
        self.decimals = len(fraction)
        self.letter = letter.upper() if letter else ""
        power = int(exponent) if exponent else 0
        digits = (whole + fraction).lstrip("0")
        self.significant = len(digits)
        self.value = Decimal(sign + (whole or "0") + "." + (fraction or "0")).scaleb(power)
        self.unit = Decimal(1).scaleb(power - self.decimals)

    def same_form(self, other):
        return (self.decimals, self.letter, self.has_point) == (other.decimals, other.letter, other.has_point)


def tokens(line):
    """The line's numbers and words, each with (kind, text, start, end, text before it)."""
    pieces = []
    at = 0
    for match in NUMBER.finditer(line):
        for word in NON_SPACE.finditer(line, at, match.start()):
            pieces.append(("word", word.group(), word.start(), word.end()))
        pieces.append(("number", match.group(), match.start(), match.end()))
        at = match.end()
    for word in NON_SPACE.finditer(line, at):
        pieces.append(("word", word.group(), word.start(), word.end()))
    result = []
    previous_end = 0
    for kind, text, start, end in pieces:
        result.append((kind, text, start, end, line[previous_end:start]))
        previous_end = end
    return result


def shape(line):
    """The line with its numbers masked: what must not change at all."""
    return " ".join("#" if kind == "number" else text for kind, text, _, _, _ in tokens(line))


class Comparison:
    def __init__(self, round_trip_digits, listed_per_file, list_last_digit):
        self.round_trip_digits = round_trip_digits
        self.listed_per_file = listed_per_file
        self.list_last_digit = list_last_digit
        self.failures = 0
        self.last_digit_changes = 0
        self.files = 0
        self.numbers = 0

    def numbers_agree(self, old_text, new_text):
        """(agrees, how far apart in units of the last digit compared)."""
        if old_text == new_text:
            return True, 0
        old, new = Number(old_text), Number(new_text)
        difference = abs(old.value - new.value)
        if max(old.significant, new.significant) >= ROUND_TRIP_SIGNIFICANT:
            largest = max(abs(old.value), abs(new.value))
            if largest == 0:
                return True, 0
            unit = Decimal(1).scaleb(largest.adjusted() - (self.round_trip_digits - 1))
        else:
            if not old.same_form(new):
                return False, None
            unit = max(old.unit, new.unit)
        with localcontext() as context:
            context.prec = 50
            units = difference / unit
        return units <= 1, units

    def compare_lines(self, path, number, old_line, new_line, report):
        old_tokens, new_tokens = tokens(old_line), tokens(new_line)
        if [t[0] for t in old_tokens] != [t[0] for t in new_tokens] or any(
            o[0] == "word" and o[1] != n[1] for o, n in zip(old_tokens, new_tokens)
        ):
            report(number, "text differs", old_line, new_line)
            return
        for old, new in zip(old_tokens, new_tokens):
            kind, old_text, old_start, old_end, old_before = old
            _, new_text, new_start, new_end, new_before = new
            if old_start != new_start and old_end != new_end and old_before != new_before:
                report(number, f"column {old_start + 1}: {kind} {old_text!r} moved to column {new_start + 1}",
                       old_line, new_line)
                return
            if kind != "number":
                continue
            self.numbers += 1
            agrees, units = self.numbers_agree(old_text, new_text)
            if not agrees:
                what = "printed in another form" if units is None else f"{units.normalize():f} units apart"
                report(number, f"column {old_start + 1}: old {old_text} new {new_text} ({what})", None, None)
            elif units:
                self.last_digit_changes += 1
                if self.list_last_digit:
                    print(f"{path}:{number}: column {old_start + 1}: old {old_text} new {new_text} "
                          f"(last digit)")

    def compare_files(self, path, old_bytes, new_bytes):
        self.files += 1
        if old_bytes == new_bytes:
            return
        listed = [0]

        def report(line, what, old_line, new_line):
            self.failures += 1
            listed[0] += 1
            if listed[0] > self.listed_per_file:
                return
            print(f"{path}:{line}: {what}")
            if old_line is not None:
                print(f"  old: {old_line}")
            if new_line is not None:
                print(f"  new: {new_line}")

        if path.endswith(".status"):
            report(1, "exit status differs", old_bytes.decode().strip(), new_bytes.decode().strip())
            return
        old_lines = [line.rstrip() for line in old_bytes.decode("latin-1").split("\n")]
        new_lines = [line.rstrip() for line in new_bytes.decode("latin-1").split("\n")]
        if len(old_lines) != len(new_lines):
            report(0, f"{len(old_lines)} lines before, {len(new_lines)} now", None, None)
        matcher = difflib.SequenceMatcher(None, [shape(l) for l in old_lines], [shape(l) for l in new_lines],
                                          autojunk=False)
        for tag, old_from, old_to, new_from, new_to in matcher.get_opcodes():
            if tag == "equal" or (tag == "replace" and old_to - old_from == new_to - new_from):
                for i, j in zip(range(old_from, old_to), range(new_from, new_to)):
                    self.compare_lines(path, j + 1, old_lines[i], new_lines[j], report)
                continue
            for i in range(old_from, old_to):
                report(i + 1, "line gone", old_lines[i], None)
            for j in range(new_from, new_to):
                report(j + 1, "line added", None, new_lines[j])
        if listed[0] > self.listed_per_file:
            print(f"{path}: ... and {listed[0] - self.listed_per_file} more differences")


def files_under(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old_dir")
    parser.add_argument("new_dir")
    parser.add_argument("--round-trip-digits", type=int, default=10,
                        help="significant digits at which round-trip numbers are compared (default 10; 17 compares "
                             "them at their printed precision)")
    parser.add_argument("--listed-per-file", type=int, default=30, help="differences listed per file (default 30)")
    parser.add_argument("--list-last-digit", action="store_true",
                        help="also list the numbers that moved by one unit in their last digit")
    arguments = parser.parse_args()
    for folder in (arguments.old_dir, arguments.new_dir):
        if not os.path.isdir(folder):
            print(f"compare.py: {folder}: not a folder", file=sys.stderr)
            return 2

    comparison = Comparison(arguments.round_trip_digits, arguments.listed_per_file, arguments.list_last_digit)
    old_files, new_files = files_under(arguments.old_dir), files_under(arguments.new_dir)
    for path in sorted(old_files - new_files):
        print(f"{path}: written before, not now")
        comparison.failures += 1
    for path in sorted(new_files - old_files):
        print(f"{path}: written now, not before")
        comparison.failures += 1
    for path in sorted(old_files & new_files):
        with open(os.path.join(arguments.old_dir, path), "rb") as old, \
                open(os.path.join(arguments.new_dir, path), "rb") as new:
            comparison.compare_files(path, old.read(), new.read())

    summary = (f"{comparison.files} files, {comparison.numbers} numbers in differing files; "
               f"{comparison.last_digit_changes} moved by one unit in the last digit")
    if comparison.failures:
        print(f"{comparison.failures} differences beyond the printed precision or in the layout; {summary}",
              file=sys.stderr)
        return 1
    print(f"outputs agree at the printed precision: {summary}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
