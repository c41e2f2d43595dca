#!/usr/bin/env python3
"""A minimal independent peer of the launcher's net group, written from the wire format alone.

It speaks the same JSON lines as `tolvane-cli peer` (events on stdout, commands on stdin), so a test can drive it
and a real copy side by side: it searches by broadcast (or asks one address to take it in), answers searches and
join requests by TCP, keeps a member list from the group messages it receives, and sends leave notices when it quits.

It is a player too: it accepts the members' sessions on its service port, opens one session to every member's
service port, and reads player packets on both. Events: message (from, text[, own]), map_notice (from, map, size),
map_requested (from, map, path: the file sent, or empty), map_file (from, map, size, sha256, damaged: every map file
that arrives), map_stored (path, size: a map it asked for, under <maps>/MpLanMaps), map_refused (from, map, reason),
session / session_closed (name, ip: its own session to a member), sent (to, bytes). Commands: say TEXT,
whisper NAME TEXT, notify PATH, request NAME MAP, send NAME PATH [--as MAPNAME], send_raw NAME HEX (any payload as
one packet). It serves requests for plain .map names from --maps (and the map it announced).
"""

import argparse
import hashlib
import json
import os
import random
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import player_wire as pw  # noqa: E402
import wire  # noqa: E402

T0 = time.monotonic()
OUT = threading.Lock()


def emit(event, **fields):
    with OUT:
        sys.stdout.write(json.dumps({"event": event, "t": int((time.monotonic() - T0) * 1000), **fields}) + "\n")
        sys.stdout.flush()


def own_addresses():
    addrs = {"127.0.0.1"}
    if os.environ.get("TOLVANE_HOST_IP"):
        addrs.add(os.environ["TOLVANE_HOST_IP"])
    return addrs


class Peer:
    def __init__(self, a):
        self.a = a
        self.group, self.class_id, self.unit_id = a.group, a.cls, a.name
        self.lock = threading.RLock()
        self.members = {}  # ip -> wire.Member
        self.joined = False
        self.own = own_addresses()
        self.session = random.getrandbits(32)
        self.stop_broadcast = threading.Event()

        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.tcp.bind(("0.0.0.0", a.info_port))
        self.tcp.listen(16)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.udp.bind(("0.0.0.0", a.udp_port))
        self.svc = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.svc.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.svc.bind(("0.0.0.0", a.service_port))
        self.svc.listen(16)
        self.sessions = {}  # ip -> our connected socket to that member's service port
        self.connecting = set()
        self.send_lock = threading.Lock()
        self.current_map = None  # the path last announced
        self.asked = {}  # ip -> the map name requested from that member

    # identity and records

    def full_id(self):
        return f"{self.group}~{self.class_id}~{self.unit_id}"

    def search_id(self):
        return f"{self.group}~*"

    def services(self):
        return wire.Services(self.session, self.a.info_port, (self.a.service_port, 0))

    def local_member(self):
        ip = next(iter(self.own - {"127.0.0.1"}), "127.0.0.1")
        return wire.Member(ip, self.services(), self.class_id, self.unit_id)

    def message(self, mtype, members=()):
        g = wire.GroupMessage(mtype, self.local_member(), members)
        return wire.InfoStream(wire.TT_INFO_REPLY, self.services(), self.full_id(), self.full_id(), g.encode())

    def send_tcp(self, ip, port, info):
        try:
            with socket.create_connection((ip, port), timeout=3) as s:
                s.sendall(wire.frame(info.encode()))
                s.settimeout(3)
                got = b""
                while len(got) < 5:
                    chunk = s.recv(5 - len(got))
                    if not chunk:
                        return False
                    got += chunk
                return got == wire.ACK
        except OSError:
            return False

    # member list

    def publish(self):
        with self.lock:
            lst = [{"name": m.unit_id, "ip": ip} for ip, m in sorted(self.members.items())]
        emit("members", list=lst)

    def accept(self, m, direct, mtype):
        if m.ip in self.own or m.ip == "0.0.0.0":
            return
        with self.lock:
            old = self.members.get(m.ip)
            if old is None:
                self.members[m.ip] = m
                self.open_session(m)
                if not self.joined:
                    self.joined = True
                    emit("joined")
                emit("member_joined", name=m.unit_id, **{"class": m.class_id}, ip=m.ip,
                     service_port=m.services.tcp[0])
                self.publish()
            elif direct:
                self.members[m.ip] = m
                if mtype == wire.NGMT_CHANGED_INFO:
                    emit("member_changed", name=m.unit_id, **{"class": m.class_id}, ip=m.ip,
                         service_port=m.services.tcp[0])
                    self.publish()

    def remove(self, ip):
        with self.lock:
            m = self.members.pop(ip, None)
            sock = self.sessions.pop(ip, None)
        if sock:
            sock.close()
        if m:
            emit("member_left", name=m.unit_id, **{"class": m.class_id}, ip=ip, service_port=m.services.tcp[0])
            self.publish()

    # receiving

    def on_tcp_packet(self, peer_ip, payload):
        try:
            info = wire.InfoStream.decode(payload)
        except ValueError:
            return
        if info.transmission_type != wire.TT_INFO_REPLY or not wire.unique_id_matches(self.search_id(),
                                                                                         info.unique_id):
            return
        g = wire.GroupMessage.decode(info.app_data)
        g.local.ip = peer_ip
        if g.message_type == wire.NGMT_LEAVING:
            self.remove(peer_ip)
            return
        self.stop_broadcast.set()
        self.accept(g.local, True, g.message_type)
        if g.message_type == wire.NGMT_JOIN_REQUEST:
            with self.lock:
                others = [m for ip, m in self.members.items() if ip != peer_ip]
            threading.Thread(target=self.send_tcp, args=(peer_ip, g.local.services.info_reply_port,
                                                         self.message(wire.NGMT_JOIN_REPLY, others)),
                             daemon=True).start()
        for m in reversed(g.members):
            self.accept(m, False, g.message_type)

    def serve_tcp(self):
        while True:
            conn, addr = self.tcp.accept()
            threading.Thread(target=self.serve_conn, args=(conn, addr[0]), daemon=True).start()

    def serve_conn(self, conn, ip):
        with conn:
            wire.read_packets(conn, lambda p: self.on_tcp_packet(ip, p))

    def serve_udp(self):
        while True:
            data, (ip, port) = self.udp.recvfrom(2048)
            if ip in self.own:
                continue
            try:
                req = wire.InfoStream.decode(data)
            except ValueError:
                continue
            if req.transmission_type != wire.TT_BROADCAST:
                continue
            if not wire.unique_id_matches(self.full_id(), req.unique_id):
                continue
            parts = (req.parameter.split("~") + ["", "", ""])[:3]
            sender = wire.Member(ip, req.services, parts[1], parts[2])
            self.accept(sender, True, wire.NGMT_JOIN_REPLY)
            with self.lock:
                others = [m for mip, m in self.members.items() if mip != ip]
            reply = self.message(wire.NGMT_JOIN_REPLY, others)
            if req.services.info_reply_port:
                threading.Thread(target=self.send_tcp, args=(ip, req.services.info_reply_port, reply),
                                 daemon=True).start()
            else:
                self.udp.sendto(reply.encode(), (ip, port))


    # the players' sessions and packets

    def name_of(self, ip):
        with self.lock:
            m = self.members.get(ip)
        return m.unit_id if m else ""

    def ip_of(self, name):
        with self.lock:
            return next((ip for ip, m in self.members.items() if m.unit_id == name), None)

    def open_session(self, m):
        if m.ip in self.connecting or m.ip in self.sessions or not m.services.tcp[0]:
            return
        self.connecting.add(m.ip)
        threading.Thread(target=self.run_session, args=(m.ip, m.services.tcp[0]), daemon=True).start()

    def run_session(self, ip, port):
        sock = None
        for _ in range(20):
            try:
                sock = socket.create_connection((ip, port), timeout=3)
                sock.settimeout(None)
                break
            except OSError:
                time.sleep(0.5)
        with self.lock:
            self.connecting.discard(ip)
            if sock and ip in self.members:
                self.sessions[ip] = sock
            elif sock:
                sock.close()
                sock = None
        if not sock:
            return
        emit("session", name=self.name_of(ip), ip=ip)
        wire.read_packets(sock, lambda p: self.on_player_packet(ip, p))
        with self.lock:
            if self.sessions.get(ip) is sock:
                del self.sessions[ip]
        sock.close()
        emit("session_closed", name=self.name_of(ip), ip=ip)

    def serve_players(self):
        while True:
            conn, addr = self.svc.accept()
            threading.Thread(target=self.serve_player_conn, args=(conn, addr[0]), daemon=True).start()

    def serve_player_conn(self, conn, ip):
        with conn:
            wire.read_packets(conn, lambda p: self.on_player_packet(ip, p))

    def send(self, ip, payload):
        """One packet on our session to the member at ip; False (and an error event) when there is none."""
        with self.lock:
            sock = self.sessions.get(ip)
        if sock is None:
            emit("error", text=f"no session to {self.name_of(ip) or ip}")
            return False
        try:
            with self.send_lock:
                sock.sendall(pw.frame(payload))
        except OSError as e:
            emit("error", text=f"send to {ip}: {e}")
            return False
        emit("sent", to=self.name_of(ip), bytes=len(payload))
        return True

    def send_all(self, payload):
        with self.lock:
            ips = list(self.sessions)
        for ip in ips:
            self.send(ip, payload)

    def on_player_packet(self, ip, payload):
        sender = self.name_of(ip)
        try:
            p = pw.decode(payload)
        except ValueError as e:
            emit("bad_packet", **{"from": sender}, text=str(e))
            return
        if p.type == pw.CC_MESSAGE and p.lines:
            emit("message", **{"from": sender}, text=p.lines[0])
        elif p.type == pw.CC_SELECT_MAP:
            emit("map_notice", **{"from": sender}, map=p.map_name, size=p.map_file_size)
        elif p.type == pw.CC_SEND_MAP:
            path = self.find_map(p.map_name)
            if path and not self.send_file(ip, path):
                path = None
            emit("map_requested", **{"from": sender}, map=p.map_name, path=path or "")
        elif p.type == pw.CR_SEND_MAP:
            emit("map_file", **{"from": sender}, map=p.map_name, size=len(p.image),
                 sha256=hashlib.sha256(p.image).hexdigest(), damaged=p.image_damaged)
            self.store(ip, sender, p)

    def find_map(self, name):
        if not pw.is_plain_map_name(name):
            return None
        if self.current_map and os.path.basename(self.current_map).lower() == name.lower():
            return self.current_map
        for folder, _dirs, files in sorted(os.walk(self.a.maps)) if self.a.maps else ():
            for f in sorted(files):
                if f.lower() == name.lower():
                    return os.path.join(folder, f)
        return None

    def send_file(self, ip, path, map_name=None):
        with open(path, "rb") as f:
            data = f.read()
        name = map_name if map_name is not None else os.path.basename(path)
        return self.send(ip, pw.encode_file(pw.CR_SEND_MAP, name, len(data), pw.date_time_of(path), data))

    def store(self, ip, sender, p):
        """Only the map asked for, from the member asked, whole, under a plain name; never over another file."""
        with self.lock:
            asked = self.asked.get(ip)
        if not asked or asked.lower() != p.map_name.lower() or not self.a.maps:
            emit("map_refused", **{"from": sender}, map=p.map_name, reason="not requested")
            return
        with self.lock:
            self.asked.pop(ip, None)
        if not pw.is_plain_map_name(p.map_name) or p.image_damaged or (
                p.map_file_size > 0 and p.map_file_size != len(p.image)):
            emit("map_refused", **{"from": sender}, map=p.map_name, reason="damaged or not a map name")
            return
        folder = os.path.join(self.a.maps, "MpLanMaps")
        os.makedirs(folder, exist_ok=True)
        base, ext = os.path.splitext(p.map_name)
        for n in range(1000):
            target = os.path.join(folder, p.map_name if n == 0 else f"{base}_{n:03d}{ext}")
            try:
                with open(target, "xb") as f:
                    f.write(p.image)
            except FileExistsError:
                continue
            emit("map_stored", path=target, size=len(p.image))
            return
        emit("map_refused", **{"from": sender}, map=p.map_name, reason="no free name")

    def command(self, cmd, args):
        """The player commands; False for a command it does not know."""
        name, _, rest = args.partition(" ")
        if cmd == "say":
            self.send_all(pw.encode_message(args))
            emit("message", **{"from": self.unit_id}, text=args, own=True)
            return True
        if cmd == "notify":
            if not os.path.isfile(args):
                emit("error", text="Map file not found: " + args)
                return True
            self.current_map = args
            self.send_all(pw.encode_file(pw.CC_SELECT_MAP, os.path.basename(args), os.path.getsize(args),
                                         pw.date_time_of(args)))
            return True
        if cmd not in ("whisper", "request", "send", "send_raw"):
            return False
        ip = self.ip_of(name)
        if ip is None or not rest:
            emit("error", text=f"{cmd}: a member's name and an argument are needed")
            return True
        if cmd == "whisper":
            if self.send(ip, pw.encode_message(rest)):
                emit("message", **{"from": self.unit_id}, text=rest, own=True)
        elif cmd == "request":
            with self.lock:
                self.asked[ip] = rest
            self.send(ip, pw.encode_file(pw.CC_SEND_MAP, rest))
        elif cmd == "send":
            path, _, as_name = rest.partition(" --as ")
            try:
                self.send_file(ip, path, as_name or None)
            except OSError as e:
                emit("error", text=f"send: {e}")
        else:
            try:
                payload = bytes.fromhex(rest)
            except ValueError:
                emit("error", text="send_raw: hex digits are needed")
                return True
            self.send(ip, payload)
        return True

    # searching and leaving

    def broadcast(self):
        req = wire.InfoStream(wire.TT_BROADCAST, self.services(), self.search_id(), self.full_id())
        deadline = time.monotonic() + 30
        while not self.stop_broadcast.is_set() and time.monotonic() < deadline:
            try:
                self.udp.sendto(req.encode(), ("255.255.255.255", self.a.udp_port))
            except OSError as e:
                emit("error", text=str(e))
            self.stop_broadcast.wait(0.25)

    def join(self):
        self.stop_broadcast.clear()
        if self.a.join_ip:
            msg = self.message(wire.NGMT_JOIN_REQUEST)
            threading.Thread(target=self.send_tcp, args=(self.a.join_ip, self.a.info_port, msg), daemon=True).start()
        else:
            threading.Thread(target=self.broadcast, daemon=True).start()

    def leave(self):
        self.stop_broadcast.set()
        with self.lock:
            targets = [(ip, m.services.info_reply_port) for ip, m in self.members.items()]
            self.members.clear()
            socks = list(self.sessions.values())
            self.sessions.clear()
        for sock in socks:
            sock.close()
        threads = [threading.Thread(target=self.send_tcp, args=(ip, port, self.message(wire.NGMT_LEAVING)))
                   for ip, port in targets]
        for t in threads:
            t.start()
        for t in threads:
            t.join(5)
        self.joined = False
        emit("left")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--name", default="Fake player")
    ap.add_argument("--group", default="GameDuke3d")
    ap.add_argument("--class", dest="cls", default="Launcher")
    ap.add_argument("--udp-port", type=int, default=53795)
    ap.add_argument("--info-port", type=int, default=53796)
    ap.add_argument("--service-port", type=int, default=53797)
    ap.add_argument("--join-ip")
    ap.add_argument("--maps", help="the map folder: maps served from it, received ones stored under MpLanMaps")
    a = ap.parse_args()
    p = Peer(a)
    threading.Thread(target=p.serve_tcp, daemon=True).start()
    threading.Thread(target=p.serve_udp, daemon=True).start()
    threading.Thread(target=p.serve_players, daemon=True).start()
    p.join()
    for line in sys.stdin:
        cmd = line.strip()
        if cmd == "quit":
            break
        if cmd == "members":
            p.publish()
        elif cmd == "leave":
            p.leave()
        elif cmd == "join":
            p.join()
        elif cmd:
            word, _, args = cmd.partition(" ")
            if not p.command(word, args.strip()):
                emit("error", text="unknown command: " + word)
    p.leave()
    return 0


if __name__ == "__main__":
    sys.exit(main())
