# SPDX-License-Identifier: GPL-3.0-or-later
"""The feed as the service knows it (its URL, the user agent it sends), and the feeds tests serve:
the real publications of 2022 kept under tests/data/feeds/, and small ones made of candidate
names."""

from __future__ import annotations

import collections
import gzip
import json
import lzma
from pathlib import Path

from kestrand_test.paths import FEEDS_DIR

FEED_HOST = "presidentielle2022.conseil-constitutionnel.fr"
FEED_PATH = "/telechargement/parrainagestotal.json"
FEED_URL = f"https://{FEED_HOST}{FEED_PATH}"
USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/87.0.4280.88 Safari/537.36")


def read_feed(path: Path | str) -> bytes:
    """The bytes of a saved feed, decompressed when its name ends in .xz or .gz."""
    path = Path(path)
    if path.suffix == ".xz":
        return lzma.decompress(path.read_bytes())
    if path.suffix == ".gz":
        return gzip.decompress(path.read_bytes())
    return path.read_bytes()


def real_feed(date: str = "2022-03-07") -> bytes:
    """The real feed of one publication of 2022, as the server sent it (tests/data/feeds/)."""
    return read_feed(FEEDS_DIR / f"parrainagestotal.{date}.json.xz")


def counts_of(body: bytes) -> dict[str, int]:
    """Sponsorships per candidate of a feed body, read with Python's own JSON reader."""
    records = json.loads(body.decode("utf-8-sig"))
    return dict(collections.Counter(record["Candidat"] for record in records))


def feed_body(*candidates: str) -> bytes:
    """A feed body in the server's form (UTF-8 with a byte order mark, 2-space indent), one
    record per candidate."""
    records = [{"Civilite": "Mme", "Nom": "NOM", "Prenom": "Prenom", "Mandat": "Maire",
                "Circonscription": "Ville", "Departement": "Aisne", "Candidat": candidate,
                "DatePublication": "2022-02-01T00:00:00"} for candidate in candidates]
    return b"\xef\xbb\xbf" + json.dumps(records, indent=2, ensure_ascii=False).encode()


def array_feed(candidates: int) -> bytes:
    """A feed of `candidates` distinct candidates, one record each, in the reader's compact array
    form: 500,000 of them fit well under the body cap."""
    rows = (b'["M.","N","P","Maire","C","D","CANDIDATE %07d","1"]' % i for i in range(candidates))
    return b"[" + b",".join(rows) + b"]"
