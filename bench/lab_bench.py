#!/usr/bin/env python3
"""Membership speed and idle cost of `tolvane-cli peer`, measured across the hosts of a network lab.

1. Join latency: one peer runs; another is started on a second host, again and again. Measured from starting the
   process to the running peer's member_joined event for it.
2. Group forming: 12 peers started together on 12 hosts; time until every one lists all 11 others.
3. Idle cost: CPU time (user + system, from /proc) of a joined peer over an idle minute, as a share of one core.
4. Burst: a hostile host sends 2,000 join requests in one write to a peer on another host, all naming one answer
   port, then again spread over 50 answer ports (a fresh peer each time). Time until every acknowledgement came,
   time until the last join reply came (drained: none for 2 s after that), join replies received, the peer's peak
   threads and RSS, and the worst time it took to answer `members` on its stdin meanwhile (asked every 0.2 s).
   With --wine-exe, the same again against the Windows build under Wine.
5. Answers to 200 members: 200 join requests in one write, each naming an answer port of its own; time until every
   port had its join reply, and replies per second.
6. Maps: a peer with a map folder serves map-like files of 1 MiB and 4 MiB to independent players (the test peer
   written from the wire format) on other hosts. Time from a player's request to the whole map received and
   inflated there, against zlib level 9 compression plus inflation of the same bytes in this process (the baseline,
   measured in the same run): for a map not announced before, for one announced 3 s before, and for seven players
   asking at once (against one), for the announced map and for one not announced. The seven requesters are
   independent processes inflating on the same two cores, so their own work sets a floor under the seven. Meanwhile `members` is asked of the serving peer every
   10 ms: the worst answer time shows whether its main thread stalled.
7. Chat: the time from `say` on one peer to the `message` event on another, 50 lines.
8. LAN-party scale: 16, 32, 48 and 64 copies started together, one per host. Time until every list is complete
   (and stays so), from the first copy's start and from the last one's; the member_left events while nobody left,
   over a watch period after that; then one copy killed with SIGKILL: time until every other list has dropped it,
   and the member_left events of anyone else meanwhile. Times come from the copies' own clocks (their events).

Needs root (network namespaces). Usage: lab_bench.py --cli build/bench/cli/tolvane-cli [--idle-seconds 60]
[--parts join,forming,idle,burst,answers,maps,chat,scale] [--scale 16,32,48,64] [--watch-seconds 60] [--wine-exe build/win64/cli/tolvane-cli.exe --wine-prefix build/win64/wineprefix]
"""

import argparse
import os
import random
import shutil
import statistics
import struct
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import attack  # noqa: E402
import netlab  # noqa: E402
import peers  # noqa: E402

PARTS = ("join", "forming", "idle", "burst", "answers", "maps", "chat", "scale")


def peer(lab, host, name):
    return peers.native(lab, host, name)


def event_time(p, pred, timeout):
    """Monotonic time at which the harness received the first event matching pred (None if none came)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if p._pull(deadline - time.monotonic()) and pred(p.events[-1]):
            return time.monotonic()
    return None


def join_latency(runs):
    with netlab.Lab(2) as lab:
        host = peer(lab, 0, "Host")
        # Alone, a peer reports nothing (it has joined when it first sees a member): give it time to start.
        time.sleep(1)
        if host.proc.poll() is not None:
            raise RuntimeError("the first peer ended: " + " | ".join(host.stderr[-5:]))
        samples = []
        for i in range(runs):
            name = f"Guest{i}"
            start = time.monotonic()
            guest = peer(lab, 1, name)
            at = event_time(host, lambda e: e["event"] == "member_joined" and e["name"] == name, 10)
            if at is None:
                raise RuntimeError(f"{name} was never seen joining")
            samples.append((at - start) * 1000)
            # A copy that quits before it has heard the answer has nobody to send its leave notice to.
            if guest.wait_members({("Host", lab.hosts[0].ip)}, 10) != [("Host", lab.hosts[0].ip)]:
                raise RuntimeError(f"{name} never listed the running peer")
            if guest.quit() != 0:
                raise RuntimeError(f"{name} did not quit cleanly")
            if host.wait_for(lambda e: e["event"] == "member_left" and e["name"] == name, 10) is None:
                raise RuntimeError(f"{name} was never seen leaving")
        host.quit()
        return samples


def group_forming(n):
    with netlab.Lab(n) as lab:
        start = time.monotonic()
        ps = [peer(lab, i, f"P{i}") for i in range(n)]
        done_at = []
        for i, p in enumerate(ps):
            others = {(f"P{j}", lab.hosts[j].ip) for j in range(n) if j != i}
            if p.wait_members(others, 30) != sorted(others):
                raise RuntimeError(f"P{i} lists {p.latest_members()}")
            done_at.append(time.monotonic())
        # Each wait ends when that peer's list is right or at once if it already was, so the latest end is when
        # the last peer got there.
        total = max(done_at) - start
        for p in ps:
            p.quit()
        return total * 1000


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_cpu(seconds):
    with netlab.Lab(2) as lab:
        a, b = peer(lab, 0, "A"), peer(lab, 1, "B")
        for p, other in ((a, ("B", lab.hosts[1].ip)), (b, ("A", lab.hosts[0].ip))):
            if p.wait_members({other}, 15) != [other]:
                raise RuntimeError(f"{p.label} did not see the other peer")
        # `ip netns exec` and `unshare` exec the next program in turn, so the process started is the peer itself.
        with open(f"/proc/{a.proc.pid}/comm") as f:
            comm = f.read().strip()
        if comm != "tolvane-cli":
            raise RuntimeError(f"measuring {comm}, not the peer")
        time.sleep(1)
        c0, t0 = cpu_seconds(a.proc.pid), time.monotonic()
        time.sleep(seconds)
        c1, t1 = cpu_seconds(a.proc.pid), time.monotonic()
        if a.latest_members() != [("B", lab.hosts[1].ip)]:
            raise RuntimeError("the peers lost each other while idle")
        a.quit()
        b.quit()
        return (c1 - c0) / (t1 - t0) * 100, t1 - t0


def attacked(count, ports, all_ports=False, wine=False):
    """A fresh peer on host 0 (the Windows build under Wine when asked) attacked from host 1; returns the figures of
    attack.drive_burst."""
    with netlab.Lab(2) as lab, tempfile.TemporaryDirectory() as prefixes:
        p = peers.wine(lab, 0, "Target", prefixes) if wine else peer(lab, 0, "Target")
        if p.wait_for(lambda e: e["event"] == "started", 60 if wine else 10) is None:
            raise RuntimeError("the peer did not start: " + " | ".join(p.stderr[-5:]))
        # Give the peer's answer port time to open before the attack connects to it.
        time.sleep(0.5)
        r = attack.drive_burst(lab, p, 1, count, ports, window=120, max_seconds=300, all_ports=all_ports)
        r["alive"] = p.proc.poll() is None
        p.quit()
        return r


def ms(v):
    return "none" if v is None else f"{v:.0f} ms"


def print_burst(label, r):
    answered = [x for x in r["latencies"] if x is not None]
    worst = f"{max(answered) * 1000:.0f} ms" if answered else "none"
    print(f"burst of {r['requests']} join requests ({r['bytes_sent'] / 1e6:.2f} MB in one write), {label}: "
          f"acks {r['acks']}/{r['requests']} after {ms(r['acks_ms'])}, last join reply after "
          f"{ms(r['last_reply_ms'])}, {r['join_replies']} join replies on {r['ports_answered']}/{r['ports']} ports "
          f"({r['connections']} connections made to them), peak {r['peak_threads']} threads, "
          f"peak RSS {r['peak_rss_mib']:.1f} MiB, `members` asked {r['probes']} times: worst answer {worst}, "
          f"{r['unanswered']} unanswered within 5 s{'' if r['alive'] else ', THE PEER ENDED'} "
          f"(goal: <= 40 threads, < 100 MiB, `members` < 1000 ms)")


def map_like(size, seed):
    """Bytes shaped like a BUILD-engine map: sector, wall and sprite records of 16-bit fields on a grid, a few
    textures, some noise (compresses to about a third, like real maps)."""
    rnd = random.Random(seed)
    grid = lambda: 64 * rnd.randrange(-500, 500)
    out = bytearray(struct.pack("<i", 7))
    while len(out) < size:
        kind = rnd.random()
        if kind < 0.15:  # a sector: first wall, wall count, heights, textures, shades
            fields = [rnd.randrange(4000), rnd.randrange(3, 9), -8 * rnd.randrange(64), 8 * rnd.randrange(64),
                      rnd.choice((0, 1, 4)), rnd.choice((100, 101, 183, 200)), rnd.choice((100, 183)), 0, 0, 0,
                      rnd.randrange(16), 0, 0, rnd.choice((0, 1)), 0, 0, 0, 0, 0, 0]
        elif kind < 0.85:  # a wall: point, next wall, other side, texture, repeats
            fields = [grid(), grid(), rnd.randrange(4000), -1 if rnd.random() < 0.7 else rnd.randrange(4000),
                      -1, 0, rnd.choice((0, 1, 16)), rnd.choice((20, 23, 96, 182)), 0, 0, 8, 8, 0, 0, 0, 0]
        else:  # a sprite: position, picture, angle, tags, and noise
            fields = [grid(), grid(), -8 * rnd.randrange(64), 0, rnd.choice((1, 40, 1405, 2000)), 0, 32, 32,
                      rnd.randrange(4000), 512 * rnd.randrange(4), 0, 0, 0,
                      rnd.randrange(-32768, 32768) if rnd.random() < 0.3 else 0, 0, 0, 0, 0, 0, 0, 0, 0]
        out += struct.pack(f"<{len(fields)}h", *fields)
    return bytes(out[:size])


def zlib_baseline(data, runs=3):
    """Median time of zlib level 9 compression plus inflation of data, in ms."""
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        zlib.decompress(zlib.compress(data, 9))
        times.append((time.perf_counter() - t0) * 1000)
    return statistics.median(times)


class StallProbe:
    """Asks a peer for its member list every 10 ms; the worst wait for the answer."""

    def __init__(self, p):
        self.p, self.worst, self.stop = p, 0.0, threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.is_set():
            start_index = len(self.p.events)
            t0 = time.monotonic()
            self.p.send("members")
            if self.p.wait_for(lambda e: e["event"] == "members", 5, start=start_index) is None:
                self.worst = float("inf")
                return
            self.worst = max(self.worst, (time.monotonic() - t0) * 1000)
            time.sleep(0.01)

    def end(self):
        self.stop.set()
        self.thread.join()
        return self.worst


def maps_exchange():
    """Request to received-and-inflated at independent players; see the module's description."""
    folder = tempfile.mkdtemp(prefix="tolvane-bench-maps-")
    try:
        sizes = {"1 MiB": 1 << 20, "4 MiB": 4 << 20}
        data = {label: map_like(n, n) for label, n in sizes.items()}
        for label, d in data.items():
            for use in ("cold", "cold7", "warm"):
                with open(os.path.join(folder, f"{use}{sizes[label] >> 20}.map"), "wb") as f:
                    f.write(d)
        results = {}
        with netlab.Lab(8) as lab:
            server = peers.native(lab, 0, "Server", "--maps", folder, "--service-port", "53797")
            fakes = [peers.fake(lab, i, f"F{i}", "--service-port", "53797") for i in range(1, 8)]
            everyone = {(f"F{i}", lab.hosts[i].ip) for i in range(1, 8)}
            if server.wait_members(everyone, 30) != sorted(everyone):
                raise RuntimeError(f"the server lists {server.latest_members()}")
            for f in fakes:  # each has its session to the server
                if f.wait_for(lambda e: e["event"] == "session" and e["name"] == "Server", 30) is None:
                    raise RuntimeError(f"{f.label} has no session to the server")

            def fetch(group, name):
                """(ms from the requests to the last map received and inflated, the serving peer's CPU ms)"""
                starts = [len(f.events) for f in group]
                c0 = cpu_seconds(server.proc.pid)
                t0 = time.monotonic()
                for f in group:
                    f.send(f"request Server {name}")
                ends = []
                for f, start in zip(group, starts):
                    ev = f.wait_for(lambda e: e["event"] == "map_file" and e["map"] == name, 60, start=start)
                    if ev is None:
                        raise RuntimeError(f"{f.label} did not receive {name}")
                    ends.append(time.monotonic())
                return (max(ends) - t0) * 1000, (cpu_seconds(server.proc.pid) - c0) * 1000

            for label, n in sizes.items():
                mib = n >> 20
                base = zlib_baseline(data[label])
                probe = StallProbe(server)
                cold = fetch(fakes[:1], f"cold{mib}.map")
                server.send(f"notify {os.path.join(folder, f'warm{mib}.map')}")
                time.sleep(3)
                warm = fetch(fakes[:1], f"warm{mib}.map")
                seven = fetch(fakes, f"warm{mib}.map")
                seven_cold = fetch(fakes, f"cold7{mib}.map")
                stall = probe.end()
                results[label] = (base, cold, warm, seven, seven_cold, stall)
            for p in [server, *fakes]:
                p.quit()
        return results
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def chat_latency(lines=50):
    with netlab.Lab(2) as lab:
        a, b = peer(lab, 0, "A"), peer(lab, 1, "B")
        if a.wait_members({("B", lab.hosts[1].ip)}, 30) == [] or b.wait_members({("A", lab.hosts[0].ip)}, 30) == []:
            raise RuntimeError("the two peers did not find each other")
        # The sessions open once the members are known: the first line that arrives says they are up.
        for i in range(100):
            a.send(f"say warm-up {i}")
            if b.wait_for(lambda e: e["event"] == "message" and e["text"].startswith("warm-up"), 0.2) is not None:
                break
        samples = []
        for i in range(lines):
            start = len(b.events)
            t0 = time.monotonic()
            a.send(f"say line {i}")
            if b.wait_for(lambda e: e["event"] == "message" and e["text"] == f"line {i}", 5, start=start) is None:
                raise RuntimeError(f"line {i} did not arrive")
            samples.append((time.monotonic() - t0) * 1000)
        a.quit()
        b.quit()
        return sorted(samples)


def lan_party(n, watch_seconds, complete_within=60, drop_within=90):
    """n copies started together; see the module's description. Returns a dict of figures (times in ms)."""
    with netlab.Lab(n) as lab:
        crowd = peers.Crowd(lab, n)
        r = {"copies": n}
        complete = crowd.wait_all_complete(complete_within)
        first, last = crowd.started_span()
        r["start_spread"] = last - first
        if not complete:
            r["incomplete"] = crowd.incomplete()
            crowd.quit()
            return r
        # The watch: every list must stay complete; nobody leaves, so every member_left is spurious.
        watch_end = time.monotonic() + watch_seconds
        while time.monotonic() < watch_end:
            crowd.pump(0.2)
        done = crowd.complete_at()
        r["from_first"] = None if done is None else done - first
        r["from_last"] = None if done is None else done - last
        r["spurious"] = len(crowd.left_events())
        r["stayed"] = crowd.all_complete()
        # One copy dies: every other list must lose it, and nobody else.
        victim = n // 2
        killed = crowd.kill(victim)
        deadline = time.monotonic() + drop_within
        while time.monotonic() < deadline and crowd.dropped_at(victim, killed) is None:
            crowd.pump()
        dropped = crowd.dropped_at(victim, killed)
        r["drop"] = None if dropped is None else dropped - killed
        r["others_left"] = len([e for e in crowd.left_events(since=killed) if e[1] != crowd.names[victim]])
        r["still_listing"] = [crowd.names[j] for j in range(n) if j != victim and
                              any(name == crowd.names[victim] for name, _ in crowd.peers[j].latest_members())]
        crowd.quit()
        return r


def print_lan_party(r, watch_seconds):
    n = r["copies"]
    if "incomplete" in r:
        print(f"{n} copies started together (spread {r['start_spread']:.0f} ms): NOT every list complete; "
              f"incomplete (name, listed of {n - 1}): {r['incomplete']}")
        return
    print(f"{n} copies started together (starts spread over {r['start_spread']:.0f} ms): every list complete "
          f"{ms(r['from_first'])} after the first start, {ms(r['from_last'])} after the last (goal: < 2000 ms, "
          f"at most 5000 ms); member_left while nobody left, over {watch_seconds:.0f} s: {r['spurious']} (goal: 0)"
          f"{'' if r['stayed'] else ', LISTS INCOMPLETE AT THE END'}; one copy killed: dropped from every list "
          f"after {ms(r['drop'])} (goal: < 60000 ms), member_left of others meanwhile: {r['others_left']}"
          f"{'; still listed by ' + ', '.join(r['still_listing']) if r['still_listing'] else ''}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--cli", required=True, help="the native tolvane-cli to measure")
    ap.add_argument("--runs", type=int, default=15, help="join latency samples")
    ap.add_argument("--peers", type=int, default=12)
    ap.add_argument("--idle-seconds", type=float, default=60)
    ap.add_argument("--parts", default=",".join(PARTS), help="which measurements, comma-separated: " + ",".join(PARTS))
    ap.add_argument("--burst", type=int, default=2000, help="join requests in the burst")
    ap.add_argument("--members", type=int, default=200, help="answer ports in the throughput measurement")
    ap.add_argument("--scale", default="16,32,48,64", help="copies started together in the scale part")
    ap.add_argument("--watch-seconds", type=float, default=60, help="the scale part's watch for spurious leaves")
    ap.add_argument("--wine-exe", help="the Windows tolvane-cli.exe: the burst is measured under Wine too")
    ap.add_argument("--wine-prefix", help="the Wine prefix the Windows build prepared (copied for each peer)")
    args = ap.parse_args()
    parts = args.parts.split(",")
    unknown = [x for x in parts if x not in PARTS]
    if unknown:
        ap.error(f"unknown part {', '.join(unknown)}; the parts are {', '.join(PARTS)}")
    reason = netlab.available()
    if reason:
        print(f"lab_bench: NOT RUN: {reason}", file=sys.stderr)
        return 77
    peers.CLI = os.path.abspath(args.cli)

    if "join" in parts:
        lat = join_latency(args.runs)
        lat.sort()
        print(f"join latency (start -> member_joined at a running peer), {len(lat)} runs: "
              f"median {statistics.median(lat):.1f} ms, min {lat[0]:.1f} ms, max {lat[-1]:.1f} ms "
              f"(goal: median < 50 ms)")
    if "forming" in parts:
        form = group_forming(args.peers)
        print(f"{args.peers} peers started together, all listing all {args.peers - 1} others after: "
              f"{form:.0f} ms (goal: < 3000 ms)")
    if "idle" in parts:
        share, span = idle_cpu(args.idle_seconds)
        print(f"idle joined peer: {share:.3f}% of one core over {span:.0f} s (goal: < 1%)")
    if "burst" in parts:
        print_burst("one answer port", attacked(args.burst, "60000"))
        print_burst("50 answer ports", attacked(args.burst, "60000-60049"))
        if args.wine_exe:
            peers.CLI_EXE = os.path.abspath(args.wine_exe)
            peers.WINE_TEMPLATE = os.path.abspath(args.wine_prefix)
            print_burst("one answer port, under Wine", attacked(args.burst, "60000", wine=True))
            print_burst("50 answer ports, under Wine", attacked(args.burst, "60000-60049", wine=True))
    if "answers" in parts:
        n = args.members
        r = attacked(n, f"60000-{60000 + n - 1}", all_ports=True)
        done = r["all_ports_ms"]
        rate = f"{r['ports_answered'] / (done / 1000):.0f} replies/s" if done else "not every port answered"
        print(f"answers to {n} members (one join request each, own answer port): {r['ports_answered']}/{n} ports "
              f"answered, all after {ms(done)}, {rate}, peak {r['peak_threads']} threads "
              f"(goal: every port answered)")
    if "maps" in parts:
        for label, (base, (cold, cold_cpu), (warm, warm_cpu), (seven, seven_cpu), (seven_cold, seven_cold_cpu),
                    stall) in maps_exchange().items():
            print(f"map of {label}, request -> received and inflated at the requester; zlib level 9 + inflate "
                  f"baseline {base:.0f} ms: not announced {cold:.0f} ms ({cold / base:.2f}x, goal <= 1.3x), "
                  f"announced {warm:.0f} ms ({warm / base:.2f}x, goal <= 0.3x); seven players at once: announced "
                  f"{seven:.0f} ms ({seven / warm:.2f}x one request, goal < 1.5x), not announced {seven_cold:.0f} ms "
                  f"({seven_cold / cold:.2f}x one request); worst members answer meanwhile {stall:.0f} ms "
                  f"(goal: no stall over 50 ms)")
            print(f"  the serving peer's CPU: one request not announced {cold_cpu:.0f} ms, announced {warm_cpu:.0f} ms; "
                  f"seven at once announced {seven_cpu:.0f} ms, not announced {seven_cold_cpu:.0f} ms (one "
                  f"compression serves them all)")
    if "chat" in parts:
        lat = chat_latency()
        print(f"chat latency (say -> message at the other peer), {len(lat)} lines: median "
              f"{statistics.median(lat):.2f} ms, max {lat[-1]:.2f} ms (goal: median < 5 ms)")
    if "scale" in parts:
        for n in (int(x) for x in args.scale.split(",")):
            print_lan_party(lan_party(n, args.watch_seconds), args.watch_seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
