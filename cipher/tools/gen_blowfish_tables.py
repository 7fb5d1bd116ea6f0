# Writes cipher/src/blowfish_tables.inc (or the file given as argument): Blowfish's initial P-array and S-boxes, which are the
# hexadecimal digits of the fraction of pi (P[0] = 0x243F6A88, then P[1..17], S0[0..255] ... S3[255]).
WORDS = 18 + 4 * 256
BITS = WORDS * 32 + 64


def arctan_inv(x, one):
    # atan(1/x) in fixed point
    total = term = one // x
    x2 = x * x
    n = 1
    sign = -1
    while term:
        term //= x2
        n += 2
        total += sign * (term // n)
        sign = -sign
    return total


one = 1 << BITS
pi = 16 * arctan_inv(5, one) - 4 * arctan_inv(239, one)
frac = pi - 3 * one
words = []
for i in range(WORDS):
    words.append((frac >> (BITS - 32 * (i + 1))) & 0xFFFFFFFF)
assert words[0] == 0x243F6A88 and words[18] == 0xD1310BA6
lines = ["// Blowfish's initial tables (the fraction of pi in hexadecimal). Generated.",
         "// clang-format off", "static constexpr uint32_t kInitP[18] = {"]
for i in range(0, 18, 6):
    lines.append("    " + ", ".join(f"0x{w:08X}" for w in words[i:i + 6]) + ",")
lines.append("};")
lines.append("static constexpr uint32_t kInitS[4 * 256] = {")
for i in range(18, WORDS, 6):
    lines.append("    " + ", ".join(f"0x{w:08X}" for w in words[i:min(i + 6, WORDS)]) + ",")
lines.append("};")
lines.append("// clang-format on")
import pathlib
import sys
# The file to write: the argument, else the one in the tree.
out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else \
    pathlib.Path(__file__).resolve().parent.parent / "src" / "blowfish_tables.inc"
out.write_text("\n".join(lines) + "\n")
