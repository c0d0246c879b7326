#!/usr/bin/env python3
"""extract_seeds.py <tests/data> <out>: writes seed inputs for the fuzz targets whose
conformance data is kept as JSON lists of cases (URL, form-urlencoded, SemVer, base64) into
<out>/<target>/, one input per file, in the shape each target reads."""
import hashlib
import json
import pathlib
import sys


def main():
    data, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])

    def write(target, text):
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        raw = text.encode("utf-8", "surrogatepass")
        (folder / hashlib.sha1(raw).hexdigest()).write_bytes(raw)

    for case in json.loads((data / "url/urltestdata.json").read_text()):
        if isinstance(case, dict):
            base = case.get("base")
            write("url", case["input"] + ("\n" + base if base else ""))
    for name in ("toascii.json", "IdnaTestV2.json"):
        for case in json.loads((data / "url" / name).read_text()):
            if isinstance(case, dict):
                write("url", "https://" + case["input"] + "/x")
    for case in json.loads((data / "url/urlencoded-parser-data.json").read_text()):
        write("form_urlencoded", case["input"])

    corpus = json.loads((data / "semver/validity_corpus.json").read_text())
    for key, values in corpus.items():
        if isinstance(values, list):
            for version in values:
                if isinstance(version, str):
                    write("semver", version)
    fixtures = json.loads((data / "semver/node_semver_fixtures.json").read_text())
    for a, b in fixtures.get("greater_than", []) + fixtures.get("equal_precedence", []):
        write("semver", a + "\n" + b)

    vectors = json.loads((data / "base64/vectors.json").read_text())
    for key, values in vectors.items():
        if isinstance(values, list):
            for pair in values:
                if isinstance(pair, dict) and "encoded" in pair:
                    write("base64", pair["encoded"])


if __name__ == "__main__":
    main()
