#!/usr/bin/env python3
"""Writes each UTF-8 sample (NAME.utf8) in the three host codes: NAME.jis
(ISO-2022-JP), NAME.euc (EUC-JP) and NAME.sjis (Shift_JIS, CP932). The mail
sample's Subject is MIME-encoded and its charset named in each code's own
terms, as a mail reader on such a host shows it. Half-width katakana have no
ISO-2022-JP form, so kana.utf8 has no .jis file. Run it again after editing
a sample; the output files are kept in the tree."""
import base64
import pathlib
import re
import subprocess

HERE = pathlib.Path(__file__).resolve().parent
CODES = {  # suffix: (Python codec, iconv name, MIME charset)
    "jis": ("iso2022_jp", "ISO-2022-JP", "ISO-2022-JP"),
    "euc": ("euc_jp", "EUC-JP", "EUC-JP"),
    "sjis": ("cp932", "CP932", "Shift_JIS"),
}


def mail_in(text, codec, charset):
    def subject(m):
        word = base64.b64encode(m.group(1).encode(codec)).decode("ascii")
        return "Subject: =?%s?B?%s?=" % (charset, word)
    text = re.sub(r"^Subject: (.*)$", subject, text, count=1, flags=re.M)
    return text.replace("charset=CHARSET", "charset=" + charset).encode(codec)


def main():
    for src in sorted(HERE.glob("*.utf8")):
        text = src.read_text(encoding="utf-8")
        for suffix, (codec, iconv_name, charset) in CODES.items():
            if suffix == "jis" and re.search("[\uff61-\uff9f]", text):
                continue
            if src.stem == "mail":
                data = mail_in(text, codec, charset)
            else:
                data = text.encode(codec)
                # A second, independent encoder must agree.
                ref = subprocess.run(["iconv", "-f", "UTF-8", "-t", iconv_name], input=text.encode(),
                                     capture_output=True, check=True).stdout
                assert ref == data, (src.name, suffix)
            (HERE / ("%s.%s" % (src.stem, suffix))).write_bytes(data)


if __name__ == "__main__":
    main()
