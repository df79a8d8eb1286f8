#!/usr/bin/env python3
"""Generates codepage/Big5GbkTables.cpp: the GBK/Big5 pair tables.

Run by hand (the build never runs it); the generated source is committed.

    python3 tools/gen_big5gbk_tables.py [--opencc-dict TSCharacters.ocd2] [--out codepage/Big5GbkTables.cpp]

Needs (for generating only): glibc iconv (code pages CP950 and CP936), the
traditional-to-simplified character table of OpenCC (Debian packages
libopencc-data and opencc, whose opencc_dict turns the .ocd2 file into text) and
ICU's Traditional-Simplified transliterator (uconv of icu-devtools), which
fills in characters that OpenCC leaves alone or simplifies outside GBK.

What each Big5 key gets, in order of precedence:
  1. the rows fixed below (no-counterpart codes, look-alike symbols, members of
     the runs with a designated first pair, kept variants, known examples);
  2. in the character ranges, the GBK code of the character's simplified form
     when OpenCC (else ICU) simplifies it to another single character that GBK
     has and that does not fall into a run whose members are all named;
  3. otherwise the GBK code of the same character (CP950 -> Unicode -> CP936).
"""
import argparse
import ctypes
import ctypes.util
import os
import subprocess
import sys
import tempfile
from collections import Counter, defaultdict

# --- fixed rows -------------------------------------------------------------

NO_COUNTERPART = [0xF9D6, 0xF9D7, 0xF9D8, 0xF9D9, 0xF9DA, 0xF9DB, 0xF9DC]  # -> "??"
QUESTION_MARKS = 0x3F3F

LOOK_ALIKES = {0xA145: 0xA3AE, 0xA156: 0xA981, 0xA158: 0xA3AD,
               0xA15A: 0xA3DF, 0xA1C2: 0xA1A5, 0xA1C5: 0xA3DF}

# GBK key: (Big5 code that stands first, the others of the run in their order)
DESIGNATED_RUNS = {
    0xB1D9: (0xC550, [0xB940]),
    0xB2A2: (0xA8C3, [0xA67D, 0xA8D6]),
    0xB2C9: (0xB1C4, [0xAAF6, 0xD4CA]),
    0xB3E6: (0xC2CE, [0xA6E4]),
    0xB5F1: (0xC04A, [0xB16E]),
    0xB5F5: (0xA651, [0xA4DD]),
    0xB6CB: (0xBADD, [0xAD42]),
    0xB6F9: (0xA8E0, [0xA449]),
    0xB7AD: (0xC2BD, [0xC2BA]),
    0xB7B6: (0xBD64, [0xAD53]),
    0xB7BA: (0xAA78, [0xA5C6, 0xA6C6]),
    0xB7E1: (0xC2D7, [0xA4A5]),
    0xB8DC: (0xBA62, [0xA7FE]),
    0xB9B9: (0xBA63, [0xB770, 0xCCDB]),
    0xB9D2: (0xB1BE, [0xAC45]),
    0xB9DC: (0xBADE, [0xB55F]),
    0xBAF3: (0xABE1, [0xA65A]),
    0xBBAE: (0xB9BA, [0xA645]),
    0xBBB5: (0xC361, [0xA7A5]),
    0xBCB8: (0xB458, [0xA44C]),
    0xBCF6: (0xC2CB, [0xAFF2]),
    0xBDAA: (0xC1A4, [0xABB8]),
    0xBDDC: (0xB3C7, [0xAA4E]),
    0xC0A1: (0xF558, [0xC34A]),
    0xC0FA: (0xBEFA, [0xBEE4, 0xD864]),
    0xC1A7: (0xBCFE, [0xB27C]),
    0xC1B1: (0xC3AE, [0xA9A9]),
    0xC1B2: (0xED4B, [0xC0C4]),
    0xC3D8: (0xAFB5, [0xAFA6]),
    0xC4F6: (0xEFBF, [0xC56A]),
    0xC6CB: (0xBCB3, [0xA5B7]),
    0xC6CD: (0xB9B2, [0xA4B2]),
    0xC6E0: (0xB259, [0xB17E, 0xD0E2]),
    0xC7F2: (0xB279, [0xB241]),
    0xC9B9: (0xC5CE, [0xAECD]),
    0xCAAA: (0xC0E3, [0xB7C3]),
    0xCAAC: (0xABCD, [0xA472]),
    0xCAAD: (0xBDBE, [0xAAEB]),
    0xCBD5: (0xC4AC, [0xB564, 0xC5C8]),
    0xCBE1: (0xBBC4, [0xB56D]),
    0xCCFD: (0xC5A5, [0xA776]),
    0xCEB9: (0xC1FD, [0xB3DE]),
    0xCEDB: (0xA6C3, [0xA6BE]),
    0xCFCB: (0xC5D6, [0xC164]),
    0xCFCC: (0xC4D0, [0xAB77]),
    0xCFCE: (0xBBCE, [0xB0E5]),
    0xCFD0: (0xB6A2, [0xB67E]),
    0xD0F4: (0xABF2, [0xA8F9]),
    0xD1AC: (0xC2C8, [0xC274, 0xE2C0]),
    0xD1CC: (0xB7CF, [0xB5D2]),
    0xD3BF: (0xB4E9, [0xAF46]),
    0xD4B8: (0xC440, [0xBA40]),
    0xD5F7: (0xBC78, [0xA9BA]),
    0xD6A4: (0xC3D2, [0xB5FD]),
}

# Other rows named outright (Big5 -> GBK): examples of both classes, the kept
# variants and the members of runs whose first pair is the lowest code.
NAMED_ROWS = {
    0xA140: 0xA1A1, 0xA141: 0xA3AC, 0xA440: 0xD2BB, 0xC940: 0x8156, 0xF9D5: 0xFD93,
    0xA970: 0x8A85, 0xCBFA: 0x8877,                      # 妳, 坵 keep their own code
    0xB7C5: 0xCEC2, 0xA4BA: 0xC4DA, 0xABE1: 0xBAF3, 0xB0AE: 0xB8C9, 0xB746: 0xB8C9,
    0xA848: 0xB3C1, 0xC67E: 0xD3F5, 0xAABF: 0xB9E8, 0xBAD0: 0xC5CC, 0xB5BB: 0xC084,
    0xB77A: 0x9544,
    0xA849: 0xB3C1,                                      # 沉, after 沈
    0xBA6E: 0xC5CC, 0xBD4C: 0xC5CC, 0xBD59: 0xC5CC,      # 槃 盤 磐 with 碟
    0xA47A: 0xB8C9, 0xBA6D: 0xB8C9,                      # 干 榦 with 乾 幹
    0xB0DA: 0xB0A1,                                      # 啊
    0xDDFC: 0xFE41, 0xC94D: 0x8144,
}

# Runs whose members are all named: no other key may join them.
CLOSED_RUNS = set(DESIGNATED_RUNS) | {0xB3C1, 0xC5CC, 0xB8C9}

# GBK codes that no Big5 key may take (traditional characters that GBK holds
# apart from their simplified forms: 丟 並 沈 後 乾).
NO_KEY_GBK = {0x8147, 0x814B, 0xC9F2, 0xE1E1, 0xC7AC}

# Key ranges and their trail bytes.
RANGES = [
    ("symbols", 0xA140, 0xA3BF),
    ("frequent", 0xA440, 0xC67E),
    ("less frequent", 0xC940, 0xF9D5),
    ("no counterpart", 0xF9D6, 0xF9DC),
]


def is_trail(b):
    return 0x40 <= b <= 0x7E or 0xA1 <= b <= 0xFE


def big5_keys():
    keys = []
    for _, lo, hi in RANGES:
        keys += [c for c in range(lo, hi + 1) if is_trail(c & 0xFF)]
    return keys


def range_of(code):
    for name, lo, hi in RANGES:
        if lo <= code <= hi:
            return name
    raise ValueError(hex(code))


# --- glibc iconv ------------------------------------------------------------

class Iconv:
    def __init__(self, to_code, from_code):
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.libc.iconv_open.restype = ctypes.c_void_p
        self.libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.libc.iconv.restype = ctypes.c_size_t
        self.libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                                    ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                                    ctypes.POINTER(ctypes.c_size_t)]
        self.cd = self.libc.iconv_open(to_code.encode(), from_code.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            raise OSError(f"iconv_open {from_code} -> {to_code}")

    def __call__(self, data):
        self.libc.iconv(self.cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        outbuf = ctypes.create_string_buffer(64)
        inp = ctypes.c_char_p(ctypes.addressof(inbuf))
        outp = ctypes.c_char_p(ctypes.addressof(outbuf))
        inleft, outleft = ctypes.c_size_t(len(data)), ctypes.c_size_t(64)
        r = self.libc.iconv(self.cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp),
                            ctypes.byref(outleft))
        if r == ctypes.c_size_t(-1).value or inleft.value:
            return None
        return outbuf.raw[:64 - outleft.value]


CP950_TO_UTF32 = None
UTF32_TO_CP936 = None


def cp950_char(code):
    out = CP950_TO_UTF32(bytes([code >> 8, code & 0xFF]))
    return out.decode("utf-32-le") if out else None


def cp936_code(ch):
    out = UTF32_TO_CP936(ch.encode("utf-32-le"))
    if not out or len(out) != 2:
        return None
    return out[0] << 8 | out[1]


# --- OpenCC -----------------------------------------------------------------

def load_opencc(ocd2):
    with tempfile.TemporaryDirectory() as tmp:
        txt = os.path.join(tmp, "ts.txt")
        subprocess.run(["opencc_dict", "-i", ocd2, "-o", txt, "-f", "ocd2", "-t", "text"], check=True)
        table = {}
        with open(txt, encoding="utf-8") as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                if len(parts) == 2 and len(parts[0]) == 1:
                    table[parts[0]] = parts[1].split(" ")[0]
        return table


def load_icu(chars):
    """ICU's Traditional-Simplified transliteration of each single character."""
    text = "\n".join(chars) + "\n"
    out = subprocess.run(["uconv", "-f", "utf-8", "-t", "utf-8", "-x", "Traditional-Simplified"],
                         input=text, capture_output=True, text=True, check=True).stdout.split("\n")
    return {c: o for c, o in zip(chars, out) if o != c}


# --- building ---------------------------------------------------------------

def simplified_code(simple, ch):
    """The GBK code of a simplified form that may stand for ch, or None."""
    if not simple or len(simple) != 1 or simple == ch:
        return None
    code = cp936_code(simple)
    return code if code is not None and code not in CLOSED_RUNS | NO_KEY_GBK else None


def build(t2s_tables):
    forced = dict(NAMED_ROWS)
    for gbk, (first, others) in DESIGNATED_RUNS.items():
        for b in [first] + others:
            forced[b] = gbk
    forced.update(LOOK_ALIKES)
    for b in NO_COUNTERPART:
        forced[b] = QUESTION_MARKS

    pairs, klass = {}, {}
    for key in big5_keys():
        ch = cp950_char(key)
        own = cp936_code(ch) if ch else None
        if key in forced:
            value = forced[key]
            if key in NO_COUNTERPART:
                klass[key] = "no counterpart"
            elif key in LOOK_ALIKES:
                klass[key] = "look-alike"
            else:
                klass[key] = "same" if value == own else "simplified"
        else:
            value, klass[key] = own, "same"
            if range_of(key) != "symbols":
                for table in t2s_tables:
                    code = simplified_code(table.get(ch), ch)
                    if code is not None:
                        value, klass[key] = code, "simplified"
                        break
            if value is None:
                sys.exit(f"Big5 {key:04X} has no GBK code and no fixed row")
        pairs[key] = value
    return pairs, klass


def gbk_to_big5(pairs):
    runs = defaultdict(list)
    for big5, gbk in pairs.items():
        runs[gbk].append(big5)
    table = []
    for gbk in sorted(runs):
        members = sorted(runs[gbk])
        if gbk in DESIGNATED_RUNS:
            first, others = DESIGNATED_RUNS[gbk]
            if sorted([first] + others) != members:
                sys.exit(f"run {gbk:04X} is {[hex(m) for m in members]}")
            members = [first] + others
        table += [(gbk, b) for b in members]
    return table


def report(pairs, klass, table):
    out = []
    by_range = Counter((range_of(k), klass[k]) for k in pairs)
    for name, _, _ in RANGES:
        row = {c: by_range[(name, c)] for c in ("same", "simplified", "look-alike", "no counterpart")}
        out.append(f"{name:15} pairs {sum(row.values()):5}  " + "  ".join(f"{c} {n}" for c, n in row.items()))
    total = Counter(klass.values())
    out.append("all             pairs %5d  " % len(pairs) + "  ".join(f"{c} {total[c]}" for c in
                                                                   ("same", "simplified", "look-alike", "no counterpart")))
    simple_values = [pairs[k] for k in pairs if klass[k] == "simplified"]
    in_gb2312 = sum(1 for v in simple_values if 0xB0 <= v >> 8 <= 0xF7 and (v & 0xFF) >= 0xA1)
    out.append(f"simplified values in the GB2312 area {in_gb2312}, outside {len(simple_values) - in_gb2312}")
    runs = Counter(Counter(k for k, _ in table).values())
    out.append(f"distinct GBK keys {len(set(pairs.values()))}; run lengths " +
               ", ".join(f"{n}x{c}" for n, c in sorted(runs.items())) +
               f"; pairs repeating their predecessor {len(table) - len(set(pairs.values()))}")
    return out


def write_cpp(path, b2g, g2b, summary):
    def rows(pairs):
        lines = []
        for i in range(0, len(pairs), 8):
            lines.append("    " + " ".join("{0x%04X, 0x%04X}," % p for p in pairs[i:i + 8]))
        return "\n".join(lines)

    with open(path, "w", encoding="utf-8") as f:
        f.write("// Generated by tools/gen_big5gbk_tables.py; do not edit by hand.\n")
        f.write("// Sources: glibc iconv CP950 and CP936, OpenCC TSCharacters (Debian libopencc-data),\n//          ICU Traditional-Simplified (icu-devtools uconv).\n")
        for line in summary:
            f.write(f"//   {line}\n")
        f.write('#include "codepage/Big5Gbk.h"\n\n')
        f.write("const CodePair Big5ToGbkTable[Big5GbkPairCount] = {\n%s\n};\n\n" % rows(b2g))
        f.write("const CodePair GbkToBig5Table[Big5GbkPairCount] = {\n%s\n};\n" % rows(g2b))


def main():
    global CP950_TO_UTF32, UTF32_TO_CP936
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument("--opencc-dict", default="/usr/share/opencc/TSCharacters.ocd2")
    ap.add_argument("--out", default=os.path.join(root, "codepage", "Big5GbkTables.cpp"))
    args = ap.parse_args()

    CP950_TO_UTF32 = Iconv("UTF-32LE", "CP950")
    UTF32_TO_CP936 = Iconv("CP936", "UTF-32LE")
    chars = [c for c in (cp950_char(k) for k in big5_keys()) if c]
    pairs, klass = build([load_opencc(args.opencc_dict), load_icu(chars)])
    b2g = sorted(pairs.items())
    g2b = gbk_to_big5(pairs)
    assert len(b2g) == len(g2b) == 13468
    summary = report(pairs, klass, g2b)
    print("\n".join(summary))
    write_cpp(args.out, b2g, g2b, summary)


if __name__ == "__main__":
    main()
