#!/usr/bin/env python3
"""Makes the whole-process bench's reproducible corpus, and the digests every file
must have after "foo" is replaced by "barbaz".

    corpus.py DEST [--quick] [--tiny]

DEST/small  10,000 ASCII files of about 8 KiB
DEST/large  4 ASCII files of 64 MiB
DEST/sjis   1,000 Shift_JIS files of about 16 KiB
DEST/tiny   with --tiny: 100,000 files of 45 bytes, in folders of 1,000
DEST/<name>.expected.sha256, DEST/<name>.original.sha256  (sha256sum -c format)
DEST/<name>.bytewise.sha256  the digests after a replacement byte by byte, as
            sed, perl and sd make it: the same as the expected ones but for
            the Shift_JIS trap below

All text has CR LF line breaks and about one "foo" in 2 KiB, with near misses
("Foo", "fo", "f oo", "FOO"). The Shift_JIS files also hold "デoo", whose
bytes 83 66 6F 6F contain "foo" from the second byte of a two-byte character:
a replacement that knows the code page leaves it alone.
--quick makes 1,000 small files, 4 large ones of 4 MiB, 200 Shift_JIS ones
and 10,000 tiny ones.
"""
import hashlib
import os
import random
import sys

FIXED_RANDOM_STATE = 20261215
MATCH_EVERY = 2048  # bytes of text per "foo", on average

ENGLISH = ("the of and to in is that it for was on are as with his they at be this from have or "
           "by one had not but what all were when we there can an your which their said if do "
           "will each about how up out them then she many some so these would other into has more "
           "her two like him see time could no make than first been its who now people my made "
           "over did down only way find use may water long little very after words called just "
           "where most know get through back much before go good new write our used me man too "
           "any day same right look think also around another came come work three word must "
           "because does part even place well such here take why things help put years different "
           "away again off went old number great tell men say small every found still between "
           "name should home big give air line set own under read last never us left end along "
           "while might next sound below saw something thought both few those always looked show "
           "large often together asked house world going want school important until form "
           "keep children feet land side without boy once animals life enough took sometimes").split()
NEAR_MISSES_ASCII = ["Foo", "fo", "f oo", "FOO", "fOo"]

JAPANESE = ("これは 日本語の 文章 です 。 置換 ファイル テキスト を 確認 して ください 、 "
            "東京 大阪 会議 の 資料 結果 報告 明日 今日 お願い します データ 処理 "
            "プログラム 一覧 表示 保存 変更 検索 文字 改行 漢字 平仮名 片仮名 表 "
            "予定 担当 部署 連絡 以上 よろしく 申し上げます 映画 掲示 糠 伺い ソース "
            "メモ ボタン 画面 設定 環境 名前 番号 日付 時間 場所 理由 方法 問題 解決").split()
ASCII_IN_JAPANESE = ["ID", "PDF", "OK", "bar", "2026", "CSV", "v1.2"]
NEAR_MISSES_SJIS = ["Foo", "fo", "FOO", "ｆｏｏ", "フー"]
TRAP = "デoo"  # 83 66 6F 6F
TINY_TEXT = b"the foo of line one\r\nand of line two, foos.\r\n"  # 45 bytes
TINY_FOLDER_FILES = 1000


def ascii_line(rng, average_word):
    words = []
    length = 0
    target = rng.randint(40, 100)
    p_match = average_word / MATCH_EVERY
    while length < target:
        roll = rng.random()
        if roll < p_match:
            word = "foo"
        elif roll < 2 * p_match:
            word = rng.choice(NEAR_MISSES_ASCII)
        else:
            word = rng.choice(ENGLISH)
        words.append(word)
        length += len(word) + 1
    return (" ".join(words) + "\r\n").encode("ascii")


def sjis_line(rng):
    parts = []
    length = 0
    target = rng.randint(40, 100)
    p_match = 4.7 / MATCH_EVERY  # per part, tuned to one "foo" in 2 KiB
    while length < target:
        roll = rng.random()
        if roll < p_match:
            part = "foo"
        elif roll < 2 * p_match:
            part = rng.choice(NEAR_MISSES_SJIS)
        elif roll < 2.5 * p_match:
            part = TRAP
        elif roll < 0.08:
            part = rng.choice(ASCII_IN_JAPANESE)
        else:
            part = rng.choice(JAPANESE)
        parts.append(part)
        length += len(part.encode("cp932"))
    return ("".join(parts) + "\r\n").encode("cp932")


def line_pool(rng, kind, count=20000):
    if kind == "sjis":
        return [sjis_line(rng) for _ in range(count)]
    return [ascii_line(rng, 5.8) for _ in range(count)]


def file_bytes(rng, pool, target):
    average = sum(len(line) for line in pool[:1000]) / 1000
    return b"".join(rng.choices(pool, k=max(1, round(target / average))))


def expected(data, kind):
    if kind == "sjis":
        return data.decode("cp932").replace("foo", "barbaz").encode("cp932")
    return data.replace(b"foo", b"barbaz")


def digest_line(data, file_name):
    return f"{hashlib.sha256(data).hexdigest()}  {file_name}\n"


def write_digests(dest, name, digests):
    """digests: {suffix: lines}, each written to DEST/<name>.<suffix>.sha256."""
    for suffix, lines in digests.items():
        with open(os.path.join(dest, f"{name}.{suffix}.sha256"), "w") as out:
            out.writelines(lines)


def make(dest, name, kind, count, size, rng):
    folder = os.path.join(dest, name)
    os.makedirs(folder, exist_ok=True)
    pool = line_pool(rng, kind)
    width = len(str(count))
    digests = {"original": [], "expected": [], "bytewise": []}
    for i in range(count):
        file_name = f"{name[0]}{i:0{width}d}.txt"
        data = file_bytes(rng, pool, size)
        with open(os.path.join(folder, file_name), "wb") as out:
            out.write(data)
        digests["original"].append(digest_line(data, file_name))
        digests["expected"].append(digest_line(expected(data, kind), file_name))
        digests["bytewise"].append(digest_line(data.replace(b"foo", b"barbaz"), file_name))
    write_digests(dest, name, digests)


def make_tiny(dest, count):
    """The per-file cost's corpus: one short text in many files, no randomness."""
    digests = {"original": [], "expected": [], "bytewise": []}
    replaced = TINY_TEXT.replace(b"foo", b"barbaz")
    for i in range(count):
        file_name = f"d{i // TINY_FOLDER_FILES:04d}/f{i:07d}.txt"
        path = os.path.join(dest, "tiny", file_name)
        if i % TINY_FOLDER_FILES == 0:
            os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(TINY_TEXT)
        digests["original"].append(digest_line(TINY_TEXT, file_name))
        digests["expected"].append(digest_line(replaced, file_name))
        digests["bytewise"].append(digest_line(replaced, file_name))
    write_digests(dest, "tiny", digests)


def main():
    # A destination that looks like an option is a mistyped call, not a folder.
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        sys.exit(__doc__)
    dest = sys.argv[1]
    unknown = [arg for arg in sys.argv[2:] if arg not in ("--quick", "--tiny")]
    if unknown:
        sys.exit(f"corpus.py: unknown option {unknown[0]}\n{__doc__}")
    quick = "--quick" in sys.argv[2:]
    rng = random.Random(FIXED_RANDOM_STATE)
    make(dest, "small", "ascii", 1000 if quick else 10000, 8 * 1024, rng)
    make(dest, "large", "ascii", 4, (4 if quick else 64) * 1024 * 1024, rng)
    make(dest, "sjis", "sjis", 200 if quick else 1000, 16 * 1024, rng)
    if "--tiny" in sys.argv[2:]:
        make_tiny(dest, 10000 if quick else 100000)


if __name__ == "__main__":
    main()
