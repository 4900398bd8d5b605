#!/usr/bin/env python3
"""Writes the decoding benchmark's inputs from generate_corpus's page-like file (UTF-8):
shift_jis.html (its words in Japanese) and windows-1252.html, each declaring its encoding.

    decoding_inputs.py PAGE OUTPUT_FOLDER
"""
import pathlib
import re
import sys

JAPANESE = {
    "alpha": "アルファ", "beta": "ベータ", "gamma": "ガンマ", "delta": "デルタ", "invoice": "請求書",
    "total": "合計", "Zürich": "チューリッヒ", "naïve": "素朴な", "price": "価格", "quantity": "数量",
    "north": "北口", "south": "南口", "report": "報告書", "Ωmega": "オメガ", "item": "品目",
    "remark": "備考", "Ünits": "単位", "value": "値段",
}

page, folder = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
text = page.read_text(encoding="utf-8")
declaration = '<meta charset="utf-8">'
assert declaration in text[:1024]

words = re.compile(r"(?<![\w-])(" + "|".join(map(re.escape, JAPANESE)) + r")(?![\w-])")
japanese = words.sub(lambda match: JAPANESE[match.group(1)], text).replace("€12.50", "￥1,250")
(folder / "shift_jis.html").write_bytes(
    japanese.replace(declaration, '<meta charset="shift_jis">', 1).encode("shift_jis", "xmlcharrefreplace"))
(folder / "windows-1252.html").write_bytes(
    text.replace(declaration, '<meta charset="windows-1252">', 1).encode("cp1252", "xmlcharrefreplace"))
