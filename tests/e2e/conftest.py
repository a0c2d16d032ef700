# SPDX-License-Identifier: GPL-3.0-or-later
"""The peers every end-to-end test starts afresh: a throwaway CA, the HTTPS server that plays the
feed's host, the CONNECT proxy in front of it, and a private session bus."""

import pytest

from kestrand_test.ca import TestCA
from kestrand_test.connect_proxy import ConnectProxy
from kestrand_test.https_server import HttpServer
from kestrand_test.session_bus import SessionBus


@pytest.fixture(scope="module")
def ca(tmp_path_factory):
    return TestCA(tmp_path_factory.mktemp("ca"))


@pytest.fixture
def server(ca):
    with HttpServer(ca.server_context()) as server:
        yield server


@pytest.fixture
def proxy(server):
    with ConnectProxy(("127.0.0.1", server.port)) as proxy:
        yield proxy


@pytest.fixture
def bus(tmp_path):
    with SessionBus(tmp_path / "bus") as bus:
        yield bus
