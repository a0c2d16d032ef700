# SPDX-License-Identifier: GPL-3.0-or-later
"""What kestrand's tests, benchmarks and scripts share: the peers they start and the facts they
know. Everything listens on 127.0.0.1 only and never resolves a host name outside a network
namespace. One module per concept:

- `paths`: the source tree, the build under test, the Python with the test packages.
- `feeds`: the feed's URL and user agent as the service knows them; the real feeds of 2022, saved
  feeds, small feeds made of candidate names, and the counts of a feed.
- `polling`: `poll_until`, waiting with a deadline.
- `ca`: `TestCA`, a throwaway certificate authority and the certificates it signs.
- `listener`: what the server and the proxy share: a socket served by a thread per connection,
  `read_head`.
- `https_server`: `HttpServer`, a scripted HTTP(S) server answering queued `Response`s.
- `connect_proxy`: `ConnectProxy`, a CONNECT proxy that tunnels to one upstream.
- `processes`: `clean_env`, `Service` and `run`: binaries under test with an explicit environment.
- `session_bus`: `SessionBus`, a private dbus-daemon.
- `fed_service`: `fed_service`, the real kestrand fed one feed, with all its peers (benchmarks).
- `bus_client`: the service's name and object on the bus, `get_counts`, and `BusMonitor`, which
  sees the calls that others make and their replies.
- `netns`: `run_in_netns`, a command in a network namespace where the feed's host is on loopback.
- `reaper`: `Subreaper`, which adopts whatever a test started and left behind, and ends it.
- `installed`: `install_build`, the build as `cmake --install` lays it out in a folder of the
  test's own; `french_locale`, fr_FR.UTF-8 made by the test (localedef, LOCPATH).
- `chroot`: `bare_system`, a bare Debian 12 in a chroot that reaches the mirror (root only).
- `source_tree`: `copy_of_the_tree`, the tree as a clone holds it, for a build elsewhere.
- `needs`: what scripts/needs says each mode of scripts/install-deps brings, and the commands
  and modules that the scripts and tests name.

Import it as `from kestrand_test.MODULE import NAME`. pytest finds this folder's parent through
tests/pytest.ini; a script puts it on its path in one line:
`sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "support"))`.
"""
