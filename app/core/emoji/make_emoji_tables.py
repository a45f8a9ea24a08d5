#!/usr/bin/env python3
"""Builds the emoji catalogue's eight tables from Debian's Unicode data.

Glyphs, their order and their groups come from unicode-data's emoji-test.txt; the English names
and the Portuguese words from unicode-cldr-core's annotations (plain and derived). Every
fully-qualified emoji without a skin-tone modifier that has both an English and a Portuguese
annotation becomes one row: "<glyph> <english names>|<portuguese words>", all lower case.

Usage: make_emoji_tables.py <emoji-test.txt> <cldr common dir> <output .cpp>
"""
import sys
import xml.etree.ElementTree as ET

CATEGORIES = ["smileys", "nature", "food", "activities", "travel", "objects", "symbols", "flags"]

# Unicode groups and subgroups onto the catalogue's categories; the first rule that names the
# subgroup wins, then the group's default.
SUBGROUP_CATEGORY = {
    "person-sport": "activities",
    "sky & weather": "nature",
    "emotion": "symbols",
    "flag": "symbols",
}
GROUP_CATEGORY = {
    "Smileys & Emotion": "smileys",
    "People & Body": "smileys",
    "Animals & Nature": "nature",
    "Food & Drink": "food",
    "Activities": "activities",
    "Travel & Places": "travel",
    "Objects": "objects",
    "Symbols": "symbols",
    "Flags": "flags",
}
# The order of Unicode groups inside a category that gathers several (others keep rank 0).
GROUP_RANK = {"symbols": {"Symbols": 0, "Smileys & Emotion": 1, "Travel & Places": 2, "Flags": 3}}
# Rows that open their category.
LEADS = {
    "nature": ["🐶"],
    "food": ["🍏"],
    "activities": ["⚽"],
    "travel": ["🚗"],
    "objects": ["⌚"],
    "symbols": ["❗"],
}
# Flags of the Portuguese-speaking countries lead the flags; the EU and the UN close them; the two
# first country flags of the Unicode order close the symbols after the plain flags.
LUSOPHONE = ["BR", "PT", "AO", "MZ", "CV", "GW", "ST", "TL", "GQ"]
FLAGS_LAST = ["EU", "UN"]
SYMBOLS_FLAGS = ["AC", "AD"]

SKIN_TONES = range(0x1F3FB, 0x1F400)


def region_flag(code):
    return "".join(chr(0x1F1E6 + ord(c) - ord("A")) for c in code)


def read_annotations(cldr, lang):
    """cp -> (tts, [keywords]) from the plain and the derived annotations."""
    out = {}
    for folder in ("annotations", "annotationsDerived"):
        root = ET.parse(f"{cldr}/{folder}/{lang}.xml").getroot()
        for a in root.iter("annotation"):
            cp = a.get("cp")
            tts, words = out.get(cp, (None, []))
            if a.get("type") == "tts":
                tts = a.text.strip()
            else:
                words = [w.strip() for w in a.text.split("|") if w.strip()]
            out[cp] = (tts, words)
    return out


def lookup(annotations, glyph):
    for key in (glyph, glyph.replace("\ufe0f", "")):
        found = annotations.get(key)
        if found and found[0]:
            return found
    return None


def words_of(text):
    cleaned = "".join(" " if c in ":,|“”\"()" else c for c in text.lower())
    return cleaned.split()


def row_words(tts, keywords, flag_prefix):
    if flag_prefix and tts.lower().startswith(flag_prefix):
        return words_of(tts[len(flag_prefix):])
    seen = []
    for w in words_of(tts) + [w for k in keywords for w in words_of(k)]:
        if w not in seen:
            seen.append(w)
    return seen


def read_emoji(path):
    group = subgroup = None
    for line in open(path, encoding="utf-8"):
        if line.startswith("# group:"):
            group = line.split(":", 1)[1].strip()
            continue
        if line.startswith("# subgroup:"):
            subgroup = line.split(":", 1)[1].strip()
            continue
        if not line.strip() or line.startswith("#"):
            continue
        points, rest = line.split(";", 1)
        if rest.split("#")[0].strip() != "fully-qualified":
            continue
        cps = [int(p, 16) for p in points.split()]
        if any(cp in SKIN_TONES for cp in cps) or group == "Component":
            continue
        yield "".join(map(chr, cps)), group, subgroup


def main():
    test_file, cldr, output = sys.argv[1:4]
    en = read_annotations(cldr, "en")
    pt = read_annotations(cldr, "pt")
    tables = {c: [] for c in CATEGORIES}
    skipped = []
    for glyph, group, subgroup in read_emoji(test_file):
        a_en, a_pt = lookup(en, glyph), lookup(pt, glyph)
        if not a_en or not a_pt:
            skipped.append(glyph)
            continue
        is_flag = group == "Flags" and subgroup != "flag"
        names = row_words(a_en[0], a_en[1], "flag: " if is_flag else None)
        words = row_words(a_pt[0], a_pt[1], "bandeira: " if is_flag else None)
        category = SUBGROUP_CATEGORY.get(subgroup) or GROUP_CATEGORY[group]
        if subgroup == "time":  # clock faces are symbols, watches and timers objects
            face = "o’clock" in a_en[0] or "thirty" in a_en[0]
            category = "symbols" if face else "objects"
        tables[category].append((glyph, f"{glyph} {' '.join(names)}|{' '.join(words)}", group))
    for category, ranks in GROUP_RANK.items():
        tables[category].sort(key=lambda r: ranks.get(r[2], 0))

    def move(category, glyphs, to_front):
        rows = tables[category]
        picked = [r for g in glyphs for r in rows if r[0] == g]
        rest = [r for r in rows if r not in picked]
        tables[category] = picked + rest if to_front else rest + picked

    for category, glyphs in LEADS.items():
        move(category, glyphs, True)
    flags = tables["flags"]
    symbol_flags = [r for g in map(region_flag, SYMBOLS_FLAGS) for r in flags if r[0] == g]
    tables["flags"] = [r for r in flags if r not in symbol_flags]
    tables["symbols"] += symbol_flags
    move("flags", [region_flag(c) for c in LUSOPHONE], True)
    move("flags", [region_flag(c) for c in FLAGS_LAST], False)

    with open(output, "w", encoding="utf-8") as out:
        out.write("// Generated by make_emoji_tables.py from the system's Unicode emoji data. Do not edit.\n")
        out.write('#include "core/emoji/emoji_tables.h"\n\nnamespace tolvek {\n\n')
        out.write("const std::array<EmojiTable, 8>& emojiTables() {\n")
        out.write("  static const std::array<EmojiTable, 8> tables{{\n")
        for c in CATEGORIES:
            body = "\n".join(r[1] for r in tables[c])
            out.write(f'      {{"{c}", R"emoji({body})emoji"}},\n')
        out.write("  }};\n  return tables;\n}\n\n}  // namespace tolvek\n")
    counts = ", ".join(f"{c} {len(tables[c])}" for c in CATEGORIES)
    total = sum(len(t) for t in tables.values())
    print(f"emoji tables: {counts}; {total} in all, {len(skipped)} without annotations")


if __name__ == "__main__":
    main()
