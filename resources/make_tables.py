#!/usr/bin/env python3
"""Writes the two embedded JSON tables next to this script.

chords_no_supersets.json: every chord symbol below on all twelve roots, one entry per voicing set.
Property names are the root prefix followed by the chord type ("_" + symbol + "-" + voicing number),
stored in byte order of the names. A sharp is written "#", a flat "♭".

ScalesData.json: the seven scale families of the companion, by id.

Run it again after changing the lists; the output is deterministic.
"""

import json
import os

# symbol: voicing sets as pitch classes above the root (0 is the root)
CHORD_SYMBOLS = [
    ("13", ["0 2 4 7 9 10", "0 2 4 9 10", "0 4 9 10", "2 4 7 9 10"]),
    ("13♭5", ["0 1 4 9 10", "0 2 4 6 9 10", "0 4 6 9 10", "2 4 6 9 10"]),
    ("13♭5(♭9)", ["0 1 4 6 9 10"]),
    ("13♭9", ["0 1 4 9 10", "1 4 7 9 10"]),
    ("13#9", ["0 3 4 9 10"]),
    ("6", ["0 4 7 9"]),
    ("6/9", ["0 2 4 7 9"]),
    ("7", ["0 4 7 10"]),
    ("7 alt.", ["1 3 4 8 10"]),
    ("7♭5", ["0 4 6 10"]),
    ("7♭9", ["0 1 4 7 10", "1 4 7 10"]),
    ("7♭9(♭5)", ["0 1 4 6 10"]),
    ("7#5", ["0 4 8 10"]),
    ("7#5(♭9)", ["0 1 4 8 10"]),
    ("7#5(#9)", ["0 3 4 8 10"]),
    ("7#9", ["0 3 4 7 10", "0 3 4 10"]),
    ("9", ["0 2 4 7 10"]),
    ("9/11", ["2 3 5 7 10"]),
    ("9♭5", ["0 2 4 6 10"]),
    ("9#5", ["0 2 4 8 10"]),
    ("9#5(♭5)", ["2 4 6 8 10"]),
    ("M7", ["0 4 7 11"]),
    ("M7(add6)", ["0 4 9 11"]),
    ("M7(add6/9)", ["0 2 4 9 11"]),
    ("M7(add#11)", ["0 2 4 6 11"]),
    ("M7(add#11/6)", ["0 2 4 6 9 11", "0 4 6 9 11"]),
    ("M7#11", ["0 2 4 6 11", "0 4 6 11"]),
    ("M9", ["0 2 4 7 11"]),
    ("M9(add6)", ["0 2 4 9 11", "2 4 7 9 11"]),
    ("dim", ["0 2 3 6 9", "0 3 6 8 9", "0 3 6 9", "0 3 6 9 11", "0 3 8 9"]),
    ("m(Maj7)", ["0 3 7 11"]),
    ("m(add9)(Maj7)", ["0 2 3 7 11"]),
    ("m11", ["0 2 3 5 7 10", "0 2 3 5 10", "0 3 5 7 10", "0 3 5 10"]),
    ("m11♭5", ["0 3 5 6 10"]),
    ("m6", ["0 3 7 9"]),
    ("m6(Maj7)", ["2 3 7 9 11"]),
    ("m6/9", ["0 2 3 7 9"]),
    ("m6/9(Maj7)", ["2 3 7 9 11"]),
    ("m7", ["0 3 7 10"]),
    ("m7♭5", ["0 3 6 10"]),
    ("m9", ["0 2 3 7 10", "2 3 7 10"]),
    ("m9(add6)", ["2 3 7 9"]),
    ("m♭5", ["0 5 6 10"]),
]

ROOT_PREFIXES = ["c", "cs", "d", "ds", "e", "f", "fs", "g", "gs", "a", "as", "b"]

SCALE_FAMILIES = [
    ("acoustic", [0, 2, 4, 6, 7, 9, 10]),
    ("diatonic", [0, 2, 4, 5, 7, 9, 11]),
    ("harmonic major", [0, 2, 4, 5, 7, 8, 11]),
    ("harmonic minor", [0, 2, 3, 5, 7, 8, 11]),
    ("octatonic", [0, 1, 3, 4, 6, 7, 9, 10]),
    ("hexatonic", [0, 1, 4, 5, 8, 9]),
    ("whole tone", [0, 2, 4, 6, 8, 10]),
]


def chord_entries():
    entries = {}
    voicing_number = 0
    for symbol, sets in CHORD_SYMBOLS:
        for pitch_set in sets:
            intervals = [int(p) for p in pitch_set.split()]
            chord_type = "_" + symbol + "-" + str(voicing_number)
            voicing_number += 1
            for root, prefix in enumerate(ROOT_PREFIXES):
                # A close voicing above the root's key in octave 4.
                voicing = [60 + root + i for i in intervals]
                lowest_octave = min(voicing) // 12
                entries[prefix + chord_type] = {
                    "chord_type": chord_type,
                    "original_voicing": voicing,
                    "prime_form_kinda": sorted({(root + i) % 12 for i in intervals}),
                    "root": root,
                    "root_transposed_to_zero": [n - 12 * lowest_octave for n in voicing],
                    "scale_supersets": [],
                }
    return {name: entries[name] for name in sorted(entries, key=lambda n: n.encode("utf-8"))}


def scale_families():
    return {str(i): {"name": name, "intervals": intervals} for i, (name, intervals) in enumerate(SCALE_FAMILIES)}


def write_json(path, value):
    # One top-level property per line keeps the file readable and its diffs small.
    lines = [json.dumps(name, ensure_ascii=False) + ": " + json.dumps(item, ensure_ascii=False)
             for name, item in value.items()]
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("{\n" + ",\n".join(lines) + "\n}\n")


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    write_json(os.path.join(here, "chords_no_supersets.json"), chord_entries())
    write_json(os.path.join(here, "ScalesData.json"), scale_families())
