# SPDX-License-Identifier: GPL-3.0-or-later
"""A throwaway certificate authority (python3-trustme) and the server certificates it signs."""

from __future__ import annotations

import ssl
from pathlib import Path
from typing import Iterable

from kestrand_test.feeds import FEED_HOST


class TestCA:
    """A throwaway CA and one server certificate for the feed host, 127.0.0.1 and ::1.

    `ca_file` is the CA certificate in PEM (for SSL_CERT_FILE). `server_context()` is an SSL
    context that serves the certificate; `other_ca()` makes an unrelated CA, for "untrusted" cases;
    `server_context(hosts=[...])` serves a certificate for other names, for "wrong host" cases.
    """

    __test__ = False  # not a pytest class

    def __init__(self, directory: Path | str):
        import trustme  # only the tests need it

        self.directory = Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        self._ca = trustme.CA()
        self.ca_file = self.directory / "ca.pem"
        self._ca.cert_pem.write_to_path(str(self.ca_file))
        self._cert_files: dict[tuple[str, ...], tuple[Path, Path]] = {}

    def cert_files(self, hosts: Iterable[str] = (FEED_HOST, "127.0.0.1", "::1")) -> tuple[Path, Path]:
        """(certificate chain, key) PEM files for `hosts`, written once into the directory."""
        hosts = tuple(hosts)
        if hosts not in self._cert_files:
            cert = self._ca.issue_cert(*hosts)
            index = len(self._cert_files)
            chain = self.directory / f"server{index}.pem"
            key = self.directory / f"server{index}.key"
            with open(chain, "wb") as out:
                for blob in cert.cert_chain_pems:
                    out.write(blob.bytes())
            cert.private_key_pem.write_to_path(str(key))
            self._cert_files[hosts] = (chain, key)
        return self._cert_files[hosts]

    def server_context(self, hosts: Iterable[str] = (FEED_HOST, "127.0.0.1", "::1")) -> ssl.SSLContext:
        chain, key = self.cert_files(hosts)
        return server_context_from_files(chain, key)

    def other_ca(self) -> "TestCA":
        """A second, unrelated CA in a subdirectory (its certificates are untrusted by ca_file)."""
        return TestCA(self.directory / "other")


def server_context_from_files(chain: Path | str, key: Path | str) -> ssl.SSLContext:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(str(chain), str(key))
    return context
