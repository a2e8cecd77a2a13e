#!/usr/bin/env python3
"""Makes the large-file bench's one reproducible ASCII text file.

    large_file.py DEST MIB

DEST gets exactly MIB mebibytes of the large corpus's kind of text (bench/corpus.py):
English words in lines of 40 to 100 bytes, each ending CR LF, about one "foo" in
2 KiB with near misses beside it, no NUL byte. The file is written a block at a
time, never held whole, first under a hidden name beside DEST and renamed to it
when complete, so a DEST that exists is a whole one.
"""
import os
import random
import sys

from corpus import line_pool

FIXED_RANDOM_STATE = 20260514
BLOCK_LINES = 16384  # about 1 MiB of text a write
# The last lines are drawn one at a time until this little is left, then one
# padding line makes the size exact.
TAIL = 256
PADDING = b"the end of the text "


def padding_line(size):
    """A line of exactly size bytes (at least 2), CR LF included, with no "foo"."""
    words = PADDING * (size // len(PADDING) + 1)
    return words[:size - 2] + b"\r\n"


def write_text(out, size, rng):
    pool = line_pool(rng, "ascii")
    longest = max(len(line) for line in pool)
    left = size
    while left > BLOCK_LINES * longest + TAIL:
        block = b"".join(rng.choices(pool, k=BLOCK_LINES))
        out.write(block)
        left -= len(block)
    while left >= TAIL + longest:
        line = rng.choice(pool)
        out.write(line)
        left -= len(line)
    out.write(padding_line(left))


def main():
    if len(sys.argv) != 3 or not sys.argv[2].isdigit() or int(sys.argv[2]) < 1:
        sys.exit(__doc__)
    dest, size = sys.argv[1], int(sys.argv[2]) * 1024 * 1024
    folder, name = os.path.split(os.path.abspath(dest))
    partial = os.path.join(folder, f".{name}.partial")
    with open(partial, "wb") as out:
        write_text(out, size, random.Random(FIXED_RANDOM_STATE))
    if os.path.getsize(partial) != size:
        os.remove(partial)
        sys.exit(f"large_file.py: {dest}: made the wrong size")
    os.replace(partial, dest)


if __name__ == "__main__":
    main()
